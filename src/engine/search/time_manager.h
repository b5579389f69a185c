// The time manager: how long a search may run, from the go limits and the
// side's clock, and the rules that stop it between iterations and inside.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "chess/bitboard.h"
#include "engine/search/limits.h"

namespace tarvix {

using Duration = std::chrono::nanoseconds;

// Milliseconds as a duration, saturating at the longest one representable
// (some 292 years), so that a huge or negative-turned-unsigned time means
// "no limit" instead of wrapping round to a short one.
Duration saturating_ms(uint64_t ms);

// A 32-bit float as unsigned milliseconds: truncated toward zero, negative
// and not-a-number give 0, too large gives the maximum.
uint64_t float_to_ms(float v);

// The stop conditions a worker derives from the clock. The soft limit is
// tested between iterations (scaled by the effort the best move needed), the
// hard limit inside the search.
struct TimeBudget {
    std::optional<Duration> soft_limit;
    std::optional<Duration> hard_limit;
    bool time_managed = false;  // the budget came from the side's clock
};

// The time every move costs outside the search (process switch, pipes, the
// GUI's or manager's own work), by default: the "Move Overhead" option.
constexpr uint32_t DEFAULT_MOVE_OVERHEAD_MS = 30;

// Every worker of a search computes the same budget from the same limits. A
// movetime stops at itself minus the move overhead; one that the overhead
// eats whole has a soft limit of zero and no hard limit: the search answers
// after its first iteration.
// The hard limit never exceeds half of what the clock holds beyond the move
// overhead, so a low clock is never spent faster than it comes back.
TimeBudget time_budget(const Limits& limits, Color side_to_move,
                       uint32_t move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS);

// What a worker's iterations so far say about how settled its search is.
struct SearchProgress {
    uint64_t best_move_nodes;  // the best move's nodes over the whole search
    uint64_t nodes;            // all the worker's nodes over the whole search
    int stable_iterations;     // iterations in a row that kept the best move
    int score_drop;            // the last iteration's score below the one before (negative: it rose)
};

// The between-iteration factor on the soft limit: more time for a best move
// that took few of the nodes, one that has just changed, or a falling score;
// less for a settled one.
float next_time_scale(const SearchProgress& progress);

// Soft and hard rules between iterations.
bool soft_limit_reached(const std::optional<Duration>& soft_limit, float time_scale, Duration elapsed);
bool hard_limit_near(const std::optional<Duration>& hard_limit, Duration elapsed);

}  // namespace tarvix
