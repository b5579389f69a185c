#!/usr/bin/env bash
# Strength of a Tarvix build against engines from Debian's packages: glaurung,
# toga2, and stockfish held back with UCI_LimitStrength at a few UCI_Elo
# settings. Each match is played from the UHO_4060_v4 book with one thread and
# a 16 MiB table per engine; the runner's summary of each ends up in
# OUTDIR/summary.txt, and the games and progress lines beside it.
#
#   scripts/strength.sh [options]
#     --engine PATH     the build to measure (default ./build/tarvix)
#     --out DIR         where logs and PGNs go (default ../matches)
#     --games N         games per match (default 200)
#     --tc TC           time control (default 5+0.05)
#     --concurrency N   games at once (default: cores - 2, at least 1)
#     --elo "A B C"     stockfish UCI_Elo settings (default "1900 2100 2300")
#     --seed N          first book seed; each match adds one (default 100)
#     --only LIST       comma-separated subset of: glaurung,toga2,stockfish
#
# Missing opponents are installed with apt-get (as root, or through sudo).
# Node.js is needed for the match runner in ../shared/tools/match.
set -euo pipefail
cd "$(dirname "$0")/.."

engine=./build/tarvix
out=../matches
games=200
tc=5+0.05
cores=$(nproc)
concurrency=$(( cores > 3 ? cores - 2 : 1 ))
elos="1900 2100 2300"
seed=100
only=glaurung,toga2,stockfish

while [ $# -gt 0 ]; do
    case "$1" in
        --engine) engine=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --games) games=$2; shift 2 ;;
        --tc) tc=$2; shift 2 ;;
        --concurrency) concurrency=$2; shift 2 ;;
        --elo) elos=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        *) echo "unknown option: $1 (see the comment at the top of $0)" >&2; exit 2 ;;
    esac
done

runner=../shared/tools/match/match.mjs
book=../shared/books/UHO_4060_v4.epd
[ -x "$engine" ] || { echo "no engine at $engine (build it first)" >&2; exit 1; }
[ -f "$runner" ] || { echo "no match runner at $runner" >&2; exit 1; }
[ -f "$book" ] || { echo "no opening book at $book" >&2; exit 1; }
command -v node >/dev/null || { echo "node is needed for the match runner (apt-get install nodejs)" >&2; exit 1; }

# Debian puts game engines in /usr/games, which is not always on PATH.
find_engine() { command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; } || true; }
missing=()
for name in ${only//,/ }; do
    case "$name" in glaurung|toga2|stockfish) ;; *) echo "unknown opponent: $name" >&2; exit 2 ;; esac
    [ -n "$(find_engine "$name")" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

mkdir -p "$out"
engine=$(realpath "$engine")
summary="$out/summary.txt"

# match NAME OPPONENT-ENGINE-KEYS...: plays one match and appends its summary.
match() {
    local name=$1; shift
    local file="$out/tarvix-vs-$name-${tc//+/_}"
    node "$runner" \
        --engine cmd="$engine" name=tarvix \
        --engine "$@" name="$name" \
        --each option.Threads=1 option.Hash=16 \
        --games "$games" --concurrency "$concurrency" --tc "$tc" \
        --book "$book" --seed "$seed" --pgnout "$file.pgn" | tee "$file.log" |
        grep --line-buffered -E '^(Result|  )' | tee -a "$summary"
    seed=$((seed + 1))
}

for name in ${only//,/ }; do
    path=$(find_engine "$name")
    case "$name" in
        # Both keep an opening book of their own by default; the games must
        # start from the shared book's positions.
        glaurung) match glaurung cmd="$path" option.OwnBook=false ;;
        toga2) match toga2 cmd="$path" option.OwnBook=false ;;
        stockfish)
            for elo in $elos; do
                match "stockfish-$elo" cmd="$path" option.UCI_LimitStrength=true option.UCI_Elo="$elo"
            done ;;
    esac
done
