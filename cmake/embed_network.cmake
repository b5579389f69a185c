# Writes a C++ source that holds the bytes of INPUT as the array
# tarvix_embedded_network (64-byte aligned) and their count as
# tarvix_embedded_network_size. The bytes come in through the assembler's
# .incbin, not as an initializer list: a network of king buckets is tens of
# megabytes, which as C++ text would take the compiler minutes and gigabytes.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<source> -P embed_network.cmake
file(SIZE "${INPUT}" size)
get_filename_component(path "${INPUT}" ABSOLUTE)
if(path MATCHES "[\"\\\\\n]")
  message(FATAL_ERROR "the network's path may not hold quotes, backslashes or line breaks: ${path}")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${path} at build time; do not edit.\n"
  "#include <cstddef>\n\n"
  "extern \"C\" const std::size_t tarvix_embedded_network_size;\n"
  "extern \"C\" const std::size_t tarvix_embedded_network_size = ${size};\n\n"
  "asm(\".section .rodata\\n\"\n"
  "    \".balign 64\\n\"\n"
  "    \".globl tarvix_embedded_network\\n\"\n"
  "    \".type tarvix_embedded_network, @object\\n\"\n"
  "    \"tarvix_embedded_network:\\n\"\n"
  "    \".incbin \\\"${path}\\\"\\n\"\n"
  "    \".size tarvix_embedded_network, ${size}\\n\"\n"
  "    \".previous\\n\");\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
