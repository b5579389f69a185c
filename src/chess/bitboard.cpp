#include "chess/bitboard.h"

namespace tarvix {

std::string square_name(Square s) {
    return std::string{static_cast<char>('a' + file_of(s)), static_cast<char>('1' + rank_of(s))};
}

std::string ParseSquareError::message() const {
    switch (kind) {
        case InvalidLength:
            return "expected 2 characters, got " + std::to_string(length);
        case InvalidFile:
            return "invalid file";
        case InvalidRank:
            return "invalid rank";
    }
    return "";
}

Result<Square, ParseSquareError> parse_square(std::string_view text) {
    if (text.size() != 2) return ParseSquareError{ParseSquareError::InvalidLength, text.size()};
    // Bytes are compared as ASCII: a byte of a multi-byte character is never
    // a file letter or rank digit, so non-ASCII text is refused, not misread.
    const char f = text[0], r = text[1];
    int file = -1;
    if (f >= 'a' && f <= 'h') file = f - 'a';
    if (f >= 'A' && f <= 'H') file = f - 'A';
    if (file < 0) return ParseSquareError{ParseSquareError::InvalidFile};
    if (r < '1' || r > '8') return ParseSquareError{ParseSquareError::InvalidRank};
    return make_square(file, r - '1');
}

}  // namespace tarvix
