#!/usr/bin/env bash
# Builds the engine and runs the unit tests twice: once in the optimised
# build (build/), once with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/). Exits non-zero on the first failure.
#
# It installs nothing. The tests need GoogleTest: where it is missing, the
# configuration stops and names the package to install (libgtest-dev on
# Debian). JOBS bounds the parallel compile and test jobs (default: the
# number of cores, at most 8).
set -euo pipefail

cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
if [ "$jobs" -gt 8 ]; then jobs=8; fi

echo "== Release build (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS_REQUIRED=ON
cmake --build build -j "$jobs"
# The optimised run also counts every listed perft depth (a few seconds).
TARVIX_PERFT_FULL=1 ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Sanitizer build (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DTARVIX_SANITIZE=ON -DTARVIX_NATIVE=OFF -DTARVIX_TESTS_REQUIRED=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== All tests passed"
