#!/usr/bin/env bash
# Writes the endgame books of won positions, picked by tools/tablebase_check
# with a fixed seed from the tables in FOLDER (the same tables always give the
# same files), White to move and winning under the fifty-move rule (no cursed
# wins), each needing at least the plies named to the next capture or pawn
# move, so that each must be converted:
#   books/tb_wins_4.epd  60 positions of 4 pieces, 20 each of KBNvK, KQvKR and
#                        KRvK (at least 20 plies): the wins that take longest
#                        to convert where no pawn or capture gives a way
#                        forward (needs the 3-4 piece set);
#   books/tb_wins_5.epd  100 positions of 5 pieces, 10 of each of 10 endings
#                        whose tables and the tables their captures and
#                        promotions lead to are all in the 3-5 piece set (at
#                        least 10 plies; written only when FOLDER holds it).
#
#   scripts/make_tablebase_books.sh FOLDER [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
folder=$1 build=${2:-build}
"$build/tools/tablebase_check" "$folder" --book books/tb_wins_4.epd --positions 20 --seed 28 --min-dtz 20 \
    KBNvK KQvKR KRvK
wc -l books/tb_wins_4.epd
if [ -e "$folder/KRPvKR.rtbz" ]; then
    "$build/tools/tablebase_check" "$folder" --book books/tb_wins_5.epd --positions 10 --seed 28 --min-dtz 10 \
        KQvKR KRPvKR KBNvK KQvKN KQvKB KRvKB KRvKN KQPvKQ KRPvKB KBBvKN
    wc -l books/tb_wins_5.epd
fi
