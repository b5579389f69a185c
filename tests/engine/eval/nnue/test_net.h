// Network files made up for tests: value k of the weight part written as a
// float32 computed from k, behind this build's header.
#pragma once

#include <algorithm>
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
using nnue::FEATURE_BIAS_VALUE;
using nnue::OTHER_OUTPUT_VALUE;
using nnue::OUTPUT_BIAS_VALUE;
using nnue::OWN_OUTPUT_VALUE;
using nnue::VALUE_COUNT;

// The header's reserved bytes (after the magic, version and shape) are set to
// `reserved_fill`.
template <class F>
std::vector<uint8_t> make_net_file(F value_of, uint8_t reserved_fill = 0) {
    std::vector<uint8_t> out = nnue::blank_file();
    std::fill(out.begin() + nnue::RESERVED_AT, out.begin() + NNUE_HEADER_SIZE, reserved_fill);
    for (std::size_t k = 0; k < VALUE_COUNT; ++k) nnue::set_value(out, k, static_cast<float>(value_of(k)));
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
