// SplitMix64: one well-mixed 64-bit number from any other, for seeds that
// must differ even when the numbers they come from are close (1, 2, 3...).
#pragma once

#include <cstdint>

namespace tarvix {

constexpr uint64_t splitmix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace tarvix
