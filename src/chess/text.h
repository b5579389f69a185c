// Text helpers shared by the FEN reader and the protocol: UTF-8 validation of
// input lines and splitting at Unicode white space.
#pragma once

#include <cstddef>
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

}  // namespace tarvix
