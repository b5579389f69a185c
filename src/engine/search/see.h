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

// Most valuable victim, least valuable attacker: [attacker role][victim role].
constexpr int16_t MVV_LVA[6][6] = {
    {15, 25, 35, 45, 55, 0}, {14, 24, 34, 44, 54, 0}, {13, 23, 33, 43, 53, 0},
    {12, 22, 32, 42, 52, 0}, {11, 21, 31, 41, 51, 0}, {10, 20, 30, 40, 50, 0},
};

// True when the exchange started by `m` wins at least `threshold` for the
// side to move. `m` must be a legal move of `pos`.
bool see_passes(const Position& pos, Move m, int32_t threshold);

}  // namespace tarvix
