# The optimised engine, built through CMake in a build directory of its own,
# for OpenBench and for anyone who prefers `make`:
#
#   make                            writes ./tarvix
#   make EXE=tarvix-dev             writes the binary at that path instead
#   make CXX=clang++                builds with another compiler
#   make EVALFILE=path/to/net.nnue  embeds another network file
#   make KING_BUCKETS=10 HIDDEN=512 OUTPUT_BUCKETS=8
#                                   a network of another shape (give its EVALFILE;
#                                   without one, the shape's provisional network)
#   make JOBS=8                     compile jobs at once (default 4)
#   make TUNE=ON                    the tuning build: the search parameters as options
#
# Only the engine is built; the tests and the training tools are left out
# (build them with CMake, see README.md). Relative paths are taken from the
# directory make runs in, which is this one unless `make -C` says otherwise.

ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

EXE      ?= tarvix
EVALFILE ?=
JOBS     ?= 4
TUNE     ?= OFF
BUILD    ?= $(ROOT)/build-make

# The shape switches when given; when not, the build directory's values are
# dropped, so that the defaults (cmake/network_shape.cmake's) apply.
KING_BUCKETS   ?=
HIDDEN         ?=
OUTPUT_BUCKETS ?=
SHAPE := $(if $(strip $(KING_BUCKETS)),-DTARVIX_NET_KING_BUCKETS="$(KING_BUCKETS)",-UTARVIX_NET_KING_BUCKETS) \
         $(if $(strip $(HIDDEN)),-DTARVIX_NET_HIDDEN="$(HIDDEN)",-UTARVIX_NET_HIDDEN) \
         $(if $(strip $(OUTPUT_BUCKETS)),-DTARVIX_NET_OUTPUT_BUCKETS="$(OUTPUT_BUCKETS)",-UTARVIX_NET_OUTPUT_BUCKETS)

# Empty: the built-in network in the default shape, the provisional one in another.
NETWORK := $(if $(strip $(EVALFILE)),$(abspath $(EVALFILE)),)

.PHONY: all clean
all:
	cmake -S "$(ROOT)" -B "$(abspath $(BUILD))" -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_CXX_COMPILER="$(CXX)" -DTARVIX_TESTS=OFF -DTARVIX_TOOLS=OFF \
	    -DTARVIX_NETWORK_FILE="$(NETWORK)" -DTARVIX_TUNE="$(TUNE)" $(SHAPE)
	cmake --build "$(abspath $(BUILD))" --target tarvix -j $(JOBS)
	mkdir -p "$(dir $(abspath $(EXE)))"
	cp "$(abspath $(BUILD))/tarvix" "$(abspath $(EXE))"

clean:
	rm -rf "$(abspath $(BUILD))"
