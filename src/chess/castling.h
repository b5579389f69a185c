// The castling rules of one game: for each of the four rights, the squares its
// king and rook start on and what castling asks of the board. Standard chess
// and Chess960 (with its double form, where each side's back rank is drawn on
// its own) differ only in these squares, so that the move generator, make and
// unmake and the hash read them from here. The FEN reader builds the record;
// it stays the same for the whole game.
//
// Castling always ends with king and rook on the standard squares: the king on
// the g- or c-file, the rook beside it on the f- or d-file. A move word names
// it as the king's two-file step when the king starts on the e-file and the
// rook in the corner (the standard game's castling, whose encoding and hash
// keys never change), and as the king taking its own rook otherwise, which no
// other move can be.
#pragma once

#include <bit>
#include <cstdint>

#include "chess/bitboard.h"

namespace tarvix {

// Castling-right bits.
constexpr uint8_t WHITE_SHORT = 1;
constexpr uint8_t WHITE_LONG = 2;
constexpr uint8_t BLACK_SHORT = 4;
constexpr uint8_t BLACK_LONG = 8;

constexpr uint8_t castling_right(Color c, bool short_side) {
    return static_cast<uint8_t>(1 << (2 * c + (short_side ? 0 : 1)));
}
// Both rights of a colour.
constexpr uint8_t castling_rights_of(Color c) {
    return c == White ? WHITE_SHORT | WHITE_LONG : BLACK_SHORT | BLACK_LONG;
}
// 0..3 for one right bit, the index into the tables of the record.
constexpr int castling_index(uint8_t right) { return std::countr_zero(right); }

// Where king and rook stand after castling on that side.
constexpr Square castled_king_square(Color c, bool short_side) {
    return make_square(short_side ? 6 : 2, c == White ? 0 : 7);
}
constexpr Square castled_rook_square(Color c, bool short_side) {
    return make_square(short_side ? 5 : 3, c == White ? 0 : 7);
}

struct CastlingRules {
    Square king_from[2] = {NO_SQUARE, NO_SQUARE};  // by colour
    // By right index; NO_SQUARE for a right the game never had.
    Square rook_from[4] = {NO_SQUARE, NO_SQUARE, NO_SQUARE, NO_SQUARE};
    Square target[4] = {NO_SQUARE, NO_SQUARE, NO_SQUARE, NO_SQUARE};  // the move word's to-square
    // Squares that must be empty, the castling king and rook apart.
    Bitboard empty[4] = {0, 0, 0, 0};
    // Squares the king passes or lands on, which no enemy may attack once
    // king and rook have left their squares; its own square only when it
    // does not move (the rook leaving may uncover it).
    Bitboard king_path[4] = {0, 0, 0, 0};
    // The rights a move gives up by leaving or landing on a square.
    uint8_t lost_rights[64] = {};
    // The hash key of each set of rights: the standard game's, and for a
    // right whose rook does not start in its corner one more for the rook's
    // file, so that two rooks that may castle on one side of a board hash
    // apart.
    uint64_t keys[16];
    // Whether every right of the game castles as in the standard game.
    bool standard = true;
    // Whether the FEN it was read from named the rooks by file
    // (Shredder-FEN), so that writing it back keeps its form.
    bool shredder_fen = false;

    // No rights: the standard keys.
    CastlingRules();

    // Records the right of colour `c` whose king starts on `king` and rook on
    // `rook`, both on the colour's back rank; the side follows from their files.
    void add(Color c, Square king, Square rook);

    // Whether a castling move word castles short: from the king's square to
    // its destination or to its rook, either way towards the h-file.
    static bool short_side(Square from, Square to) { return file_of(to) > file_of(from); }
};

}  // namespace tarvix
