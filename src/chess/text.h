// Text helpers shared by the FEN reader, the protocol and the file readers:
// UTF-8 validation of input lines, splitting at Unicode white space, input
// quoted in error messages, and numbers in hexadecimal for them.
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

// The most characters of input an error message quotes.
constexpr std::size_t ECHO_LIMIT = 200;
// `text` as an error message quotes it: whole up to ECHO_LIMIT characters
// (code points), else its first ECHO_LIMIT and "…". A GUI may send a line of
// megabytes; its report stays a line a person can read.
std::string echo(std::string_view text);

// `v` as eight lower-case hexadecimal digits, leading zeros kept.
std::string hex32(uint32_t v);

}  // namespace tarvix
