// Network files made up for tests: int16 value k of the weight part and the
// output bias computed by the caller, behind this build's header, sealed.
#pragma once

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
using nnue::INT16_VALUE_COUNT;
using nnue::OTHER_OUTPUT_VALUE;
using nnue::OWN_OUTPUT_VALUE;

template <class F>
std::vector<uint8_t> make_net_file(F value_of, int32_t output_bias = 0) {
    std::vector<uint8_t> out = nnue::blank_file();
    for (std::size_t k = 0; k < INT16_VALUE_COUNT; ++k)
        nnue::set_value(out, k, static_cast<int16_t>(value_of(k)));
    nnue::set_output_bias(out, output_bias);
    nnue::seal(out);
    return out;
}

// Weights over the whole int16 range, so that the hidden sums wrap and the
// products reach the largest that the output layer meets: wherever two paths
// could part (a lane that saturates instead of wrapping, a product that
// overflows), they do here.
inline std::vector<uint8_t> random_net_file(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(-32768, 32767);
    return make_net_file([&](std::size_t) { return any(rng); }, any(rng) * 65536);
}

inline std::unique_ptr<PerspectiveNet> load_or_die(const std::vector<uint8_t>& file) {
    auto r = PerspectiveNet::load_from(file);
    if (!r.ok()) std::abort();
    return std::move(r.value());
}

inline bool same_sums(const Accumulation& a, const Accumulation& b) {
    return std::memcmp(a.rows, b.rows, sizeof a.rows) == 0;
}

}  // namespace tarvix::test
