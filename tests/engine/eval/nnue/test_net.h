// Network files made up for tests: int16 value k of the weight part and the
// output biases computed by the caller, behind this build's header, sealed;
// and the hidden sums of a board worked out by hand, the reference of the
// accumulator.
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
using nnue::other_output_value;
using nnue::own_output_value;

// This build's header, field by field (the checksum, bytes 20-23, zero):
// magic, version 3, feature set 1, the hidden width, the activation, the
// input scale 255, the output scale, the king buckets, the mirror, the
// output buckets, the bucket map.
inline std::array<uint8_t, 64> expected_header() {
    const auto h = static_cast<uint32_t>(NNUE_HIDDEN);
    const auto a = static_cast<uint16_t>(nnue::ACTIVATION);
    const auto o = static_cast<uint16_t>(nnue::OUTPUT_SCALE);
    std::array<uint8_t, 64> header = {'T',
                                      'R',
                                      'V',
                                      'X',
                                      3,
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
                                      static_cast<uint8_t>(nnue::KING_BUCKETS),
                                      nnue::MIRRORED ? uint8_t{1} : uint8_t{0},
                                      0,
                                      0,
                                      0,
                                      0,
                                      static_cast<uint8_t>(nnue::OUTPUT_BUCKETS)};
    if (nnue::MIRRORED)
        for (int i = 0; i < 32; ++i) header[32 + i] = nnue::KING_BUCKET_MAP[i];
    return header;
}

// Every output bias is `output_bias`.
template <class F>
std::vector<uint8_t> make_net_file(F value_of, int32_t output_bias = 0) {
    std::vector<uint8_t> out = nnue::blank_file();
    for (std::size_t k = 0; k < INT16_VALUE_COUNT; ++k)
        nnue::set_value(out, k, static_cast<int16_t>(value_of(k)));
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) nnue::set_output_bias(out, b, output_bias);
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

// Adds (or takes away) the row of piece p on square s to each perspective's
// sums, one int16 operation per element, wrapping, with the feature each
// perspective's king (on the board `kings` names) gives it.
inline void apply_by_hand(Accumulation& sums, const PerspectiveNet& net, const Square (&kings)[2], Piece p,
                          Square s, bool add) {
    for (int side = 0; side < 2; ++side) {
        const int f = nnue::feature_index(static_cast<Color>(side), kings[side], p, s);
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            const int w = net.feature_weights[f][j];
            sums.rows[side][j] = static_cast<int16_t>(add ? sums.rows[side][j] + w : sums.rows[side][j] - w);
        }
    }
}

// The sums of a board from nothing: the biases plus the row of every piece.
inline Accumulation sums_by_hand(const PerspectiveNet& net, const Position& pos) {
    Accumulation sums;
    for (auto& row : sums.rows) std::memcpy(row, net.feature_bias, sizeof row);
    const Square kings[2] = {pos.king_square(White), pos.king_square(Black)};
    for (Square s = 0; s < 64; ++s)
        if (!pos.mailbox[s].is_none()) apply_by_hand(sums, net, kings, pos.mailbox[s], s, true);
    return sums;
}

}  // namespace tarvix::test
