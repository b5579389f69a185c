#!/usr/bin/env bash
# The Chess960 matches of the strength section: Tarvix against Debian's
# stockfish held back to UCI_Elo 2400, 1,000 games at 5+0.05 (500 from each
# book: books/chess960.epd, the 960 start positions, and books/dfrc.epd,
# double Chess960), and 500 games of self-play (250 from each book), all
# with fastchess -variant fischerandom (which turns UCI_Chess960 on). Each
# opening is played with both colours.
#
#   scripts/chess960_matches.sh [--engine PATH] [--concurrency N] [--games N]
#
#     --engine PATH     the build to play (default ./build/tarvix)
#     --concurrency N   games at once (default: cores - 2, at least 1)
#     --games N         games per match instead of 500 / 250 (even; a smoke
#                       test of the setup)
#
# Writes each match's games (PGN) and fastchess's output (log) to
# matches/chess960-DATE/, with summary.txt: the result block of each match and
# how its games ended (scripts/terminations.sh). Exits 1 when a game was lost
# by an illegal move, on time or abandoned.
set -euo pipefail
cd "$(dirname "$0")/.."

engine=./build/tarvix
cores=$(nproc 2>/dev/null || echo 2)
concurrency=$((cores > 3 ? cores - 2 : 1))
games=""
while [ $# -gt 0 ]; do
    case $1 in
        --engine) engine=$2 ;;
        --concurrency) concurrency=$2 ;;
        --games) games=$2 ;;
        *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
    shift 2
done
stockfish=$(command -v stockfish || echo /usr/games/stockfish)
[ -x "$engine" ] || { echo "no engine at $engine (build it first)" >&2; exit 1; }
[ -x "$stockfish" ] || { echo "no stockfish (apt-get install stockfish)" >&2; exit 1; }
command -v fastchess >/dev/null 2>&1 || { echo "fastchess is not on the PATH" >&2; exit 1; }
if [ -n "$games" ] && { [ "$games" -le 0 ] || [ $((games % 2)) -ne 0 ]; }; then
    echo "--games must be even and positive" >&2
    exit 2
fi

engine=$(realpath "$engine")
run=matches/chess960-$(date '+%Y%m%d-%H%M%S')
mkdir -p "$run"
summary=$run/summary.txt
faults=0

# match NAME BOOK GAMES OPPONENT-ENGINE-ARGS...
match() {
    local name=$1 book=$2 count=${games:-$3}
    shift 3
    local file="$run/$name" openings pgn
    openings=$(realpath "books/$book")
    pgn=$(realpath -m "$file.pgn")
    echo "== $name: $count games at 5+0.05, book $book, $concurrency at once"
    (cd "$run" && fastchess -variant fischerandom \
        -engine cmd="$engine" name=tarvix option.Threads=1 option.Hash=16 \
        -engine "$@" \
        -each tc=5+0.05 \
        -openings file="$openings" format=epd order=random -srand 960 \
        -rounds $((count / 2)) -repeat -concurrency "$concurrency" -recover \
        -pgnout file="$pgn") > "$file.log" 2>&1 || {
        echo "fastchess failed (see $file.log):" >&2
        tail -5 "$file.log" >&2
        exit 1
    }
    local endings
    endings=$(scripts/terminations.sh "$file.pgn") || faults=1
    {
        echo "== $name: $count games at 5+0.05, book $book"
        awk '/^Results of / {block = ""; keep = 1}
             keep && /^-+$/ {keep = 0}
             keep {block = block $0 "\n"}
             END {printf "%s", block}' "$file.log"
        echo "$endings"
        echo
    } | tee -a "$summary"
}

sf=(cmd="$stockfish" name=stockfish-2400 option.Threads=1 option.Hash=16
    option.UCI_LimitStrength=true option.UCI_Elo=2400)
match tarvix-vs-sf2400-chess960 chess960.epd 500 "${sf[@]}"
match tarvix-vs-sf2400-dfrc dfrc.epd 500 "${sf[@]}"
match selfplay-chess960 chess960.epd 250 cmd="$engine" name=tarvix-2 option.Threads=1 option.Hash=16
match selfplay-dfrc dfrc.epd 250 cmd="$engine" name=tarvix-2 option.Threads=1 option.Hash=16

echo "games and logs in $run"
exit "$faults"
