// The network's output layer: the rectified hidden sums of the side to move
// and of the other side, each times its output weight, summed. Two paths, a
// plain loop and the vector one of simd.h (multiplying neighbouring pairs of
// 16-bit lanes into 32-bit sums); both sum modulo 2^32, so they agree to the
// bit, and the vector path serves the engine wherever the build has one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/eval/nnue/format.h"
#include "engine/eval/nnue/simd.h"

namespace tarvix::nnue {

namespace portable {

inline int32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* own_weights,
                          const int16_t* other_weights) {
    int64_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        sum += int64_t{std::max<int16_t>(own[i], 0)} * own_weights[i];
        sum += int64_t{std::max<int16_t>(other[i], 0)} * other_weights[i];
    }
    return static_cast<int32_t>(sum);  // modulo 2^32, as the vector lanes wrap
}

}  // namespace portable

#ifdef TARVIX_NNUE_VECTOR
namespace vector {

// All rows are 64-byte aligned.
inline int32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* own_weights,
                          const int16_t* other_weights) {
    simd::Vec sum = simd::zero32();
    for (int i = 0; i < NNUE_HIDDEN; i += simd::LANES) {
        sum = simd::madd_add32(sum, simd::relu16(simd::load(own + i)), simd::load(own_weights + i));
        sum = simd::madd_add32(sum, simd::relu16(simd::load(other + i)), simd::load(other_weights + i));
    }
    return simd::sum32(sum);
}

}  // namespace vector
#endif

// The path the engine uses.
inline int32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* own_weights,
                          const int16_t* other_weights) {
#ifdef TARVIX_NNUE_VECTOR
    return vector::output_sum(own, other, own_weights, other_weights);
#else
    return portable::output_sum(own, other, own_weights, other_weights);
#endif
}

}  // namespace tarvix::nnue
