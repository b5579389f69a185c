#include "engine/search/time_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/search/params.h"

namespace tarvix {

Duration saturating_ms(uint64_t ms) {
    constexpr uint64_t max_ms = static_cast<uint64_t>(std::numeric_limits<Duration::rep>::max()) / 1000000;
    if (ms > max_ms) return Duration::max();
    return Duration(static_cast<Duration::rep>(ms * 1000000));
}

uint64_t float_to_ms(float v) {
    if (std::isnan(v) || v <= 0.0f) return 0;
    // 2^64 is exactly representable as a float; anything at or above it saturates.
    if (v >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

namespace {

// min(a, b) where a not-a-number a gives b.
float min_or_second(float a, float b) { return std::isnan(a) ? b : std::min(a, b); }

float seconds_f32(Duration d) { return static_cast<float>(static_cast<double>(d.count()) / 1e9); }

}  // namespace

TimeBudget time_budget(const Limits& limits, Color side_to_move, uint32_t move_overhead_ms) {
    TimeBudget budget;
    if (limits.infinite) return budget;

    if (limits.movetime) {
        // A negative time, sign-extended and read as unsigned, is enormous:
        // in effect no limit.
        uint64_t ms = static_cast<uint64_t>(static_cast<int64_t>(*limits.movetime));
        if (*limits.movetime >= 0) {
            // The overhead eats the whole time: the search still owes a
            // searched move, so it answers once its first iteration is over
            // (a millisecond or so), as fast as a searched move can come.
            if (ms <= move_overhead_ms) {
                budget.soft_limit = Duration::zero();
                return budget;
            }
            // The move must be back within the time asked for.
            ms -= move_overhead_ms;
        }
        budget.soft_limit = budget.hard_limit = saturating_ms(ms);
        return budget;
    }

    const std::optional<int32_t> clock = side_to_move == White ? limits.wtime : limits.btime;
    if (!clock) return budget;

    const int64_t time_left = *clock;
    const int64_t inc = (side_to_move == White ? limits.winc : limits.binc).value_or(0);
    const SearchParams& p = SEARCH_PARAMS;
    // What the rest of the game may spend: the clock and the increments of
    // the moves to come, a count of them in the parameter table when the
    // control names none. The share of it a move takes sets how the clock
    // is spread over the game: too much and it drains by the middlegame,
    // too little and it is left unspent at the end (both measured at
    // 10+0.1). 64-bit, so that no clock and increment can overflow.
    // "movestogo 0" names no move to come: it counts as no count, as the
    // strongest engines read it (as a count it would spend the clock on
    // this move).
    const std::optional<uint32_t> movestogo =
        limits.movestogo && *limits.movestogo > 0 ? limits.movestogo : std::nullopt;
    const int64_t moves = movestogo ? std::min<int64_t>(*movestogo, p.time_movestogo_max) : p.time_increments;
    int64_t total = time_left + moves * inc;
    if (total < time_left) total = time_left;
    const float total_f = static_cast<float>(total);

    // The soft limit is a share of it, stretched or shrunk between iterations
    // by how settled the search is (next_time_scale); the hard limit a few
    // times the soft one.
    float soft;
    if (movestogo) {
        soft = min_or_second(
            static_cast<float>(p.time_movestogo_percent) / 100.0f / static_cast<float>(*movestogo) * total_f,
            static_cast<float>(p.time_max_percent) / 100.0f * total_f);
    } else {
        soft = min_or_second(static_cast<float>(p.time_base_permille) / 1000.0f * total_f,
                             static_cast<float>(p.time_soft_max_percent) / 100.0f * total_f);
    }
    const uint64_t soft_ms = float_to_ms(soft);
    const uint64_t cap_ms = float_to_ms(static_cast<float>(p.time_max_percent) / 100.0f * total_f);
    uint64_t hard_ms = std::min(
        cap_ms, float_to_ms(static_cast<float>(soft_ms) * static_cast<float>(p.time_hard_percent) / 100.0f));
    // Never more than half of what the clock holds beyond the overhead: on a
    // low clock each move then leaves at least as much as it took, and a
    // hiccup of the host or the manager does not cost the game.
    const int64_t spare_ms = time_left - static_cast<int64_t>(move_overhead_ms);
    hard_ms = std::min(hard_ms, spare_ms > 0 ? static_cast<uint64_t>(spare_ms / 2) : uint64_t{0});

    budget.soft_limit = saturating_ms(soft_ms);
    budget.hard_limit = saturating_ms(hard_ms);
    budget.time_managed = true;
    return budget;
}

float next_time_scale(const SearchProgress& progress) {
    const SearchParams& p = SEARCH_PARAMS;
    // The share of the whole search's nodes the best move took: a move that
    // needed most of them is settled, one that needed few may still change.
    const float f = progress.nodes
                        ? static_cast<float>(progress.best_move_nodes) / static_cast<float>(progress.nodes)
                        : 1.0f;
    const float node_factor =
        (static_cast<float>(p.time_node_base) / 100.0f - f) * static_cast<float>(p.time_node_scale) / 100.0f;
    // A best move that has held for several iterations needs less time.
    const float stability_factor = std::max(
        static_cast<float>(p.time_stability_min) / 100.0f,
        (static_cast<float>(p.time_stability_base) -
         static_cast<float>(p.time_stability_step) * static_cast<float>(progress.stable_iterations)) /
            100.0f);
    // A score that falls calls for a longer look, one that rises for less.
    const float score_factor = std::clamp(
        1.0f + static_cast<float>(progress.score_drop) * static_cast<float>(p.time_score_scale) / 100000.0f,
        static_cast<float>(p.time_score_min) / 100.0f, static_cast<float>(p.time_score_max) / 100.0f);
    return std::clamp(node_factor * stability_factor * score_factor,
                      static_cast<float>(p.time_scale_min) / 100.0f,
                      static_cast<float>(p.time_scale_max) / 100.0f);
}

bool soft_limit_reached(const std::optional<Duration>& soft_limit, float time_scale, Duration elapsed) {
    if (!soft_limit) return false;
    const float limit = seconds_f32(*soft_limit) * time_scale;
    return seconds_f32(elapsed) >= limit;
}

bool hard_limit_near(const std::optional<Duration>& hard_limit, Duration elapsed) {
    if (!hard_limit) return false;
    const float limit =
        static_cast<float>(SEARCH_PARAMS.time_hard_near_percent) / 100.0f * seconds_f32(*hard_limit);
    return seconds_f32(elapsed) >= limit;
}

}  // namespace tarvix
