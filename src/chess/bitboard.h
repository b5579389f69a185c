// Squares and square sets (bitboards): the vocabulary of the board.
//
// Squares are numbered a1 = 0 .. h8 = 63 (rank * 8 + file); a Bitboard has bit n
// set when square n is in the set, and sets are always walked lowest square first.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "chess/error.h"

namespace tarvix {

using Square = uint8_t;
using Bitboard = uint64_t;

constexpr Square NO_SQUARE = 64;

enum Color : uint8_t { White = 0, Black = 1 };

constexpr Color operator~(Color c) { return static_cast<Color>(c ^ 1); }

constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Square make_square(int file, int rank) { return static_cast<Square>(rank * 8 + file); }
constexpr Square mirror(Square s) { return static_cast<Square>(s ^ 56); }

constexpr Bitboard square_bb(Square s) { return Bitboard{1} << s; }
constexpr bool contains(Bitboard b, Square s) { return (b >> s) & 1; }
constexpr Square lsb(Bitboard b) { return static_cast<Square>(std::countr_zero(b)); }
constexpr int popcount(Bitboard b) { return std::popcount(b); }
constexpr bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }
constexpr bool exactly_one(Bitboard b) { return b != 0 && !more_than_one(b); }

constexpr Square pop_lsb(Bitboard& b) {
    const Square s = lsb(b);
    b &= b - 1;
    return s;
}

constexpr Bitboard RANK_1 = 0xFFULL;
constexpr Bitboard RANK_8 = RANK_1 << 56;
constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;

// "e4" for square 28.
std::string square_name(Square s);

struct ParseSquareError {
    enum Kind : uint8_t { InvalidLength, InvalidFile, InvalidRank };
    Kind kind;
    std::size_t length = 0;  // for InvalidLength: the byte length of the text

    std::string message() const;
};

// Parses a two-character square, file letter in either case. A two-byte text
// that is one non-ASCII character is an invalid file.
Result<Square, ParseSquareError> parse_square(std::string_view text);

}  // namespace tarvix
