// The held-back strength's settings: what an Elo stands for.
#include "engine/strength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tarvix {
namespace {

uint64_t budget(const StrengthSettings& s) { return s.nodes.value_or(std::numeric_limits<uint64_t>::max()); }

// The calibrated anchors come out as fitted, the top of the range is the full
// search (one line, no budget, no draw), a figure between two anchors lies
// between them, and figures outside the range are held to it.
TEST(StrengthTest, SettingsAtTheAnchorsAndTheBounds) {
    const struct {
        int elo;
        double lines;
        std::optional<uint64_t> nodes;
        double spread;
    } cases[] = {
        {MIN_LIMITED_ELO, 4, 2300, 49},
        {1700, 4, 8000, 28},
        {2000, 4, 100000, 7},
        {2300, 4, 3000000, 2},
        {MAX_LIMITED_ELO, 1, std::nullopt, 0},
        {0, 4, 2300, 49},
        {-5000, 4, 2300, 49},
        {MAX_LIMITED_ELO + 1, 1, std::nullopt, 0},
        {99999, 1, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const StrengthSettings s = strength_settings(c.elo);
        EXPECT_EQ(s.lines, c.lines) << c.elo;
        EXPECT_EQ(s.nodes, c.nodes) << c.elo;
        EXPECT_EQ(s.spread, c.spread) << c.elo;
    }
    // Geometric in the nodes, linear in the spread, between 2000 and 2300.
    const StrengthSettings mid = strength_settings(2150);
    EXPECT_NEAR(static_cast<double>(*mid.nodes), std::sqrt(100000.0 * 3000000.0), 1);
    EXPECT_DOUBLE_EQ(mid.spread, 4.5);
}

// Every step up the range plays no weaker in any respect: no more lines, no
// fewer nodes, no wider spread; below the top there is a budget and a draw.
TEST(StrengthTest, SettingsGrowStrongerWithTheElo) {
    StrengthSettings previous = strength_settings(MIN_LIMITED_ELO);
    for (int elo = MIN_LIMITED_ELO + 1; elo <= MAX_LIMITED_ELO; ++elo) {
        const StrengthSettings s = strength_settings(elo);
        EXPECT_LE(s.lines, previous.lines) << elo;
        EXPECT_GE(s.lines, 1) << elo;
        EXPECT_GE(budget(s), budget(previous)) << elo;
        EXPECT_LE(s.spread, previous.spread) << elo;
        if (elo < MAX_LIMITED_ELO) {
            EXPECT_TRUE(s.nodes.has_value()) << elo;
            EXPECT_GT(s.spread, 0) << elo;
        }
        previous = s;
    }
}

// A search takes the whole number of lines of its settings, or between two
// the one above with the chance of the fraction, each drawn with its seed;
// the settings' budget and spread pass on as they are.
TEST(StrengthTest, EachSearchDrawsItsWholeLines) {
    const struct {
        double lines;
        std::size_t fewer;  // the lines of most searches
        double more;        // the share of searches with one line more
    } cases[] = {{4, 4, 0}, {1, 1, 0}, {3.25, 3, 0.25}, {1.5, 1, 0.5}, {2.9, 2, 0.9}};
    for (const auto& c : cases) {
        const StrengthSettings settings{c.lines, 123456, 3.5};
        int more = 0;
        constexpr int SEARCHES = 4000;
        for (uint64_t seed = 0; seed < SEARCHES; ++seed) {
            const HeldBack h = held_back_search(settings, seed);
            ASSERT_TRUE(h.lines == c.fewer || h.lines == c.fewer + 1) << c.lines << " " << h.lines;
            more += h.lines == c.fewer + 1;
            EXPECT_EQ(h.nodes, settings.nodes);
            EXPECT_EQ(h.spread, settings.spread);
            EXPECT_EQ(h.seed, seed);
        }
        EXPECT_NEAR(static_cast<double>(more) / SEARCHES, c.more, 0.03) << c.lines;
    }
    const HeldBack top = held_back_search(strength_settings(MAX_LIMITED_ELO), 42);
    EXPECT_EQ(top.lines, 1u);
    EXPECT_EQ(top.nodes, std::nullopt);
    EXPECT_EQ(top.spread, 0);
}

}  // namespace
}  // namespace tarvix
