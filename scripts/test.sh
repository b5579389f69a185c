#!/usr/bin/env bash
# Builds the engine and runs the unit tests: all of them in the optimised
# build (build/) and with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/), the engine alone with make on a PATH without CMake
# (build-make/, as OpenBench builds it) and its bench checked against
# README's, and a bucketed shape with make (build-make-bucketed/), those of
# the threads (the CTest label `threads`, given in tests/CMakeLists.txt, in
# the binaries of both network shapes) with ThreadSanitizer (build-tsan/),
# and all of them again in the tuning build (build-tune/, -DTARVIX_TUNE=ON:
# the search's tunables as options; the engine and the tests of the build's
# own shape only). A compiler warning
# fails every build (TARVIX_WERROR, -Werror). Exits non-zero on the first
# failure.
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
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVIX_TESTS_REQUIRED=ON -DTARVIX_WERROR=ON
cmake --build build -j "$jobs"
# The optimised run also counts every listed perft depth (a few seconds).
TARVIX_PERFT_FULL=1 ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Sanitizer build (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DTARVIX_SANITIZE=ON -DTARVIX_NATIVE=OFF -DTARVIX_TESTS_REQUIRED=ON \
    -DTARVIX_WERROR=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== make without CMake (build-make/)"
# An OpenBench worker has make and a compiler and runs the Makefile: here on
# a PATH of every tool but CMake's, and the engine it writes must give
# README's bench (the "Bench:" line the tests read too).
no_cmake=$(mktemp -d)
trap 'rm -rf "$no_cmake"' EXIT
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    for tool in "$dir"/*; do
        name=${tool##*/}
        case $name in cmake* | ctest* | cpack* | ccmake*) continue ;; esac
        if [ -x "$tool" ] && [ ! -e "$no_cmake/$name" ]; then ln -s "$tool" "$no_cmake/$name"; fi
    done
done
if PATH=$no_cmake command -v cmake >/dev/null; then
    echo "cmake is still on the PATH of the make build" >&2
    exit 1
fi
PATH=$no_cmake make -j "$jobs" EXE=build-make/tarvix CXXFLAGS=-Werror
expected=$(sed -n 's/^Bench: \([0-9][0-9]*\)$/\1/p' README.md | tail -n 1)
got=$(./build-make/tarvix bench | tail -n 1 | cut -d ' ' -f 1)
if [ -z "$expected" ] || [ "$got" != "$expected" ]; then
    echo "the make build's bench is ${got:-missing}, README's ${expected:-missing}" >&2
    exit 1
fi
echo "make build: bench $got, as README says"
# A network of another shape without CMake too: the Makefile builds the
# provisional network's generator for the shape and embeds what it writes,
# which must be the very file the CMake build wrote for the bucketed tests.
PATH=$no_cmake make -j "$jobs" BUILD=build-make-bucketed EXE=build-make-bucketed/tarvix CXXFLAGS=-Werror \
    KING_BUCKETS=16 HIDDEN=96 OUTPUT_BUCKETS=8
cmp build-make-bucketed/generated/provisional.nnue build/generated/tarvix_core_bucketed_provisional.nnue
note=$(printf 'setoption name EvalFile value <built-in>\nquit\n' | ./build-make-bucketed/tarvix)
case $note in
*"is loaded: 12288 inputs (16 king buckets of 768, mirrored), 96 hidden units per perspective, SCReLU, 8 output buckets"*) ;;
*)
    echo "the bucketed make build does not tell its shape: $note" >&2
    exit 1
    ;;
esac
./build-make-bucketed/tarvix bench | tail -n 1

echo "== ThreadSanitizer build (build-tsan/)"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DTARVIX_TSAN=ON -DTARVIX_NATIVE=OFF -DTARVIX_TESTS_REQUIRED=ON \
    -DTARVIX_WERROR=ON
cmake --build build-tsan -j "$jobs" --target tarvix tarvix_tests tarvix_bucketed_tests
# A race report fails the test that ran into it: in-process at once, in the
# engine's process through its standard error, which those tests read, in a
# training tool's through its exit status.
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --no-tests=error

echo "== Tuning build (build-tune/)"
# The network's second shape is the other builds' business: nothing of the
# search's tunables differs there.
cmake -S . -B build-tune -DCMAKE_BUILD_TYPE=Release -DTARVIX_TUNE=ON -DTARVIX_TOOLS=OFF -DTARVIX_TESTS_REQUIRED=ON \
    -DTARVIX_WERROR=ON -DTARVIX_SHAPE_TESTS=OFF
cmake --build build-tune -j "$jobs" --target tarvix tarvix_tests
# The listing and the setting of the tunables, and at their defaults the
# default build's answers and bench total.
ctest --test-dir build-tune --output-on-failure -j "$jobs"

echo "== All tests passed"
