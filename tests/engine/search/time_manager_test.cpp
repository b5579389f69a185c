// The time budget: the clock formulas, their edge cases, and the caps that
// keep a move from overrunning a nearly empty clock or its movetime.
#include "engine/search/time_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace tarvix {
namespace {

using std::chrono::milliseconds;

constexpr int64_t NONE = -1;

struct BudgetCase {
    const char* name;
    Limits limits;
    Color side;
    int64_t soft_ms;  // NONE: no limit
    int64_t hard_ms;
    bool managed;
    uint32_t overhead = DEFAULT_MOVE_OVERHEAD_MS;
};

Limits clock(std::optional<int32_t> wtime, std::optional<int32_t> btime, std::optional<uint32_t> winc = {},
             std::optional<uint32_t> binc = {}, std::optional<uint32_t> movestogo = {}) {
    Limits l;
    l.wtime = wtime;
    l.btime = btime;
    l.winc = winc;
    l.binc = binc;
    l.movestogo = movestogo;
    return l;
}

Limits movetime(int32_t ms) {
    Limits l;
    l.movetime = ms;
    return l;
}

Limits infinite_with_clock() {
    Limits l = clock(60000, 60000);
    l.infinite = true;
    return l;
}

int64_t ms_of(const std::optional<Duration>& d) {
    return d ? std::chrono::duration_cast<milliseconds>(*d).count() : NONE;
}

TEST(TimeBudget, Formulas) {
    const BudgetCase cases[] = {
        {"increment, no moves to go", clock(60000, {}, 1000), White, 2625, 10500, true},
        {"moves to go, no increment", clock(60000, {}, {}, {}, 20), White, 2100, 8400, true},
        {"black uses its own clock", clock(1000, 60000, {}, 1000), Black, 2625, 10500, true},
        {"the other side's clock alone is no budget", clock(60000, {}), Black, NONE, NONE, false},
        {"no limits at all", Limits{}, White, NONE, NONE, false},
        {"infinite wins over the clock", infinite_with_clock(), White, NONE, NONE, false},
        // movetime: back within the time asked for, overhead included; when
        // the overhead takes it all, after the first iteration (no hard
        // limit cuts that one, the soft one ends the search after it).
        {"movetime", movetime(1000), White, 970, 970, false},
        {"movetime, no overhead", movetime(1000), White, 1000, 1000, false, 0},
        {"movetime just above the overhead", movetime(31), White, 1, 1, false},
        {"movetime at the overhead", movetime(30), White, 0, NONE, false},
        {"movetime below the overhead", movetime(20), White, 0, NONE, false},
        {"movetime 1", movetime(1), White, 0, NONE, false},
        {"movetime 0", movetime(0), White, 0, NONE, false},
        {"movetime 0, no overhead", movetime(0), White, 0, NONE, false, 0},
        {"movetime 1, no overhead", movetime(1), White, 1, 1, false, 0},
        // "movestogo 0" counts as no count: read as one it would spend the
        // whole clock on this move.
        {"moves to go 0: none", clock(10000, {}, {}, {}, 0), White, 250, 1000, true},
        {"no moves to go", clock(10000, {}), White, 250, 1000, true},
        {"moves to go 0 and no time", clock(0, {}, {}, {}, 0), White, 0, 0, true},
        {"short clock, no increment: a few ms", clock(60, {}), White, 1, 4, true},
        {"negative clock", clock(-1000, {}), White, 0, 0, true},
        // The hard limit is at most half of the clock beyond the overhead, so
        // a low clock is never spent faster than the increment refills it.
        {"low clock, increment", clock(236, 5000, 100, 100), White, 118, 103, true},
        {"10+0.1 at the start: the half does not bind", clock(10000, 10000, 100, 100), White, 362, 1448,
         true},
        {"15 ms left, big increment", clock(15, 60000, 1000, 1000), White, 1125, 0, true},
        {"the overhead alone left", clock(30, {}, 1000), White, 1125, 0, true},
        {"hard limit within the clock", clock(100, {}, 100000), White, 112502, 35, true},
        {"hard limit within the clock, no overhead", clock(100, {}, 100000), White, 112502, 50, true, 0},
        {"a large overhead", clock(60000, {}, 1000), White, 2625, 0, true, 5000 * 13},
        // 64-bit intermediates: no overflow with the largest values.
        {"largest clock and increment", clock(INT32_MAX, {}, UINT32_MAX), White, 4885525504, 1073741808,
         true},
        {"smallest clock", clock(INT32_MIN, {}, UINT32_MAX), White, 4778151424, 0, true},
    };
    for (const BudgetCase& c : cases) {
        const TimeBudget b = time_budget(c.limits, c.side, c.overhead);
        EXPECT_EQ(ms_of(b.soft_limit), c.soft_ms) << c.name;
        EXPECT_EQ(ms_of(b.hard_limit), c.hard_ms) << c.name;
        EXPECT_EQ(b.time_managed, c.managed) << c.name;
    }
}

TEST(TimeBudget, NegativeMovetimeMeansNoLimit) {
    const TimeBudget b = time_budget(movetime(-1), White);
    ASSERT_TRUE(b.hard_limit.has_value());
    EXPECT_EQ(*b.hard_limit, Duration::max());
    EXPECT_EQ(*b.soft_limit, Duration::max());
    // Saturated, never wrapped to a short time.
    EXPECT_FALSE(hard_limit_near(b.hard_limit, std::chrono::hours(24 * 365)));
}

TEST(TimeBudget, SaturatingConversions) {
    EXPECT_EQ(saturating_ms(5), milliseconds(5));
    EXPECT_EQ(saturating_ms(UINT64_MAX), Duration::max());
    EXPECT_EQ(float_to_ms(1642.9f), 1642u);
    EXPECT_EQ(float_to_ms(-3.0f), 0u);
    EXPECT_EQ(float_to_ms(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(float_to_ms(std::numeric_limits<float>::infinity()), UINT64_MAX);
}

TEST(TimeBudget, TimeScaleAndIterationRules) {
    // A settled search stops early, an unsettled one goes on; each sign of
    // unrest alone stretches the time, and the scale stays within bounds.
    const SearchProgress settled{90, 100, 6, -20};
    const SearchProgress unsettled{20, 100, 0, 100};
    EXPECT_LT(next_time_scale(settled), 0.8f);
    EXPECT_GT(next_time_scale(unsettled), 2.0f);
    const SearchProgress middle{60, 100, 2, 0};
    const struct {
        const char* name;
        SearchProgress more;
    } stretching[] = {
        {"the best move took fewer of the nodes", {30, 100, 2, 0}},
        {"the best move has just changed", {60, 100, 0, 0}},
        {"the score fell", {60, 100, 2, 60}},
    };
    for (const auto& c : stretching) EXPECT_GT(next_time_scale(c.more), next_time_scale(middle)) << c.name;
    for (const SearchProgress& p : {SearchProgress{0, 100, 0, 30000}, SearchProgress{100, 100, 60, -30000},
                                    SearchProgress{0, 0, 0, 0}}) {
        EXPECT_GE(next_time_scale(p), 0.25f);
        EXPECT_LE(next_time_scale(p), 4.0f);
    }

    const std::optional<Duration> second = milliseconds(1000);
    EXPECT_FALSE(soft_limit_reached(second, 1.0f, milliseconds(999)));
    EXPECT_TRUE(soft_limit_reached(second, 1.0f, milliseconds(1000)));
    EXPECT_TRUE(soft_limit_reached(second, 0.5f, milliseconds(500)));
    EXPECT_FALSE(soft_limit_reached(std::nullopt, 1.0f, std::chrono::hours(1)));
    EXPECT_FALSE(hard_limit_near(second, milliseconds(799)));
    EXPECT_TRUE(hard_limit_near(second, milliseconds(800)));
}

}  // namespace
}  // namespace tarvix
