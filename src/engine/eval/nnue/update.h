// The hidden sums of one perspective after a move, in one pass: the parent
// ply's sums minus the rows of the features the move took away plus the rows
// of those it put down (a quiet move is one of each, a capture two and one,
// castling two and two); and a refresh from the cache, any number of rows
// taken away and put down in place. Two paths, a plain loop and the vector
// one of simd.h; both add and subtract modulo 2^16, so they agree to the bit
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

// `sums` minus the rows `sub` plus the rows `add`, in place.
inline void apply_rows(int16_t* sums, const int16_t* const* sub, int subs, const int16_t* const* add,
                       int adds) {
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        int v = sums[j];
        for (int k = 0; k < subs; ++k) v -= sub[k][j];
        for (int k = 0; k < adds; ++k) v += add[k][j];
        sums[j] = static_cast<int16_t>(v);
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

// A tile of the row held in registers while every row is added to it:
// eight vectors (of the sixteen AVX2 registers, of the 32 of AVX-512), or
// fewer when the row is shorter.
constexpr int TILE = NNUE_HIDDEN / simd::LANES % 8 == 0   ? 8
                     : NNUE_HIDDEN / simd::LANES % 4 == 0 ? 4
                     : NNUE_HIDDEN / simd::LANES % 2 == 0 ? 2
                                                          : 1;

inline void apply_rows(int16_t* sums, const int16_t* const* sub, int subs, const int16_t* const* add,
                       int adds) {
    for (int j = 0; j < NNUE_HIDDEN; j += TILE * simd::LANES) {
        simd::Vec v[TILE];
        for (int t = 0; t < TILE; ++t) v[t] = simd::load(sums + j + t * simd::LANES);
        for (int k = 0; k < subs; ++k)
            for (int t = 0; t < TILE; ++t) v[t] = simd::sub16(v[t], simd::load(sub[k] + j + t * simd::LANES));
        for (int k = 0; k < adds; ++k)
            for (int t = 0; t < TILE; ++t) v[t] = simd::add16(v[t], simd::load(add[k] + j + t * simd::LANES));
        for (int t = 0; t < TILE; ++t) simd::store(sums + j + t * simd::LANES, v[t]);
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

inline void apply_rows(int16_t* sums, const int16_t* const* sub, int subs, const int16_t* const* add,
                       int adds) {
#ifdef TARVIX_NNUE_VECTOR
    vector::apply_rows(sums, sub, subs, add, adds);
#else
    portable::apply_rows(sums, sub, subs, add, adds);
#endif
}

}  // namespace tarvix::nnue
