#!/usr/bin/env bash
# Strength of a Tarvix build against engines from Debian's packages: glaurung,
# toga2, ethereal-chess, and stockfish held back with UCI_LimitStrength at a
# few UCI_Elo settings. The matches are played by fastchess from an opening book, every
# opening with both colours, one thread and a 16 MiB table per engine, and
# the opponents' own opening books switched off.
#
#   scripts/strength.sh [options]
#     --engine PATH     the build to measure (default ./build/tarvix)
#     --book FILE       openings, one FEN or EPD per line
#                       (default books/UHO_4060_v4_subset.epd)
#     --out DIR         where results go (default matches/, ignored by git)
#     --games N         games per match, even (default 400)
#     --tc TC           time control: seconds+increment, or moves/seconds for
#                       a control with moves to go (default 10+0.1)
#     --concurrency N   games at once (default: cores - 2, at least 1)
#     --elo "A B C"     stockfish UCI_Elo settings (default "2200 2400 2600 2800");
#                       "full" is stockfish at full strength
#     --seed N          book seed of the first match; each match adds one
#                       (default 100)
#     --variant V       fastchess's variant: fischerandom plays Chess960 (turning
#                       UCI_Chess960 on in both engines; use a Chess960 book
#                       such as books/chess960.epd)
#     --only LIST       comma-separated subset of:
#                       glaurung,toga2,ethereal-chess,stockfish
#     --limited "A B C" calibrate the held-back strength instead: for each
#                       setting, Tarvix with UCI_LimitStrength at that
#                       UCI_Elo against stockfish at the same UCI_Elo
#                       (stockfish only; --elo is then not used). Any
#                       figure of the option's range, up to its top (the
#                       full search on one thread, measured like the
#                       others: --limited 2600); docs/strength-limit.md
#                       has the matches that fit it
#
# Each run writes its games (PGN) and fastchess's output (log) to a folder of
# its own, OUT/YYYYMMDD-HHMMSS/, and appends to OUT/summary.txt, for every
# match, fastchess's result block and how the games ended: games lost on
# time, by an illegal move or abandoned (a crash or a hang) are counted for
# each engine (scripts/terminations.sh). The exit status is 1 when any game
# ended that way.
#
# Needs fastchess on the PATH (https://github.com/Disservin/fastchess) and
# the opponents (apt-get install glaurung toga2 ethereal-chess stockfish);
# installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

engine=./build/tarvix
book=books/UHO_4060_v4_subset.epd
out=matches
games=400
tc=10+0.1
cores=$(nproc)
concurrency=$((cores > 3 ? cores - 2 : 1))
elos="2200 2400 2600 2800"
seed=100
only=glaurung,toga2,ethereal-chess,stockfish
limited=
variant=

usage() { echo "see the comment at the top of $0 for the options" >&2; exit 2; }
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { echo "option $1 needs a value" >&2; usage; }
    case "$1" in
        --engine) engine=$2 ;;
        --book) book=$2 ;;
        --out) out=$2 ;;
        --games) games=$2 ;;
        --tc) tc=$2 ;;
        --concurrency) concurrency=$2 ;;
        --elo) elos=$2 ;;
        --seed) seed=$2 ;;
        --only) only=$2 ;;
        --limited) limited=$2; only=stockfish ;;
        --variant) variant=$2 ;;
        *) echo "unknown option: $1" >&2; usage ;;
    esac
    shift 2
done

number() { [[ $2 =~ ^[0-9]+$ ]] || { echo "$1 must be a whole number, not '$2'" >&2; exit 2; }; }
number --games "$games"
number --concurrency "$concurrency"
number --seed "$seed"
case "$variant" in ""|fischerandom) ;; *) echo "--variant must be fischerandom" >&2; exit 2 ;; esac
variant_args=()
[ -z "$variant" ] || variant_args=(-variant "$variant")
if [ $((games % 2)) -ne 0 ] || [ "$games" -eq 0 ]; then
    echo "--games must be even and positive: each opening is played with both colours" >&2
    exit 2
fi

command -v fastchess >/dev/null 2>&1 || {
    echo "fastchess is not on the PATH. It plays the matches; install it from" >&2
    echo "its public repository, https://github.com/Disservin/fastchess (build it" >&2
    echo "with make and put the fastchess binary on the PATH), and run again." >&2
    exit 1
}
[ -x "$engine" ] || { echo "no engine at $engine (build it first: make, or see README.md)" >&2; exit 1; }
[ -r "$book" ] || {
    echo "no opening book at $book: the repository ships books/UHO_4060_v4_subset.epd;" >&2
    echo "see books/README.md for the full book and where it comes from" >&2
    exit 1
}

# Debian puts game engines in /usr/games, which is not always on the PATH.
find_engine() { command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; } || true; }
missing=()
for name in ${only//,/ }; do
    case "$name" in glaurung|toga2|ethereal-chess|stockfish) ;; *) echo "unknown opponent: $name" >&2; exit 2 ;; esac
    [ -n "$(find_engine "$name")" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "opponents not installed: ${missing[*]} (on Debian: apt-get install ${missing[*]})" >&2
    exit 1
fi

engine=$(realpath "$engine")
book=$(realpath "$book")
mkdir -p "$out"
out=$(realpath "$out")
run="$out/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run"
summary="$out/summary.txt"
faults=0

# Tarvix's own options beyond one thread and 16 MiB (the held-back strength).
tarvix_options=()
tarvix_name=tarvix

# match NAME OPPONENT-OPTIONS...: plays one match and appends its summary.
match() {
    local name=$1; shift
    local tc_name=${tc//+/_}
    local file="$run/$tarvix_name-vs-$name-${tc_name//\//_}${variant:+-$variant}"
    echo "== $tarvix_name vs $name: $games games at $tc${variant:+ ($variant)}, $concurrency at once, book $(basename "$book") seed $seed"
    # fastchess writes its state (config.json) into the folder it runs in.
    (cd "$run" && fastchess \
        -engine cmd="$engine" name="$tarvix_name" option.Threads=1 option.Hash=16 "${tarvix_options[@]}" \
        -engine name="$name" "$@" \
        -each tc="$tc" \
        "${variant_args[@]}" \
        -openings file="$book" format=epd order=random -srand "$seed" \
        -rounds $((games / 2)) -repeat -concurrency "$concurrency" -recover \
        -pgnout file="$file.pgn") > "$file.log" 2>&1 || {
        echo "fastchess failed (see $file.log):" >&2
        tail -5 "$file.log" >&2
        exit 1
    }
    local endings
    endings=$(scripts/terminations.sh "$file.pgn") || faults=1
    {
        echo "== $(date '+%Y-%m-%d %H:%M') $tarvix_name ($engine) vs $name, $games games at $tc${variant:+ ($variant)}, book $(basename "$book") seed $seed"
        # The last result block of the log is the final one.
        awk '/^Results of / {block = ""; keep = 1}
             keep && /^-+$/ {keep = 0}
             keep {block = block $0 "\n"}
             END {printf "%s", block}' "$file.log"
        echo "Endings: $endings"
    } | tee -a "$summary"
    seed=$((seed + 1))
}

for name in ${only//,/ }; do
    path=$(find_engine "$name")
    case "$name" in
        # Both keep an opening book of their own by default; the games must
        # start from the book's positions. Glaurung also starts seven
        # threads unless told otherwise; toga2's one thread is its default.
        glaurung) match glaurung cmd="$path" option.Threads=1 option.Hash=16 option.OwnBook=false ;;
        toga2) match toga2 cmd="$path" option.Hash=16 option.OwnBook=false ;;
        # No book of its own; one thread is its default.
        ethereal-chess) match ethereal-chess cmd="$path" option.Threads=1 option.Hash=16 ;;
        stockfish)
            for elo in $limited; do
                tarvix_name="tarvix-$elo"
                tarvix_options=(option.UCI_LimitStrength=true option.UCI_Elo="$elo")
                match "stockfish-$elo" cmd="$path" option.Threads=1 option.Hash=16 \
                    option.UCI_LimitStrength=true option.UCI_Elo="$elo"
            done
            [ -z "$limited" ] || continue
            for elo in $elos; do
                if [ "$elo" = full ]; then
                    match stockfish cmd="$path" option.Threads=1 option.Hash=16
                else
                    match "stockfish-$elo" cmd="$path" option.Threads=1 option.Hash=16 \
                        option.UCI_LimitStrength=true option.UCI_Elo="$elo"
                fi
            done ;;
    esac
done

echo "Results and games in $run; summaries appended to $summary"
if [ "$faults" -ne 0 ]; then
    echo "Some games were lost on time, by an illegal move or abandoned: see the lines above." >&2
    exit 1
fi
