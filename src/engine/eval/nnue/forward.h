// The network's output layer: the activated hidden sums of the side to move
// and of the other side, each times its output weight, summed, for each
// activation of format.h (the engine uses ACTIVATION; the others are there
// for the tests and for the next network's shape). Two paths, a plain loop
// over nnue::output_term and the vector one of simd.h (16-bit lanes
// multiplied in neighbouring pairs into 32-bit sums); both sum modulo 2^32,
// so they agree to the bit, and the vector path serves the engine wherever
// the build has one.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/eval/nnue/format.h"
#include "engine/eval/nnue/simd.h"

namespace tarvix::nnue {

namespace portable {

template <Activation A = ACTIVATION>
inline int32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* own_weights,
                          const int16_t* other_weights) {
    int64_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        sum += output_term<A>(own[i], own_weights[i]);
        sum += output_term<A>(other[i], other_weights[i]);
    }
    return static_cast<int32_t>(sum);  // modulo 2^32, as the vector lanes wrap
}

}  // namespace portable

#ifdef TARVIX_NNUE_VECTOR
namespace vector {

// One row's terms added to `sum`. For the squared activation the product
// v * w is taken in 16 bits first (its low half, as output_term does), then
// multiplied by v in the pairwise 32-bit multiply: 16-bit multiplies only.
template <Activation A>
inline simd::Vec add_row(simd::Vec sum, simd::Vec x, simd::Vec w) {
    if constexpr (A == Activation::Relu) {
        return simd::madd_add32(sum, simd::relu16(x), w);
    } else if constexpr (A == Activation::ClippedRelu) {
        return simd::madd_add32(sum, simd::clip16(x, CLIP), w);
    } else {
        const simd::Vec v = simd::clip16(x, CLIP);
        return simd::madd_add32(sum, simd::mullo16(v, w), v);
    }
}

// All rows are 64-byte aligned.
template <Activation A = ACTIVATION>
inline int32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* own_weights,
                          const int16_t* other_weights) {
    simd::Vec sum = simd::zero32();
    for (int i = 0; i < NNUE_HIDDEN; i += simd::LANES) {
        sum = add_row<A>(sum, simd::load(own + i), simd::load(own_weights + i));
        sum = add_row<A>(sum, simd::load(other + i), simd::load(other_weights + i));
    }
    return simd::sum32(sum);
}

}  // namespace vector
#endif

// The path the engine uses.
template <Activation A = ACTIVATION>
inline int32_t output_sum(const int16_t* own, const int16_t* other, const int16_t* own_weights,
                          const int16_t* other_weights) {
#ifdef TARVIX_NNUE_VECTOR
    return vector::output_sum<A>(own, other, own_weights, other_weights);
#else
    return portable::output_sum<A>(own, other, own_weights, other_weights);
#endif
}

}  // namespace tarvix::nnue
