// The held-back search's draw among its lines.
#include "engine/search/held_back.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarvix {
namespace {

// Counts how often each line is drawn over many seeds.
std::vector<int> draws(std::span<const int32_t> scores, double spread) {
    std::vector<int> counts(scores.size());
    for (uint64_t seed = 0; seed < 4000; ++seed) ++counts.at(choose_line(scores, spread, seed));
    return counts;
}

TEST(HeldBack, DrawFavoursTheBetterLinesAndNeverAMatedOne) {
    // Equal lines come out about equally often.
    const std::array<int32_t, 4> equal = {20, 20, 20, 20};
    for (const int n : draws(equal, 50)) EXPECT_NEAR(n, 1000, 150);

    // Each line `spread` worse than the one before is about e times rarer.
    const std::array<int32_t, 3> falling = {100, 50, 0};
    const std::vector<int> counts = draws(falling, 50);
    EXPECT_GT(counts[0], counts[1]);
    EXPECT_GT(counts[1], counts[2]);
    EXPECT_NEAR(static_cast<double>(counts[0]) / counts[1], 2.718, 0.6);

    // A mate against ordinary scores, and ordinary scores against being mated.
    const std::array<int32_t, 3> mating = {31990, 300, 250};
    EXPECT_EQ(draws(mating, 100)[0], 4000);
    const std::array<int32_t, 2> mated = {0, -31990};
    EXPECT_EQ(draws(mated, 100)[1], 0);

    // One line, no spread (the top of the range, where MultiPV may still ask
    // for several lines), or the same seed twice.
    const std::array<int32_t, 1> one = {-5};
    EXPECT_EQ(choose_line(one, 100, 7), 0u);
    EXPECT_EQ(draws(equal, 0)[0], 4000);
    EXPECT_EQ(choose_line(equal, 50, 12345), choose_line(equal, 50, 12345));
}

}  // namespace
}  // namespace tarvix
