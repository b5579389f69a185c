#include "engine/strength.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/search/splitmix.h"

namespace tarvix {

namespace {

// The calibration's anchors, weakest first: between two anchors the lines
// and the spread shrink linearly and the node count grows geometrically with
// the Elo. Fitted by matches at 10+0.1 (docs/strength-limit.md): those up to
// 2300 by matches, those above from the design, to be fitted. Up to 2300 the
// search looks at four lines, and there the clock, not the nodes, ends most
// searches at 10+0.1; above it the lines go to two and then to one and the
// spread to nothing, which is what the full search pays for them (some 120
// Elo for four lines), and the node budget grows into none at the top.
struct Anchor {
    int elo;
    double lines;
    double nodes;
    double spread;
};
// A budget no game's clock reaches (hours a move): at the top anchor it is
// none at all, and below it the budget grows towards it.
constexpr double UNBOUNDED_NODES = 1e10;
constexpr std::array<Anchor, 6> ANCHORS = {{
    {1350, 4, 2300, 49},
    {1700, 4, 8000, 28},
    {2000, 4, 100000, 7},
    {2300, 4, 3000000, 2},
    {2450, 2, 20000000, 1},
    {2600, 1, UNBOUNDED_NODES, 0},
}};
// UCI_Elo's range is the calibrated one: the option offers no figure the
// anchors do not cover, and strength_settings clamps to them. Its top is the
// full search.
static_assert(ANCHORS.front().elo == MIN_LIMITED_ELO && ANCHORS.back().elo == MAX_LIMITED_ELO);
static_assert(ANCHORS.back().lines == 1 && ANCHORS.back().nodes == UNBOUNDED_NODES &&
              ANCHORS.back().spread == 0);

StrengthSettings settings_of(const Anchor& a) {
    return {a.lines,
            a.nodes < UNBOUNDED_NODES ? std::optional<uint64_t>(std::llround(a.nodes)) : std::nullopt,
            a.spread};
}

}  // namespace

StrengthSettings strength_settings(int elo) {
    elo = std::clamp(elo, ANCHORS.front().elo, ANCHORS.back().elo);
    std::size_t i = 0;
    while (i + 2 < ANCHORS.size() && elo > ANCHORS[i + 1].elo) ++i;
    const Anchor& lo = ANCHORS[i];
    const Anchor& hi = ANCHORS[i + 1];
    if (elo == hi.elo) return settings_of(hi);
    const double t = static_cast<double>(elo - lo.elo) / (hi.elo - lo.elo);
    return settings_of({elo, lo.lines + (hi.lines - lo.lines) * t,
                        lo.nodes * std::pow(hi.nodes / lo.nodes, t),
                        lo.spread + (hi.spread - lo.spread) * t});
}

HeldBack held_back_search(const StrengthSettings& settings, uint64_t seed) {
    const double whole = std::floor(settings.lines);
    // A uniform number in [0, 1) from the top 53 bits, of a mix of the seed
    // that the draw among the lines does not use.
    const double draw = static_cast<double>(splitmix64(~seed) >> 11) * 0x1.0p-53;
    const double lines = std::max(1.0, whole + (draw < settings.lines - whole ? 1 : 0));
    return HeldBack{static_cast<std::size_t>(lines), settings.nodes, settings.spread, seed};
}

}  // namespace tarvix
