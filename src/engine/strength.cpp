#include "engine/strength.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/splitmix.h"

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

std::size_t choose_line(std::span<const int16_t> scores, double spread, uint64_t seed) {
    if (scores.size() <= 1) return 0;
    std::vector<double> weights;
    weights.reserve(scores.size());
    double total = 0;
    for (const int16_t s : scores) {
        // A mate against a line that avoids it is thousands of points: its
        // weight is nothing, as it should be.
        const double behind = std::max(0, scores[0] - s);
        weights.push_back(std::exp(-behind / spread));
        total += weights.back();
    }
    // A uniform number in [0, total) from the seed's top 53 bits.
    double draw = static_cast<double>(splitmix64(seed) >> 11) * 0x1.0p-53 * total;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (draw < weights[i]) return i;
        draw -= weights[i];
    }
    return 0;
}

}  // namespace tarvix
