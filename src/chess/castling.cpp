/*
 * Turns the start squares of king and rook into the tables that move generation and hashing read.
 * A new record holds no rights, and each add() call enters one right into tables shared by the
 * whole record.
 */
#include "chess/castling.h"

#include <algorithm>

#include "chess/position/zobrist.h"

namespace tarvix {

namespace {

// The squares of a's rank from a to b, both included.
Bitboard rank_span(Square a, Square b) {
    Bitboard span = 0;
    const int rank = rank_of(a);
    for (int f = std::min(file_of(a), file_of(b)); f <= std::max(file_of(a), file_of(b)); ++f)
        span |= square_bb(make_square(f, rank));
    return span;
}

}  // namespace

CastlingRules::CastlingRules() {
    for (int rights = 0; rights < 16; ++rights) keys[rights] = castling_key(static_cast<uint8_t>(rights));
}

void CastlingRules::add(Color c, Square king, Square rook) {
    const bool short_side = file_of(rook) > file_of(king);
    const uint8_t right = castling_right(c, short_side);
    const int i = castling_index(right);
    const Square king_to = castled_king_square(c, short_side);
    const Square rook_to = castled_rook_square(c, short_side);
    const bool corner = file_of(rook) == (short_side ? 7 : 0);
    const bool standard_squares = corner && file_of(king) == 4;

    king_from[c] = king;
    rook_from[i] = rook;
    target[i] = standard_squares ? king_to : rook;
    // One unusual right clears this for both colours, since the move generator then reads targets
    // and paths from the tables for either side.
    standard = standard && standard_squares;
    // A king on b1 castling long with a rook on a1 spans b1-c1 and a1-d1, so c1 and d1 must be
    // empty and only c1 is tested for attack.
    const Bitboard king_span = rank_span(king, king_to);
    empty[i] = (king_span | rank_span(rook, rook_to)) & ~square_bb(king) & ~square_bb(rook);
    king_path[i] = king == king_to ? square_bb(king) : king_span & ~square_bb(king);
    lost_rights[king] |= castling_rights_of(c);
    lost_rights[rook] |= right;
    // The key is toggled by XOR, so a right must be added only once: a second call would cancel
    // it.
    if (!corner)
        for (int rights = 0; rights < 16; ++rights)
            if (rights & right) keys[rights] ^= castling_file_key(i, file_of(rook));
}

}  // namespace tarvix
