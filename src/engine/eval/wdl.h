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

// The model's variable t for a material count: the count clamped to the
// range the model is fitted on (0 to the 78 of the start position; the rare
// count beyond it after a promotion counts as 78), over 58.
constexpr int WDL_MIN_MATERIAL = 0;
constexpr int WDL_MAX_MATERIAL = 78;
constexpr double wdl_phase(int material) {
    return (material < WDL_MIN_MATERIAL   ? WDL_MIN_MATERIAL
            : material > WDL_MAX_MATERIAL ? WDL_MAX_MATERIAL
                                          : material) /
           58.0;
}

// A score as the protocol prints it ("score cp"): in hundredths of the score
// at which the model gives the side to move a 50 % chance to win with this
// material, a(t), so that 100 means about a pawn's advantage whatever is
// left on the board. The search keeps its own units; this is for output
// only, and not for mate scores. An endgame table's win prints as
// TB_WIN_CP less its distance from the root in plies, its loss as the
// negation: far beyond any evaluation, as GUIs show such wins.
constexpr int TB_WIN_CP = 20000;
int normalised_score(int32_t score, int material, const WdlModel& model = ENGINE_WDL_MODEL);

// The expected result for the side to move at `score` (mate scores and the
// tables' results give 1000/0/0 or 0/0/1000) with `material` on the board.
Wdl wdl_of(int32_t score, int material, const WdlModel& model = ENGINE_WDL_MODEL);

// The model's win and loss probabilities, unrounded.
struct WdlProbabilities {
    double win;
    double loss;
};
WdlProbabilities wdl_probabilities(double score, int material, const WdlModel& model);

}  // namespace tarvix
