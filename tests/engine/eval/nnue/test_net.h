// Network files made up for tests: int16 value k of the weight part and the
// output bias computed by the caller, behind this build's header, sealed.
#pragma once

#include <array>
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

// The first 20 bytes of this build's header, field by field (the checksum
// comes after them): magic, version 2, feature set 1, the hidden width, the
// activation, the input scale 255, the output scale.
inline std::array<uint8_t, 20> expected_header_start() {
    const auto h = static_cast<uint32_t>(NNUE_HIDDEN);
    const auto a = static_cast<uint16_t>(nnue::ACTIVATION);
    const auto o = static_cast<uint16_t>(nnue::OUTPUT_SCALE);
    return {'T',
            'R',
            'V',
            'X',
            2,
            0,
            1,
            0,
            static_cast<uint8_t>(h),
            static_cast<uint8_t>(h >> 8),
            static_cast<uint8_t>(h >> 16),
            static_cast<uint8_t>(h >> 24),
            static_cast<uint8_t>(a),
            static_cast<uint8_t>(a >> 8),
            255,
            0,
            static_cast<uint8_t>(o),
            static_cast<uint8_t>(o >> 8),
            0,
            0};
}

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
