# The core library: every source under src/ but main.cpp, and the network
# file compiled in. The engine's build and the fuzzers' build both include
# this file, so both are built from one description; each sets its own
# compile options before including it.
#
# The network's shape is chosen at compile time (src/engine/eval/nnue/format.h
# and features.h): king buckets, hidden units and output buckets, three
# compile definitions that every target linking the library inherits.
#
# In: TARVIX_ROOT (the repository), TARVIX_NETWORK_FILE (the network to
# embed: a path, or empty for the built-in network of the default shape and
# the provisional network of any other, or "provisional"), and the shape
# TARVIX_NET_KING_BUCKETS, TARVIX_NET_HIDDEN, TARVIX_NET_OUTPUT_BUCKETS
# (defaults: the built-in network's, cmake/network_shape.cmake). Out: the
# static library tarvix_core.
#
# tarvix_add_core(NAME NETWORK KING_BUCKETS HIDDEN OUTPUT_BUCKETS) makes
# another such library, of another shape (the tests build one to cover the
# bucketed code); with it comes NAME_provisional_net, the provisional network
# generator of that shape, and the file it writes (the target
# NAME_provisional), whose path is left in the variable
# NAME_PROVISIONAL_NETWORK.

file(GLOB_RECURSE TARVIX_SOURCES CONFIGURE_DEPENDS ${TARVIX_ROOT}/src/*.cpp)
list(REMOVE_ITEM TARVIX_SOURCES ${TARVIX_ROOT}/src/main.cpp)
find_package(Threads REQUIRED)

set(TARVIX_DEFAULT_NETWORK ${TARVIX_ROOT}/src/engine/eval/nnue/tarvix.nnue)
include(${TARVIX_ROOT}/cmake/network_shape.cmake)

function(tarvix_add_core name network king_buckets hidden output_buckets)
  set(shape TARVIX_NET_KING_BUCKETS=${king_buckets} TARVIX_NET_HIDDEN=${hidden}
            TARVIX_NET_OUTPUT_BUCKETS=${output_buckets})
  set(generated ${CMAKE_BINARY_DIR}/generated)

  # The provisional network's generator needs the file format and the
  # hand-made evaluation's tables, not the engine (nor its embedded network).
  set(generator ${name}_provisional_net)
  if(name STREQUAL "tarvix_core")
    set(generator make_provisional_net)
  endif()
  add_executable(${generator} ${TARVIX_ROOT}/tools/make_provisional_net.cpp
                 ${TARVIX_ROOT}/src/engine/eval/nnue/format.cpp ${TARVIX_ROOT}/src/engine/eval/psqt.cpp
                 ${TARVIX_ROOT}/src/chess/text.cpp ${TARVIX_ROOT}/src/chess/error.cpp)
  target_include_directories(${generator} PRIVATE ${TARVIX_ROOT}/src)
  target_compile_definitions(${generator} PRIVATE ${shape})
  set(provisional ${generated}/${name}_provisional.nnue)
  add_custom_command(
    OUTPUT ${provisional}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
    COMMAND $<TARGET_FILE:${generator}> ${provisional}
    DEPENDS ${generator}
    COMMENT "Writing the provisional network of ${name}'s shape"
    VERBATIM)
  add_custom_target(${name}_provisional DEPENDS ${provisional})
  set(${name}_PROVISIONAL_NETWORK ${provisional} PARENT_SCOPE)

  tarvix_is_built_in_shape(default_shape ${king_buckets} ${hidden} ${output_buckets})
  if(network STREQUAL "")
    if(default_shape)
      set(network ${TARVIX_DEFAULT_NETWORK})
    else()
      set(network provisional)
    endif()
  endif()
  if(network STREQUAL "provisional")
    set(network ${provisional})
  elseif(NOT EXISTS ${network} OR IS_DIRECTORY ${network})
    message(FATAL_ERROR "TARVIX_NETWORK_FILE: no network file at ${network}")
  endif()
  message(STATUS "${name}: network shape ${king_buckets} king buckets, ${hidden} hidden units, "
                 "${output_buckets} output buckets; embedded network ${network}")

  # A generated source brings the network's bytes in and depends on the
  # file, so changing the file rebuilds the binary.
  set(source ${generated}/${name}_embedded_network.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${network} -DOUTPUT=${source} -P ${TARVIX_ROOT}/cmake/embed_network.cmake
    DEPENDS ${network} ${TARVIX_ROOT}/cmake/embed_network.cmake
    COMMENT "Embedding the network file"
    VERBATIM)
  # The object of that source must be built again when the file's bytes
  # change, even when the source's text does not.
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${network})

  add_library(${name} STATIC ${TARVIX_SOURCES} ${source})
  target_include_directories(${name} PUBLIC ${TARVIX_ROOT}/src)
  target_compile_definitions(${name} PUBLIC ${shape})
  target_link_libraries(${name} PUBLIC Threads::Threads)
endfunction()

if(NOT DEFINED TARVIX_NET_KING_BUCKETS)
  set(TARVIX_NET_KING_BUCKETS ${TARVIX_BUILT_IN_KING_BUCKETS})
endif()
if(NOT DEFINED TARVIX_NET_HIDDEN)
  set(TARVIX_NET_HIDDEN ${TARVIX_BUILT_IN_HIDDEN})
endif()
if(NOT DEFINED TARVIX_NET_OUTPUT_BUCKETS)
  set(TARVIX_NET_OUTPUT_BUCKETS ${TARVIX_BUILT_IN_OUTPUT_BUCKETS})
endif()
if(NOT DEFINED TARVIX_NETWORK_FILE)
  set(TARVIX_NETWORK_FILE "")
endif()
tarvix_add_core(tarvix_core "${TARVIX_NETWORK_FILE}" ${TARVIX_NET_KING_BUCKETS} ${TARVIX_NET_HIDDEN}
                ${TARVIX_NET_OUTPUT_BUCKETS})
