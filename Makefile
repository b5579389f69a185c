# The optimised engine, built with make and the compiler alone (no CMake),
# for OpenBench and for anyone who prefers `make`:
#
#   make                            writes ./tarvix
#   make EXE=tarvix-dev             writes the binary at that path instead
#   make CXX=clang++                builds with another compiler
#   make EVALFILE=path/to/net.nnue  embeds another network file
#   make KING_BUCKETS=10 HIDDEN=512 OUTPUT_BUCKETS=8 EVALFILE=nets/candidate.nnue
#                                   a network of another shape (without EVALFILE,
#                                   the shape's provisional network, written here)
#   make NATIVE=OFF                 a binary for any x86-64 machine (no -march=native)
#   make TUNE=ON                    the tuning build: the search parameters as options
#   make -j8                        compile jobs at once (without -j: JOBS, default 4)
#   make V=1                        prints each command in full
#   make clean                      removes the objects (build-make/) and the binary
#
# It compiles every source under src/ with the flags of CMakeLists.txt's
# release build, embeds the network by the assembler's .incbin (the one
# source src/engine/eval/nnue/embedded_network.cpp, which depends on the
# file) and writes the version that scripts/version.sh reads from the file
# VERSION and the commit, as the CMake build does; so both builds make the
# same engine and the same bench. Only the engine is built; the tests and
# the training tools need CMake (see docs/testing.md). Relative paths are taken
# from the directory make runs in, which is this one unless `make -C` says
# otherwise. A change of compiler, flags or network rebuilds what it affects.

ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

EXE      ?= tarvix
EVALFILE ?=
NATIVE   ?= ON
TUNE     ?= OFF
JOBS     ?= 4
BUILD    ?= $(ROOT)/build-make

# The network's shape (src/engine/eval/nnue/format.h and features.h), as the
# CMake switches TARVIX_NET_* give it. A switch not given is the built-in
# network's, read from cmake/network_shape.cmake, which names it once.
KING_BUCKETS   ?=
HIDDEN         ?=
OUTPUT_BUCKETS ?=
built_in = $(shell sed -n 's/^set(TARVIX_BUILT_IN_$(1) \([0-9][0-9]*\))$$/\1/p' $(ROOT)/cmake/network_shape.cmake)
BUILT_IN_SHAPE := $(call built_in,KING_BUCKETS) $(call built_in,HIDDEN) $(call built_in,OUTPUT_BUCKETS)
ifneq ($(words $(BUILT_IN_SHAPE)),3)
$(error cmake/network_shape.cmake does not name the built-in network's shape)
endif
NET_KING_BUCKETS   := $(or $(strip $(KING_BUCKETS)),$(word 1,$(BUILT_IN_SHAPE)))
NET_HIDDEN         := $(or $(strip $(HIDDEN)),$(word 2,$(BUILT_IN_SHAPE)))
NET_OUTPUT_BUCKETS := $(or $(strip $(OUTPUT_BUCKETS)),$(word 3,$(BUILT_IN_SHAPE)))
ifeq ($(filter 0 1 4 8 10 16 32,$(NET_KING_BUCKETS)),)
$(error KING_BUCKETS must be 0, 1, 4, 8, 10, 16 or 32, not $(NET_KING_BUCKETS))
endif
ifneq ($(shell expr "$(NET_HIDDEN)" : '[1-9][0-9]*$$' >/dev/null && expr "$(NET_HIDDEN)" % 32),0)
$(error HIDDEN must be a positive multiple of 32, not $(NET_HIDDEN))
endif
ifeq ($(filter 1 2 4 8,$(NET_OUTPUT_BUCKETS)),)
$(error OUTPUT_BUCKETS must be 1, 2, 4 or 8, not $(NET_OUTPUT_BUCKETS))
endif
SHAPE := $(NET_KING_BUCKETS) $(NET_HIDDEN) $(NET_OUTPUT_BUCKETS)
SHAPE_DEFINES := -DTARVIX_NET_KING_BUCKETS=$(NET_KING_BUCKETS) -DTARVIX_NET_HIDDEN=$(NET_HIDDEN) \
                 -DTARVIX_NET_OUTPUT_BUCKETS=$(NET_OUTPUT_BUCKETS)

OUT     := $(abspath $(BUILD))
TARGET  := $(abspath $(EXE))

# The network embedded: EVALFILE; without it, src/engine/eval/nnue/tarvix.nnue
# in the built-in network's shape and in any other the provisional network of
# that shape, which its generator (tools/make_provisional_net.cpp, built here
# of the shape's sources) writes, as the CMake build does.
PROVISIONAL := $(OUT)/generated/provisional.nnue
ifneq ($(strip $(EVALFILE)),)
NETWORK := $(abspath $(EVALFILE))
else ifeq ($(SHAPE),$(BUILT_IN_SHAPE))
NETWORK := $(ROOT)/src/engine/eval/nnue/tarvix.nnue
else
NETWORK := $(PROVISIONAL)
endif

# The flags of CMakeLists.txt: C++20 without extensions, the release level,
# warnings on, and arithmetic in the written order (no fused multiply-add, no
# fast-math), as the trainer's reproducibility needs.
TARVIX_CXXFLAGS := -std=c++20 -O3 -DNDEBUG -Wall -Wextra -ffp-contract=off -fno-fast-math
ifeq ($(NATIVE),ON)
TARVIX_CXXFLAGS += -march=native
endif
ifeq ($(TUNE),ON)
TARVIX_CXXFLAGS += -DTARVIX_TUNE
endif
# CXXFLAGS and LDFLAGS of the caller come after the build's own.
COMPILE := $(CXX) $(TARVIX_CXXFLAGS) $(SHAPE_DEFINES) $(CXXFLAGS) -I$(ROOT)/src -I$(OUT)/generated
LINK    := $(CXX) $(TARVIX_CXXFLAGS) $(CXXFLAGS) -pthread $(LDFLAGS)

# Every source under src/, found as CMake's glob finds them, so that the two
# builds cannot disagree on the list.
rwildcard = $(foreach d,$(wildcard $(1:=/*)),$(call rwildcard,$d,$2) $(filter $(subst *,%,$2),$d))
SOURCES := $(call rwildcard,$(ROOT)/src,*.cpp)
OBJECTS := $(patsubst $(ROOT)/src/%.cpp,$(OUT)/obj/%.o,$(SOURCES))
NETWORK_OBJECT := $(OUT)/obj/engine/eval/nnue/embedded_network.o

ifneq ($(findstring ",$(NETWORK))$(findstring \,$(NETWORK)),)
$(error EVALFILE: a path with a quote or a backslash cannot be embedded)
endif
ifneq ($(NETWORK),$(PROVISIONAL))
ifeq ($(wildcard $(NETWORK)),)
$(error EVALFILE: no network file at $(NETWORK))
endif
endif

# One line per file built; V=1 prints the commands themselves.
ifeq ($(V),1)
Q :=
say := @true
else
Q := @
say := @echo
endif

.PHONY: all engine clean FORCE
.DEFAULT_GOAL := all

# Plain `make` compiles JOBS sources at once; a `make -jN` says how many itself.
all:
	+@$(MAKE) --no-print-directory -f $(ROOT)/Makefile $(if $(findstring -j,$(MAKEFLAGS)),,-j$(JOBS)) engine

engine: $(TARGET)

$(TARGET): $(OBJECTS) $(OUT)/link.flags
	@mkdir -p $(dir $@)
	$(say) "  LINK  $@"
	$(Q)$(LINK) -o $@ $(OBJECTS)

$(OUT)/obj/%.o: $(ROOT)/src/%.cpp $(OUT)/compile.flags
	@mkdir -p $(dir $@)
	$(say) "  CXX   $(patsubst $(ROOT)/%,%,$<)"
	$(Q)$(COMPILE) $(DEFINES) -MMD -MP -c $< -o $@

# The network file's path goes to the one source that embeds it, and the
# file is a dependency of that object: the compiler's own dependency list
# does not see what the assembler includes.
$(NETWORK_OBJECT): private DEFINES := -DTARVIX_NETWORK_FILE='"$(NETWORK)"'
$(NETWORK_OBJECT): $(NETWORK) $(OUT)/network.path

# The provisional network's generator: the file format and the hand-made
# evaluation's tables, compiled for the build's shape like the engine. Its
# file is written beside and then moved in, so that a broken run leaves none.
GENERATOR_OBJECTS := $(OUT)/obj/tools/make_provisional_net.o \
    $(addprefix $(OUT)/obj/,engine/eval/nnue/format.o engine/eval/psqt.o chess/text.o chess/error.o)
$(OUT)/obj/tools/%.o: $(ROOT)/tools/%.cpp $(OUT)/compile.flags
	@mkdir -p $(dir $@)
	$(say) "  CXX   $(patsubst $(ROOT)/%,%,$<)"
	$(Q)$(COMPILE) -MMD -MP -c $< -o $@
$(OUT)/make_provisional_net: $(GENERATOR_OBJECTS) $(OUT)/link.flags
	$(say) "  LINK  $@"
	$(Q)$(LINK) -o $@ $(GENERATOR_OBJECTS)
$(PROVISIONAL): $(OUT)/make_provisional_net
	@mkdir -p $(dir $@)
	$(say) "  GEN   the provisional network of shape $(SHAPE)"
	$(Q)$(OUT)/make_provisional_net $@.tmp && mv $@.tmp $@

# The version header, written at every build and rewritten only when the
# version changes, so that a new commit recompiles src/uci/version.cpp alone.
$(OUT)/obj/uci/version.o: $(OUT)/generated/tarvix_version.h
$(OUT)/generated/tarvix_version.h: FORCE
	@sh $(ROOT)/scripts/version.sh $@

# Files that hold the compile and link commands and the network's path,
# rewritten only when they change: what depends on them is rebuilt then.
$(OUT)/compile.flags: FORCE
	@mkdir -p $(OUT)
	@echo '$(COMPILE)' | cmp -s - $@ || echo '$(COMPILE)' >$@
$(OUT)/link.flags: FORCE
	@mkdir -p $(OUT)
	@echo '$(LINK)' | cmp -s - $@ || echo '$(LINK)' >$@
$(OUT)/network.path: FORCE
	@mkdir -p $(OUT)
	@echo '$(NETWORK)' | cmp -s - $@ || echo '$(NETWORK)' >$@

clean:
	rm -rf $(OUT) $(TARGET)

-include $(OBJECTS:.o=.d) $(GENERATOR_OBJECTS:.o=.d)
