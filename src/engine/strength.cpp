#include "engine/strength.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvix {

namespace {

// The calibration's anchors, weakest first: between two anchors the node
// count grows geometrically and the spread shrinks linearly with the Elo.
// Fitted by matches at 10+0.1 (docs/strength-limit.md).
struct Anchor {
    int elo;
    double nodes;
    double spread;
};
constexpr std::array<Anchor, 4> ANCHORS = {{
    {1350, 2300, 49},
    {1700, 8000, 28},
    {2000, 100000, 7},
    {2300, 3000000, 2},
}};
// UCI_Elo's range is the calibrated one: the option offers no figure the
// anchors do not cover, and strength_settings clamps to them.
static_assert(ANCHORS.front().elo == MIN_LIMITED_ELO && ANCHORS.back().elo == MAX_LIMITED_ELO);

}  // namespace

StrengthSettings strength_settings(int elo) {
    elo = std::clamp(elo, ANCHORS.front().elo, ANCHORS.back().elo);
    std::size_t i = 0;
    while (i + 2 < ANCHORS.size() && elo > ANCHORS[i + 1].elo) ++i;
    const Anchor& lo = ANCHORS[i];
    const Anchor& hi = ANCHORS[i + 1];
    const double t = static_cast<double>(elo - lo.elo) / (hi.elo - lo.elo);
    const double nodes = lo.nodes * std::pow(hi.nodes / lo.nodes, t);
    return {static_cast<uint64_t>(std::llround(nodes)), lo.spread + (hi.spread - lo.spread) * t};
}

}  // namespace tarvix
