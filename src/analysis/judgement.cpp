/*
 * Turns a score into a winning chance, and a lost chance into a class, a NAG and an accuracy;
 * SideSummary::add feeds one loss to both move_accuracy and classify, so a side's mean and its
 * error counts rest on the same number.
 */
#include "analysis/judgement.h"

#include <algorithm>
#include <cmath>

#include "chess/score.h"
#include "engine/eval/wdl.h"

namespace tarvix {

double winning_chance(int32_t score, int material) {
    if (score > TB_WIN_BOUND) return 1.0;
    if (score < -TB_WIN_BOUND) return 0.0;
    const WdlProbabilities p = wdl_probabilities(score, material, ENGINE_WDL_MODEL);
    // W + D/2 with D = 1 - W - L.
    return std::clamp((1.0 + p.win - p.loss) / 2.0, 0.0, 1.0);
}

MoveClass classify(double loss) {
    // Largest threshold first, as a loss of 0.2 passes all three; a loss equal to a threshold
    // takes the worse class.
    if (loss >= BLUNDER_LOSS) return MoveClass::Blunder;
    if (loss >= MISTAKE_LOSS) return MoveClass::Mistake;
    if (loss >= INACCURACY_LOSS) return MoveClass::Inaccuracy;
    return MoveClass::Good;
}

std::string_view class_name(MoveClass c) {
    switch (c) {
        case MoveClass::Inaccuracy:
            return "Inaccuracy";
        case MoveClass::Mistake:
            return "Mistake";
        case MoveClass::Blunder:
            return "Blunder";
        case MoveClass::Good:
            break;
    }
    return "";
}

int class_nag(MoveClass c) {
    switch (c) {
        case MoveClass::Inaccuracy:
            return 6;
        case MoveClass::Mistake:
            return 2;
        case MoveClass::Blunder:
            return 4;
        case MoveClass::Good:
            break;
    }
    return 0;
}

double move_accuracy(double loss) {
    // A negative loss earns 100 too. On the curve 0.10 gives about 63.6, and beyond about 0.8 the
    // clamp holds it at 0.
    if (loss <= 0) return 100.0;
    return std::clamp(103.1668 * std::exp(-4.354 * loss) - 3.1669, 0.0, 100.0);
}

void SideSummary::add(double loss) {
    ++moves;
    accuracy_sum += move_accuracy(loss);
    switch (classify(loss)) {
        case MoveClass::Inaccuracy:
            ++inaccuracies;
            break;
        case MoveClass::Mistake:
            ++mistakes;
            break;
        case MoveClass::Blunder:
            ++blunders;
            break;
        case MoveClass::Good:
            break;
    }
}

}  // namespace tarvix
