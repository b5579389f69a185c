// The held-back strength's settings: what an Elo stands for.
#include "engine/strength.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarvix {
namespace {

// Weaker settings search fewer nodes and choose more freely, all the way
// from the least Elo to the most; values outside the range are held to it.
TEST(StrengthTest, SettingsGrowStrongerWithTheElo) {
    StrengthSettings previous = strength_settings(MIN_LIMITED_ELO);
    EXPECT_GT(previous.nodes, 0u);
    for (int elo = MIN_LIMITED_ELO + 10; elo <= MAX_LIMITED_ELO; elo += 10) {
        const StrengthSettings s = strength_settings(elo);
        EXPECT_GE(s.nodes, previous.nodes) << elo;
        EXPECT_LE(s.spread, previous.spread) << elo;
        EXPECT_GT(s.spread, 0) << elo;
        previous = s;
    }
    EXPECT_EQ(strength_settings(0).nodes, strength_settings(MIN_LIMITED_ELO).nodes);
    EXPECT_EQ(strength_settings(99999).nodes, strength_settings(MAX_LIMITED_ELO).nodes);
}

}  // namespace
}  // namespace tarvix
