// The hidden sums of one perspective after a move, in one pass: the parent
// ply's sums minus the rows of the features the move took away plus the rows
// of those it put down (a quiet move is one of each, a capture two and one,
// castling two and two). Two paths, a plain loop and the vector one of
// simd.h; both add and subtract modulo 2^16, so they agree to the bit
// whatever the order of the rows, and the vector path serves the engine
// wherever the build has one.
#pragma once

#include <cstdint>

#include "engine/eval/nnue/format.h"
#include "engine/eval/nnue/simd.h"

namespace tarvix::nnue {

namespace portable {

template <int Subs, int Adds>
inline void apply_changes(int16_t* out, const int16_t* in, const int16_t* const* sub,
                          const int16_t* const* add) {
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        int v = in[j];
        for (int k = 0; k < Subs; ++k) v -= sub[k][j];
        for (int k = 0; k < Adds; ++k) v += add[k][j];
        out[j] = static_cast<int16_t>(v);  // modulo 2^16, as the vector lanes wrap
    }
}

}  // namespace portable

#ifdef TARVIX_NNUE_VECTOR
namespace vector {

static_assert(NNUE_HIDDEN % simd::LANES == 0);

// All rows are 64-byte aligned.
template <int Subs, int Adds>
inline void apply_changes(int16_t* out, const int16_t* in, const int16_t* const* sub,
                          const int16_t* const* add) {
    for (int j = 0; j < NNUE_HIDDEN; j += simd::LANES) {
        simd::Vec v = simd::load(in + j);
        for (int k = 0; k < Subs; ++k) v = simd::sub16(v, simd::load(sub[k] + j));
        for (int k = 0; k < Adds; ++k) v = simd::add16(v, simd::load(add[k] + j));
        simd::store(out + j, v);
    }
}

}  // namespace vector
#endif

// The path the accumulator uses.
template <int Subs, int Adds>
inline void apply_changes(int16_t* out, const int16_t* in, const int16_t* const* sub,
                          const int16_t* const* add) {
#ifdef TARVIX_NNUE_VECTOR
    vector::apply_changes<Subs, Adds>(out, in, sub, add);
#else
    portable::apply_changes<Subs, Adds>(out, in, sub, add);
#endif
}

}  // namespace tarvix::nnue
