// The win/draw/loss model as the protocol uses it: the printed scores are
// scaled by it.
#include "engine/eval/wdl.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

// "score cp" is in the engine's pawns: 100 is the score at which the WDL
// model gives the side to move even chances to win, at every material (the
// material clamped to the model's range), so that the printed score and the
// "wdl" figures of the same line agree. Mate scores are not normalised.
TEST(WdlModel, PrintedScoresAreNormalisedByIt) {
    for (const int material : {4, 15, 40, 60, 78}) {
        int even = 0;  // the least score that wins half the games
        while (wdl_probabilities(even, material, ENGINE_WDL_MODEL).win < 0.5) ++even;
        // Within a unit: `even` is a whole number, the model's point is not.
        EXPECT_NEAR(normalised_score(static_cast<int16_t>(even), material), 100, 1) << material;
        EXPECT_NEAR(normalised_score(static_cast<int16_t>(-even), material), -100, 1) << material;
        EXPECT_NEAR(normalised_score(static_cast<int16_t>(2 * even), material), 200, 1) << material;
        EXPECT_EQ(normalised_score(0, material), 0) << material;
        // The internal score is larger than the printed one: a pawn is worth
        // more than 100 of the network's units at every material.
        EXPECT_GT(even, 100) << material;
    }
    EXPECT_EQ(normalised_score(1000, 90), normalised_score(1000, WDL_MAX_MATERIAL));
    EXPECT_EQ(normalised_score(1000, -3), normalised_score(1000, WDL_MIN_MATERIAL));
}

}  // namespace
}  // namespace tarvix
