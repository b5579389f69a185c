#!/usr/bin/env bash
# A fastchess SPRT of one build against another (or a match of a fixed
# length), with the settings every search and network change is proven by:
# 8+0.08, one thread and 16 MiB each, random openings of the UHO_4060_v4
# book, every opening with both colours, alpha = beta = 0.05. Games are
# adjudicated as the field's testers do: a win once both engines score it
# beyond 1000 for three moves, a draw from move 40 once both score it within
# 10 for eight moves. The test's state is kept in a folder of its own, so an
# interrupted test resumes where it stopped when the same command runs again.
#
#   scripts/sprt.sh NAME NEW BASE [options]
#     NAME              the test's folder, matches/sprt/NAME/ (games.pgn,
#                       log.txt, fastchess's state config.json)
#     NEW, BASE         the two engine binaries (copy them somewhere stable
#                       first: a rebuild during the test would change them)
#     --elo0 E --elo1 E bounds in normalised Elo (default 0 and 5)
#     --tc TC           time control (default 8+0.08)
#     --book FILE       openings, EPD (default books/UHO_4060_v4_subset.epd;
#                       the project's tests use the whole UHO_4060_v4.epd,
#                       which books/README.md says where to download)
#     --concurrency N   games at once (default: cores - 2)
#     --seed N          opening order seed (default 1)
#     --option NAME=V   an engine option for both engines (repeatable)
#     --games N         no SPRT: a match of N games (N/2 openings, each with
#                       both colours) under the same settings, for a figure
#                       with its error bar once a change has passed
#
# The last lines of log.txt hold fastchess's result: games, W-D-L, Elo with
# its error, LLR and, once decided, "H0 was accepted" or "H1 was accepted".
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 3 ] || { sed -n '2,28p' "$0" >&2; exit 2; }
name=$1 new=$(realpath "$2") base=$(realpath "$3")
shift 3
elo0=0 elo1=5 tc=8+0.08 seed=1 games=
cores=$(nproc)
concurrency=$((cores > 3 ? cores - 2 : 1))
book=books/UHO_4060_v4_subset.epd
options=()
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || { echo "option $1 needs a value" >&2; exit 2; }
    case "$1" in
        --elo0) elo0=$2 ;;
        --elo1) elo1=$2 ;;
        --tc) tc=$2 ;;
        --book) book=$2 ;;
        --concurrency) concurrency=$2 ;;
        --seed) seed=$2 ;;
        --option) options+=("option.$2") ;;
        --games) games=$2 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift 2
done
[ -r "$book" ] || { echo "no opening book at $book (see books/README.md)" >&2; exit 2; }
book=$(realpath "$book")
command -v fastchess >/dev/null 2>&1 || { echo "fastchess is not on the PATH" >&2; exit 2; }
if [ -n "$games" ]; then
    [[ "$games" =~ ^[1-9][0-9]*$ && $((games % 2)) -eq 0 ]] || { echo "--games takes an even number" >&2; exit 2; }
    length=(-rounds $((games / 2)))
    what="match of $games games"
else
    length=(-rounds 100000 -sprt elo0="$elo0" elo1="$elo1" alpha=0.05 beta=0.05)
    what="sprt [$elo0, $elo1]"
fi

dir=matches/sprt/$name
mkdir -p "$dir"
cd "$dir"
if [ -f config.json ]; then
    echo "resuming $dir" | tee -a log.txt
    exec fastchess -config file=config.json >>log.txt 2>&1
fi
{
    echo "new:  $new ($("$new" bench 2>/dev/null | tail -1))"
    echo "base: $base ($("$base" bench 2>/dev/null | tail -1))"
    echo "$what tc $tc book $book seed $seed concurrency $concurrency ${options[*]:-}"
} >log.txt
exec fastchess -engine cmd="$new" name=new -engine cmd="$base" name=base \
    -each tc="$tc" option.Threads=1 option.Hash=16 "${options[@]}" \
    -openings file="$book" format=epd order=random -srand "$seed" -repeat "${length[@]}" \
    -resign movecount=3 score=1000 twosided=true -draw movenumber=40 movecount=8 score=10 \
    -concurrency "$concurrency" -pgnout file=games.pgn -autosaveinterval 20 -ratinginterval 20 >>log.txt 2>&1
