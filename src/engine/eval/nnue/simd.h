// The few vector operations the network needs, for the instruction set the
// compiler targets: AVX-512 (with its byte and word instructions) or AVX2,
// chosen at compile time. Where neither is enabled (a build without
// -march=native, say) TARVIX_NNUE_VECTOR is left undefined and the kernels
// use their plain loops, which give the same integers (see update.h and
// forward.h).
//
// Every operation is integer and wraps like the plain loops: 16-bit lanes
// add and subtract modulo 2^16, the 32-bit sums modulo 2^32.
#pragma once

#include <cstdint>

#if defined(__AVX512F__) && defined(__AVX512BW__)
#define TARVIX_NNUE_VECTOR 512
#include <immintrin.h>
#elif defined(__AVX2__)
#define TARVIX_NNUE_VECTOR 256
#include <immintrin.h>
#endif

#ifdef TARVIX_NNUE_VECTOR
namespace tarvix::nnue::simd {

// The sum of the eight 32-bit lanes of a 256-bit vector.
inline int32_t sum32_256(__m256i v) {
    const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i pairs = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i one = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(one);
}

#if TARVIX_NNUE_VECTOR == 512
using Vec = __m512i;
constexpr const char* NAME = "AVX-512";
inline Vec load(const int16_t* p) { return _mm512_load_si512(p); }
inline void store(int16_t* p, Vec v) { _mm512_store_si512(p, v); }
inline Vec add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
inline Vec relu16(Vec a) { return _mm512_max_epi16(a, _mm512_setzero_si512()); }
inline Vec clip16(Vec a, int16_t ceiling) { return _mm512_min_epi16(relu16(a), _mm512_set1_epi16(ceiling)); }
// The low 16 bits of each lane's product.
inline Vec mullo16(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
inline Vec zero32() { return _mm512_setzero_si512(); }
// Products of neighbouring 16-bit lanes summed in pairs into 32-bit lanes,
// added to `sum`. A pair cannot overflow when `a` is rectified (0..32767)
// or `b` clipped (0..255).
inline Vec madd_add32(Vec sum, Vec a, Vec b) { return _mm512_add_epi32(sum, _mm512_madd_epi16(a, b)); }
inline int32_t sum32(Vec v) {
    // The masked extracts, unlike the cast, the plain extract and
    // _mm512_reduce_add_epi32, read no undefined register (which GCC 12
    // warns about).
    const __m256i low = _mm512_maskz_extracti64x4_epi64(0xFF, v, 0);
    const __m256i high = _mm512_maskz_extracti64x4_epi64(0xFF, v, 1);
    return sum32_256(_mm256_add_epi32(low, high));
}
#else
using Vec = __m256i;
constexpr const char* NAME = "AVX2";
inline Vec load(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(int16_t* p, Vec v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
inline Vec add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec relu16(Vec a) { return _mm256_max_epi16(a, _mm256_setzero_si256()); }
inline Vec clip16(Vec a, int16_t ceiling) { return _mm256_min_epi16(relu16(a), _mm256_set1_epi16(ceiling)); }
inline Vec mullo16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec zero32() { return _mm256_setzero_si256(); }
inline Vec madd_add32(Vec sum, Vec a, Vec b) { return _mm256_add_epi32(sum, _mm256_madd_epi16(a, b)); }
inline int32_t sum32(Vec v) { return sum32_256(v); }
#endif

// 16-bit lanes per vector.
constexpr int LANES = static_cast<int>(sizeof(Vec) / sizeof(int16_t));

}  // namespace tarvix::nnue::simd
#endif
