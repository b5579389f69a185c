#!/usr/bin/env bash
# Makes the Syzygy endgame tables of 3 to MAX pieces (MAX 3, 4 or 5) in
# FOLDER with the public generator (github.com/syzygy1/tb: rtbgen, rtbgenp and
# tbcheck on the PATH), the published set's names only, each table after the
# ones its captures and promotions lead to. With CHECKSUMS (the generator's
# checksums/*345.txt joined into one file) every file's embedded checksum is
# compared with the published one. Tables already in FOLDER are kept; each
# leaves its statistics beside it (NAME.txt: the counts per distance and the
# longest wins, as FENs).
#
#   scripts/make_tablebases.sh FOLDER [MAX=5] [THREADS=2] [CHECKSUMS]
#
# 3-4 pieces take about two minutes on seven cores, 5 pieces about half an
# hour (940 MB). The tests that need the 5-piece set read TARVIX_SYZYGY_PATH.
set -euo pipefail
folder=${1:?usage: make_tablebases.sh FOLDER [MAX] [THREADS] [CHECKSUMS]}
max=${2:-5}
threads=${3:-2}
checksums=${4:-}
if [ -n "$checksums" ]; then checksums=$(cd "$(dirname "$checksums")" && pwd)/$(basename "$checksums"); fi
for tool in rtbgen rtbgenp tbcheck; do
    command -v "$tool" >/dev/null || { echo "$tool is not on the PATH: build the generator first" >&2; exit 2; }
done
mkdir -p "$folder"
cd "$folder"
export RTBPATH=.   # the generator reads the smaller tables from here

make_table() {
    local name=$1
    [ -e "$name.rtbz" ] && return
    echo "$name"
    if [[ $name == *P* ]]; then rtbgenp -t "$threads" --stats "$name"; else rtbgen -t "$threads" --stats "$name"; fi \
        > "$name.log" 2>&1
    rm -f "$name.log"
}

# The pieces strongest first: in every loop a table comes after the ones with
# a stronger piece in its place, which its promotions lead to.
p=(Q R B N P)
for ((i = 0; i < 5; i++)); do make_table "K${p[i]}vK"; done
if [ "$max" -ge 4 ]; then
    for ((i = 0; i < 5; i++)); do for ((j = i; j < 5; j++)); do make_table "K${p[i]}${p[j]}vK"; done; done
    for ((i = 0; i < 5; i++)); do for ((j = i; j < 5; j++)); do make_table "K${p[i]}vK${p[j]}"; done; done
fi
if [ "$max" -ge 5 ]; then
    for ((i = 0; i < 5; i++)); do for ((j = i; j < 5; j++)); do for ((k = j; k < 5; k++)); do
        make_table "K${p[i]}${p[j]}${p[k]}vK"
    done; done; done
    for ((i = 0; i < 5; i++)); do for ((j = i; j < 5; j++)); do for ((k = 0; k < 5; k++)); do
        make_table "K${p[i]}${p[j]}vK${p[k]}"
    done; done; done
fi

if [ -n "$checksums" ]; then
    bad=0
    for f in *.rtbw *.rtbz; do
        sum=$(tbcheck --print "$f" | awk '{print $2}')
        want=$(awk -v f="$f:" '$1 == f {print $2}' "$checksums")
        if [ "$sum" != "$want" ]; then echo "checksum differs: $f" >&2; bad=$((bad + 1)); fi
    done
    echo "$bad files differ from the published checksums"
    [ "$bad" = 0 ]
fi
