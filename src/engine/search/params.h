// The search's pruning and reduction margins and depths, its history weights,
// aspiration windows, time use and the table's replacement in one table, so
// that a tuning run or a new heuristic changes one place: params.def
// declares each constant once, by name, value and, for those a tuner may
// move, bounds and step. This header reads that list three times: for the
// fields of SearchParams, for the TUNABLES table (what the tuning build's
// options, its `spsa` command, the tests and the SPSA tooling read), and
// for the bounds' checks. The bench total is measured with exactly these
// values.
//
// What stays beside its code is the shape of a technique, not a margin:
// the ply a reduction or an extension moves by, the half depth of the
// singular search (se_margin counts in sixteenths of a ply), the halfway
// score of reverse futility, the aspiration window's growth by half; the
// plies back that improving compares with (the same side's last two
// moves); the extensions' bound at twice the iteration's depth (a guard on
// the tree, not a heuristic); the hard limit's half of the clock left (so a
// move leaves as much as it takes); the histories' bounds and averaging
// (history.h: their update rule's own scale); the move picker's bands
// (movepicker.cpp: each must stay above the next).
//
// A build with -DTARVIX_TUNE=ON makes the tunables of SEARCH_PARAMS writable
// and declares one UCI option per entry of TUNABLES (named as the field), so
// an SPSA run can set them by `setoption`; the default build keeps every
// one a compile-time constant and lists none.
#pragma once

#include <cstdint>

namespace tarvix {

// The late-move reductions' table is computed from the lmr_ constants
// (search.cpp), at start-up and again when a tuner changes one of them.
void init_reductions();

struct SearchParams {
#define TUNABLE(name, value, min, max, step, ...) int32_t name = value;
#define FIXED(name, value) static constexpr int32_t name = value;
#include "engine/search/params.def"
#undef TUNABLE
#undef FIXED
};

#ifdef TARVIX_TUNE
inline SearchParams SEARCH_PARAMS{};
#else
inline constexpr SearchParams SEARCH_PARAMS{};
#endif

// What is computed from a tunable, computed again when it changes.
using Refill = void (*)();

// A constant a tuner may move: its option name, where it lives, its default,
// the range and step of the moves, and the table computed from it, if any.
struct Tunable {
    const char* name;
    int32_t SearchParams::*field;
    int32_t value;
    int32_t min;
    int32_t max;
    int32_t step;
    Refill refill = nullptr;
};

namespace params_detail {
// The optional last argument of TUNABLE.
constexpr Refill refill_of() { return nullptr; }
constexpr Refill refill_of(Refill refill) { return refill; }
}  // namespace params_detail

inline constexpr Tunable TUNABLES[] = {
#define TUNABLE(name, value, min, max, step, ...) \
    {#name, &SearchParams::name, value, min, max, step, params_detail::refill_of(__VA_ARGS__)},
#define FIXED(name, value)
#include "engine/search/params.def"
#undef TUNABLE
#undef FIXED
};

// Every default within its bounds, and a step that moves it.
#define TUNABLE(name, value, min, max, step, ...) \
    static_assert((min) <= (value) && (value) <= (max) && (step) > 0, #name);
#define FIXED(name, value)
#include "engine/search/params.def"
#undef TUNABLE
#undef FIXED

// Sets the tunable `t` of `params` to `value` and computes again what is
// computed from it.
inline void set_tunable(SearchParams& params, const Tunable& t, int32_t value) {
    params.*t.field = value;
    if (t.refill) t.refill();
}

}  // namespace tarvix
