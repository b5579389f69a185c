#!/bin/sh
# Builds the fuzzers into build-fuzz/ (or $1) with clang, libFuzzer, ASan and
# UBSan. Not part of the normal build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
CXX=${CXX:-clang++-14} cmake -S "$root/fuzz" -B "$out"
cmake --build "$out" -j"${JOBS:-3}"
echo "built $out/fen_fuzz, $out/uci_fuzz, $out/tablebase_fuzz and $out/pgn_fuzz"
