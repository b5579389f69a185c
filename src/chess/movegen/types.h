// The lazy legal move generator's data: one destination set per piece that
// can move, turned into moves on demand, each destination removed once handed
// out. A target mask restricts what is handed out (the captures first);
// widening it later hands out only what was not handed out yet.
#pragma once

#include <cstdint>

#include "chess/board.h"
#include "chess/chessmove.h"

namespace tarvix {

struct PieceMoves {
    Bitboard targets;  // destinations not yet handed out
    Square from;
    bool promotes;    // every destination yields four promotions
    bool en_passant;  // single target: the empty en-passant square
};

// 16 pieces of one side (one entry each at most) plus two en-passant entries.
// Positions with more than 16 pieces of a side are refused when read.
constexpr int MAX_PIECE_MOVES = 18;

}  // namespace tarvix
