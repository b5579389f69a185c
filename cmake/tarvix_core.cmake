# The core library: every source under src/ but main.cpp, and the network
# file compiled in. The engine's build and the fuzzers' build both include
# this file, so both are built from one description; each sets its own
# compile options before including it.
#
# In: TARVIX_ROOT (the repository) and TARVIX_NETWORK_FILE (the network to
# embed). Out: the static library tarvix_core.

file(GLOB_RECURSE TARVIX_SOURCES CONFIGURE_DEPENDS ${TARVIX_ROOT}/src/*.cpp)
list(REMOVE_ITEM TARVIX_SOURCES ${TARVIX_ROOT}/src/main.cpp)

# A generated source holds the network's bytes and depends on the file, so
# changing the file rebuilds the binary.
set(TARVIX_NETWORK_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_network.cpp)
add_custom_command(
  OUTPUT ${TARVIX_NETWORK_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TARVIX_NETWORK_FILE} -DOUTPUT=${TARVIX_NETWORK_SOURCE}
          -P ${TARVIX_ROOT}/cmake/embed_network.cmake
  DEPENDS ${TARVIX_NETWORK_FILE} ${TARVIX_ROOT}/cmake/embed_network.cmake
  COMMENT "Embedding the network file"
  VERBATIM)

find_package(Threads REQUIRED)
add_library(tarvix_core STATIC ${TARVIX_SOURCES} ${TARVIX_NETWORK_SOURCE})
target_include_directories(tarvix_core PUBLIC ${TARVIX_ROOT}/src)
target_link_libraries(tarvix_core PUBLIC Threads::Threads)
