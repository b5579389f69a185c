#include "engine/search/held_back.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/search/splitmix.h"

namespace tarvix {

std::size_t choose_line(std::span<const int32_t> scores, double spread, uint64_t seed) {
    if (scores.size() <= 1 || spread <= 0) return 0;
    std::vector<double> weights;
    weights.reserve(scores.size());
    double total = 0;
    for (const int32_t s : scores) {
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
