/*
 * Works on raw bytes: validates UTF-8, finds white space and splits at it, shortens input for
 * error messages and prints hexadecimal. Splitting asks white_space_length at each byte it reaches
 * and skips as many bytes as that returns. The functions keep no state between calls, and only
 * is_valid_utf8 checks that its input is well formed.
 */
#include "chess/text.h"

#include <cstdint>

namespace tarvix {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;  // overlong
            if (b0 == 0xED) hi = 0x9F;  // surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;  // overlong
            if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            // Reached by a stray continuation byte (80..BF), by C0 and C1, which could only begin
            // overlong forms, and by F5..FF.
            return false;
        }
        // The sequence is cut off by the end of the text. As i < n here, the subtraction cannot
        // wrap.
        if (n - i < len) return false;
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

std::size_t white_space_length(std::string_view t, std::size_t i) {
    // Reads past the end give 0, which matches no byte tested below, so a truncated sequence
    // counts as no white space.
    const auto b = [&](std::size_t k) -> unsigned { return i + k < t.size() ? uint8_t(t[i + k]) : 0u; };
    const unsigned c0 = b(0);
    if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
    if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;    // U+1680
    if (c0 == 0xE2 && b(1) == 0x80 &&
        ((b(2) >= 0x80 && b(2) <= 0x8A) ||               // U+2000..U+200A
         b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))  // U+2028, 2029, 202F
        return 3;
    if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// The fields are views into the caller's text and stay valid only as long as it does. A start of
// npos means that no field is open, so a run of spaces adds no empty field.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = std::string_view::npos;
    while (i < text.size()) {
        const std::size_t w = white_space_length(text, i);
        if (w) {
            if (start != std::string_view::npos) {
                out.push_back(text.substr(start, i - start));
                start = std::string_view::npos;
            }
            i += w;
        } else {
            if (start == std::string_view::npos) start = i;
            // One byte at a time is enough even inside a longer character: no continuation byte
            // passes the first-byte tests of white_space_length.
            ++i;
        }
    }
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

std::string echo(std::string_view text) {
    // Count the bytes that start a character; continuation bytes are
    // 10xxxxxx. The cut falls before the first one beyond the limit, so no
    // character is split.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Tested before counting, so a text of exactly 200 characters comes back whole and the
        // first byte of a 201st triggers the cut.
        if (characters == ECHO_LIMIT)
            return std::string(text.substr(0, i)) + "\xE2\x80\xA6";  // U+2026, the ellipsis
        ++characters;
    }
    return std::string(text);
}

std::string hex32(uint32_t v) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string s(8, '0');
    // Fills from the last digit backwards: 0x1a2b writes b, 2, a, 1 and then zeros, giving
    // "00001a2b".
    for (int i = 7; i >= 0; --i, v >>= 4) s[i] = DIGITS[v & 15];
    return s;
}

}  // namespace tarvix
