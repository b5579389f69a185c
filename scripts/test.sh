#!/usr/bin/env bash
# Builds the engine and runs the unit tests: all of them in the optimised
# build (build/) and with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), and those of the threads (multi-threaded searches, go, stop,
# ponder, genfens in the loop, the GUI storms, the endgame tables' first
# probes, a search of many threads that probes them, the trainer's pool of
# threads and its runs, and game analysis's jobs) with ThreadSanitizer
# (build-tsan/). Exits non-zero
# on the first failure.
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

echo "== ThreadSanitizer build (build-tsan/)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DTARVIX_TSAN=ON -DTARVIX_NATIVE=OFF -DTARVIX_TESTS_REQUIRED=ON
cmake --build build-tsan -j "$jobs" --target tarvix tarvix_tests
# A race report fails the test that ran into it: in-process at once, in the
# engine's process through its standard error, which those tests read, in a
# training tool's through its exit status.
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^(GuiOrder|GoCommand|UciTest|WorkerPool|Trainer|Checkpoint|Pipeline)\.|^Search\.MultiThreadedSearch$|^Genfens\.InTheLoopItIsStoppedLikeASearch$|^Tablebase\.ConcurrentFirstProbes$|^TablebaseSearch\.TheSearchProbesAfterCaptures|^Analyse\.(SeveralJobsOfSeveralThreads|OneGameOnSeveralJobs)$'

echo "== All tests passed"
