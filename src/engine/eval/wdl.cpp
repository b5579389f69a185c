#include "engine/eval/wdl.h"

#include <algorithm>
#include <cmath>

#include "chess/score.h"

namespace tarvix {

// Fitted by tarvix_wdl_fit on 2,000,000 positions of the engine's
// self-play with the generation-11 network; see docs/wdl.md.
const WdlModel ENGINE_WDL_MODEL = {{800.463, -1029.674, 458.865}, {155.117, 173.833, -38.687}};

int wdl_material(const Position& pos) {
    return popcount(pos.pieces(Pawn)) + 3 * popcount(pos.pieces(Knight) | pos.pieces(Bishop)) +
           5 * popcount(pos.pieces(Rook)) + 9 * popcount(pos.pieces(Queen));
}

int normalised_score(int32_t score, int material, const WdlModel& model) {
    if (score > TB_WIN_BOUND) return TB_WIN_CP - (TB_WIN - score);
    if (score < -TB_WIN_BOUND) return -TB_WIN_CP + (TB_WIN + score);
    const double t = wdl_phase(material);
    // A model is fitted with a(t) well above zero; the bound only keeps a
    // broken one from dividing by it.
    const double a = std::max(1.0, model.a[0] + (model.a[1] + model.a[2] * t) * t);
    return static_cast<int>(std::lround(100.0 * score / a));
}

WdlProbabilities wdl_probabilities(double score, int material, const WdlModel& model) {
    const double t = wdl_phase(material);
    const double a = model.a[0] + (model.a[1] + model.a[2] * t) * t;
    const double b = std::max(1.0, model.b[0] + (model.b[1] + model.b[2] * t) * t);
    return {1.0 / (1.0 + std::exp((a - score) / b)), 1.0 / (1.0 + std::exp((a + score) / b))};
}

Wdl wdl_of(int32_t score, int material, const WdlModel& model) {
    if (score > TB_WIN_BOUND) return {1000, 0, 0};
    if (score < -TB_WIN_BOUND) return {0, 0, 1000};
    const WdlProbabilities p = wdl_probabilities(score, material, model);
    Wdl w;
    w.win = static_cast<int>(std::lround(1000.0 * p.win));
    w.loss = static_cast<int>(std::lround(1000.0 * p.loss));
    // A model with a draw band below zero is clipped, and the three always
    // add up to 1000.
    if (w.win + w.loss > 1000) w.loss = 1000 - w.win;
    w.draw = 1000 - w.win - w.loss;
    return w;
}

}  // namespace tarvix
