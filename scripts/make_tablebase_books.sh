#!/usr/bin/env bash
# Writes books/tb_wins_5.epd: 100 positions of 5 pieces that White, to move,
# wins under the fifty-move rule (no cursed wins; at least 10 plies to the next
# capture or pawn move, so each must be converted), 10 of each of 10 endings
# whose tables and the tables their captures and promotions lead to are all in
# the 3-5 piece set. Picked by tools/tablebase_check with a fixed seed from
# the tables in FOLDER: the same tables always give the same file.
#
#   scripts/make_tablebase_books.sh FOLDER [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
folder=$1 build=${2:-build}
"$build/tools/tablebase_check" "$folder" --book books/tb_wins_5.epd --positions 10 --seed 28 --min-dtz 10 \
    KQvKR KRPvKR KBNvK KQvKN KQvKB KRvKB KRvKN KQPvKQ KRPvKB KBBvKN
wc -l books/tb_wins_5.epd
