# The optimised engine, built through CMake in a build directory of its own,
# for OpenBench and for anyone who prefers `make`:
#
#   make                            writes ./tarvix
#   make EXE=tarvix-dev             writes the binary at that path instead
#   make CXX=clang++                builds with another compiler
#   make EVALFILE=path/to/net.nnue  embeds another network file
#   make JOBS=8                     compile jobs at once (default 4)
#   make TUNE=ON                    the tuning build: the search parameters as options
#
# Only the engine is built; the tests and the training tools are left out
# (build them with CMake, see docs/testing.md). Relative paths are taken from the
# directory make runs in, which is this one unless `make -C` says otherwise.

ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

EXE      ?= tarvix
EVALFILE ?=
JOBS     ?= 4
TUNE     ?= OFF
BUILD    ?= $(ROOT)/build-make

NETWORK := $(if $(strip $(EVALFILE)),$(abspath $(EVALFILE)),$(ROOT)/src/engine/eval/nnue/tarvix.nnue)

.PHONY: all clean
all:
	cmake -S "$(ROOT)" -B "$(abspath $(BUILD))" -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_CXX_COMPILER="$(CXX)" -DTARVIX_TESTS=OFF -DTARVIX_TOOLS=OFF \
	    -DTARVIX_NETWORK_FILE="$(NETWORK)" -DTARVIX_TUNE="$(TUNE)"
	cmake --build "$(abspath $(BUILD))" --target tarvix -j $(JOBS)
	mkdir -p "$(dir $(abspath $(EXE)))"
	cp "$(abspath $(BUILD))/tarvix" "$(abspath $(EXE))"

clean:
	rm -rf "$(abspath $(BUILD))"
