// Leaf count of the legal move tree, the correctness and speed check of move
// generation and make/unmake. The last ply is counted from the destination
// sets without making any move.
#pragma once

#include <cstdint>

#include "chess/position.h"

namespace tarvix {

uint64_t perft(Position& pos, uint8_t depth);

}  // namespace tarvix
