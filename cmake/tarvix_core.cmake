# The core library: every source under src/ but main.cpp, the network file
# compiled in and the version written in. The engine's build and the fuzzers'
# build both include this file, so both are built from one description; each
# sets its own compile options before including it. The Makefile at the root
# builds the engine from the same sources and the same two steps without CMake.
#
# In: TARVIX_ROOT (the repository) and TARVIX_NETWORK_FILE (the network to
# embed). Out: the static library tarvix_core.

file(GLOB_RECURSE TARVIX_SOURCES CONFIGURE_DEPENDS ${TARVIX_ROOT}/src/*.cpp)
list(REMOVE_ITEM TARVIX_SOURCES ${TARVIX_ROOT}/src/main.cpp)

# The network's bytes come in through the assembler's .incbin in one source,
# which is told the file's path and depends on the file, so that changing
# the file rebuilds the binary. The path goes into an assembler string.
if(TARVIX_NETWORK_FILE MATCHES "[\"\\\\]")
  message(FATAL_ERROR "TARVIX_NETWORK_FILE: a path with a quote or a backslash cannot be embedded")
endif()
set_source_files_properties(${TARVIX_ROOT}/src/engine/eval/nnue/embedded_network.cpp PROPERTIES
  COMPILE_DEFINITIONS "TARVIX_NETWORK_FILE=\"${TARVIX_NETWORK_FILE}\""
  OBJECT_DEPENDS ${TARVIX_NETWORK_FILE})

# The version (the VERSION file, and the commit in a git checkout) is written
# as a header at every build, and rewritten only when it changes, so that a
# new commit recompiles src/uci/version.cpp alone.
set(TARVIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(tarvix_version
  COMMAND sh ${TARVIX_ROOT}/scripts/version.sh ${TARVIX_GENERATED_DIR}/tarvix_version.h
  BYPRODUCTS ${TARVIX_GENERATED_DIR}/tarvix_version.h
  COMMENT "Reading the version"
  VERBATIM)

find_package(Threads REQUIRED)
add_library(tarvix_core STATIC ${TARVIX_SOURCES})
add_dependencies(tarvix_core tarvix_version)
target_include_directories(tarvix_core PUBLIC ${TARVIX_ROOT}/src PRIVATE ${TARVIX_GENERATED_DIR})
target_link_libraries(tarvix_core PUBLIC Threads::Threads)
