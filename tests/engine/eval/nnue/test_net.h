// Network files made up for tests: value k of the weight part written as a
// float32 computed from k, behind a 32-byte header.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/eval/nnue.h"

namespace tarvix::test {

// Index of the first value of each block of the weight part.
constexpr std::size_t FEATURE_BIAS_VALUE = std::size_t{NNUE_INPUTS} * NNUE_HIDDEN;
constexpr std::size_t OWN_OUTPUT_VALUE = FEATURE_BIAS_VALUE + NNUE_HIDDEN;
constexpr std::size_t OTHER_OUTPUT_VALUE = OWN_OUTPUT_VALUE + NNUE_HIDDEN;
constexpr std::size_t OUTPUT_BIAS_VALUE = OTHER_OUTPUT_VALUE + NNUE_HIDDEN;
constexpr std::size_t VALUE_COUNT = OUTPUT_BIAS_VALUE + 1;

template <class F>
std::vector<uint8_t> make_net_file(F value_of, uint8_t header_fill = 0) {
    std::vector<uint8_t> out(NNUE_HEADER_SIZE, header_fill);
    for (std::size_t k = 0; k < VALUE_COUNT; ++k) {
        const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value_of(k)));
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// Weights of very different magnitudes and both signs, so that the order of
// float additions shows in the low bits of the sums.
inline std::vector<uint8_t> random_net_file(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-12, 3);
    return make_net_file([&](std::size_t) { return std::ldexp(unit(rng), exponent(rng)); });
}

inline std::unique_ptr<PerspectiveNet> load_or_die(const std::vector<uint8_t>& file) {
    auto r = PerspectiveNet::load_from(file);
    if (!r.ok()) std::abort();
    return std::move(r.value());
}

inline bool same_bits(const float (&a)[2][NNUE_HIDDEN], const float (&b)[2][NNUE_HIDDEN]) {
    return std::memcmp(a, b, sizeof a) == 0;
}

}  // namespace tarvix::test
