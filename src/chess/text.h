// Text helpers shared by the FEN reader, the protocol and the file readers:
// UTF-8 validation of input lines, splitting at Unicode white space, and
// numbers in hexadecimal for error messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Whether a code point starting at text[i] is Unicode white space; returns its
// byte length, or 0 when it is not white space.
std::size_t white_space_length(std::string_view text, std::size_t i);
// Splits at runs of Unicode white space; leading and trailing space give no field.
std::vector<std::string_view> split_white_space(std::string_view text);

// `v` as eight lower-case hexadecimal digits, leading zeros kept.
std::string hex32(uint32_t v);

}  // namespace tarvix
