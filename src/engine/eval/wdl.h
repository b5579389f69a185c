// The win/draw/loss model: what a score means as the expected result of the
// game, fitted on the engine's own self-play games. With the material on the
// board m (pawns 1, knights and bishops 3, rooks 5, queens 9, both sides) and
// t = m / 58, a(t) and b(t) are quadratics in t, and a side to move scoring s
// wins with probability 1 / (1 + exp((a - s) / b)) and loses with
// 1 / (1 + exp((a + s) / b)); the rest is the draw. docs/wdl.md says how the
// coefficients were fitted.
#pragma once

#include <array>
#include <cstdint>

#include "chess/position.h"

namespace tarvix {

struct WdlModel {
    std::array<double, 3> a;  // a(t) = a[0] + a[1] t + a[2] t^2, in engine units
    std::array<double, 3> b;  // the same for b(t)
};

// The engine's own model, fitted on its self-play games.
extern const WdlModel ENGINE_WDL_MODEL;

// Per mille, summing to 1000.
struct Wdl {
    int win = 0;
    int draw = 0;
    int loss = 0;
};

// The material count of the model: pawns 1, minors 3, rooks 5, queens 9.
int wdl_material(const Position& pos);

// The expected result for the side to move at `score` (mate scores give
// 1000/0/0 or 0/0/1000) with `material` on the board.
Wdl wdl_of(int16_t score, int material, const WdlModel& model = ENGINE_WDL_MODEL);

// The model's win and loss probabilities, unrounded.
struct WdlProbabilities {
    double win;
    double loss;
};
WdlProbabilities wdl_probabilities(double score, int material, const WdlModel& model);

}  // namespace tarvix
