// Static exchange evaluation: whether a capture wins material once every
// recapture on the target square has been played out, cheapest piece first.
// The move picker uses it to split captures into good and bad ones, and the
// quiescence search to skip exchanges that cannot lift the score to alpha.
#pragma once

#include <cstdint>

#include "chess/move.h"
#include "chess/position.h"
#include "chess/score.h"

namespace tarvix {

// True when the exchange started by `m` wins at least `threshold` for the
// side to move. `m` must be a legal move of `pos`.
bool see_passes(const Position& pos, Move m, int32_t threshold);

}  // namespace tarvix
