# The core library: every source under src/ but main.cpp, the network file
# compiled in and the version written in. The engine's build and the fuzzers'
# build both include this file, so both are built from one description; each
# sets its own compile options before including it. The Makefile at the root
# builds the engine from the same sources and the same steps without CMake.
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
# static library tarvix_core, and in tarvix_core_NETWORK the path of the file
# it embeds.
#
# tarvix_add_core(NAME NETWORK KING_BUCKETS HIDDEN OUTPUT_BUCKETS) makes
# another such library, of another shape (the tests build one to cover the
# bucketed code); with it comes NAME_provisional_net, the provisional network
# generator of that shape, and the file it writes (the target
# NAME_provisional), whose path is left in the variable
# NAME_PROVISIONAL_NETWORK, and the embedded file's in NAME_NETWORK. One
# core library per directory (CMakeLists.txt): the embedding source's
# properties are the directory's.

file(GLOB_RECURSE TARVIX_SOURCES CONFIGURE_DEPENDS ${TARVIX_ROOT}/src/*.cpp)
list(REMOVE_ITEM TARVIX_SOURCES ${TARVIX_ROOT}/src/main.cpp)
find_package(Threads REQUIRED)

set(TARVIX_DEFAULT_NETWORK ${TARVIX_ROOT}/src/engine/eval/nnue/tarvix.nnue)
set(TARVIX_NETWORK_SOURCE ${TARVIX_ROOT}/src/engine/eval/nnue/embedded_network.cpp)
include(${TARVIX_ROOT}/cmake/network_shape.cmake)

# The version (the VERSION file, and the commit in a git checkout) is written
# as a header at every build, and rewritten only when it changes, so that a
# new commit recompiles src/uci/version.cpp alone.
set(TARVIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(tarvix_version
  COMMAND sh ${TARVIX_ROOT}/scripts/version.sh ${TARVIX_GENERATED_DIR}/tarvix_version.h
  BYPRODUCTS ${TARVIX_GENERATED_DIR}/tarvix_version.h
  COMMENT "Reading the version"
  VERBATIM)

function(tarvix_add_core name network king_buckets hidden output_buckets)
  get_directory_property(core_here TARVIX_CORE)
  if(core_here)
    message(FATAL_ERROR "tarvix_add_core(${name}): ${core_here} is made in this directory already, "
                        "and the embedded network's source has one set of properties per directory")
  endif()
  set_directory_properties(PROPERTIES TARVIX_CORE ${name})

  set(shape TARVIX_NET_KING_BUCKETS=${king_buckets} TARVIX_NET_HIDDEN=${hidden}
            TARVIX_NET_OUTPUT_BUCKETS=${output_buckets})
  set(generated ${TARVIX_GENERATED_DIR})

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
  set(generated_network OFF)
  if(network STREQUAL "provisional")
    set(network ${provisional})
    set(generated_network ON)
  elseif(NOT EXISTS ${network} OR IS_DIRECTORY ${network})
    message(FATAL_ERROR "TARVIX_NETWORK_FILE: no network file at ${network}")
  endif()
  # The path goes into an assembler string.
  if(network MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "TARVIX_NETWORK_FILE: a path with a quote, a backslash or a line break cannot be "
                        "embedded: ${network}")
  endif()
  set(${name}_NETWORK ${network} PARENT_SCOPE)
  message(STATUS "${name}: network shape ${king_buckets} king buckets, ${hidden} hidden units, "
                 "${output_buckets} output buckets; embedded network ${network}")

  # The network's bytes come in through the assembler's .incbin in one
  # source, which is told the file's path and depends on the file, so that
  # changing the file rebuilds that object (the compiler's own dependency
  # list does not see what the assembler includes).
  set_source_files_properties(${TARVIX_NETWORK_SOURCE} PROPERTIES
    COMPILE_DEFINITIONS "TARVIX_NETWORK_FILE=\"${network}\""
    OBJECT_DEPENDS ${network})

  add_library(${name} STATIC ${TARVIX_SOURCES})
  add_dependencies(${name} tarvix_version)
  if(generated_network)
    add_dependencies(${name} ${name}_provisional)
  endif()
  target_include_directories(${name} PUBLIC ${TARVIX_ROOT}/src PRIVATE ${TARVIX_GENERATED_DIR})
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
