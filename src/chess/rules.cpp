/*
 * Tests for check first, so moves are generated only when it holds.
 */
#include "chess/rules.h"

#include "chess/movegen.h"

namespace tarvix {

bool is_checkmate(const Position& pos) { return pos.in_check() && MoveGen(pos).empty(); }

}  // namespace tarvix
