# Writes a C++ source holding the bytes of INPUT as the array
# tarvix::EMBEDDED_NETWORK_DATA and their count as EMBEDDED_NETWORK_SIZE.
# Run as: cmake -DINPUT=<file> -DOUTPUT=<source> -P embed_network.cmake
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
# 32 bytes (64 hex digits) per line, each byte as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 32 line)
string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace tarvix {\n"
  "extern const unsigned char EMBEDDED_NETWORK_DATA[];\n"
  "extern const std::size_t EMBEDDED_NETWORK_SIZE;\n"
  "alignas(64) const unsigned char EMBEDDED_NETWORK_DATA[] = {\n${bytes}\n};\n"
  "const std::size_t EMBEDDED_NETWORK_SIZE = ${size};\n"
  "}  // namespace tarvix\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
