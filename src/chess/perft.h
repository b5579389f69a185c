// Leaf count of the legal move tree, the correctness and speed check of move
// generation and make/unmake. The last ply is counted from the destination
// sets without making any move.
#pragma once

#include <cstdint>
#include <vector>

#include "chess/move.h"
#include "chess/position.h"

namespace tarvix {

uint64_t perft(Position& pos, uint8_t depth);

// One root move of a divide and the leaves below it.
struct PerftDivide {
    Move move;
    uint64_t nodes;
};

// Perft split by root move: every legal move of `pos` in generation order
// with the leaves `depth` - 1 plies below it, so that a count that differs
// from a reference points at the move to follow. Empty at depth 0, where no
// move is made.
std::vector<PerftDivide> perft_divide(const Position& pos, uint8_t depth);

}  // namespace tarvix
