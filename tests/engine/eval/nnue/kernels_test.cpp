// The vector paths of the network's two kernels against their plain loops:
// the same integers for every kind of move's update and for the output
// layer, from values over the whole int16 range (sums that wrap, products
// at their largest). A build without a vector path has nothing to compare.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/eval/nnue/forward.h"
#include "engine/eval/nnue/update.h"

namespace tarvix {
namespace {

#ifdef TARVIX_NNUE_VECTOR

struct alignas(64) Row {
    int16_t v[NNUE_HIDDEN];
};

// Random rows, with the extremes planted in some lanes.
Row random_row(std::mt19937& rng) {
    std::uniform_int_distribution<int> any(-32768, 32767);
    Row r;
    for (int16_t& x : r.v) x = static_cast<int16_t>(any(rng));
    r.v[0] = 32767;
    r.v[1] = -32768;
    r.v[2] = 0;
    r.v[NNUE_HIDDEN - 1] = -1;
    return r;
}

template <int Subs, int Adds>
void check_update(std::mt19937& rng) {
    for (int round = 0; round < 200; ++round) {
        const Row in = random_row(rng);
        const Row rows[4] = {random_row(rng), random_row(rng), random_row(rng), random_row(rng)};
        const int16_t* sub[2] = {rows[0].v, rows[1].v};
        const int16_t* add[2] = {rows[2].v, rows[3].v};
        Row plain, vector;
        nnue::portable::apply_changes<Subs, Adds>(plain.v, in.v, sub, add);
        nnue::vector::apply_changes<Subs, Adds>(vector.v, in.v, sub, add);
        ASSERT_EQ(std::memcmp(plain.v, vector.v, sizeof plain.v), 0)
            << Subs << " away, " << Adds << " put down";
        // In place, as the accumulator updates a ply outside a move.
        Row inout = in;
        nnue::vector::apply_changes<Subs, Adds>(inout.v, inout.v, sub, add);
        ASSERT_EQ(std::memcmp(plain.v, inout.v, sizeof plain.v), 0);
    }
}

TEST(NetworkKernels, VectorUpdateAgreesWithThePlainLoop) {
    std::mt19937 rng(99);
    check_update<1, 1>(rng);
    check_update<2, 1>(rng);
    check_update<2, 2>(rng);
    check_update<0, 0>(rng);
    check_update<1, 0>(rng);
    check_update<0, 1>(rng);
}

TEST(NetworkKernels, VectorOutputLayerAgreesWithThePlainLoop) {
    // Every product at its most negative, 32767 * -32768, 128 times: far
    // beyond 2^31, and both paths wrap alike.
    Row top, bottom;
    for (int i = 0; i < NNUE_HIDDEN; ++i) top.v[i] = 32767, bottom.v[i] = -32768;
    EXPECT_EQ(nnue::vector::output_sum(top.v, top.v, bottom.v, bottom.v),
              nnue::portable::output_sum(top.v, top.v, bottom.v, bottom.v));

    std::mt19937 rng(7);
    for (int round = 0; round < 500; ++round) {
        const Row own = random_row(rng), other = random_row(rng);
        const Row w_own = random_row(rng), w_other = random_row(rng);
        ASSERT_EQ(nnue::vector::output_sum(own.v, other.v, w_own.v, w_other.v),
                  nnue::portable::output_sum(own.v, other.v, w_own.v, w_other.v))
            << "round " << round << " (" << nnue::simd::NAME << ")";
    }
}

#else

TEST(NetworkKernels, VectorUpdateAgreesWithThePlainLoop) { GTEST_SKIP() << "no vector path in this build"; }

#endif

// The plain output layer itself: rectified sums times weights, side to move's
// and other side's, wrapped to 32 bits.
TEST(NetworkKernels, OutputLayerRectifiesAndPairsTheRows) {
    alignas(64) int16_t own[NNUE_HIDDEN], other[NNUE_HIDDEN], w_own[NNUE_HIDDEN], w_other[NNUE_HIDDEN];
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        own[i] = static_cast<int16_t>(i % 2 == 0 ? i : -i);  // odd units rectified away
        other[i] = 2;
        w_own[i] = 3;
        w_other[i] = static_cast<int16_t>(-i);
    }
    // 3 * (0 + 2 + ... + 62) - 2 * (0 + 1 + ... + 63)
    EXPECT_EQ(nnue::output_sum(own, other, w_own, w_other), 3 * 992 - 2 * 2016);
    EXPECT_EQ(nnue::portable::output_sum(own, other, w_own, w_other), 3 * 992 - 2 * 2016);
    for (int i = 0; i < NNUE_HIDDEN; ++i) own[i] = other[i] = 32767, w_own[i] = w_other[i] = 32767;
    const int64_t exact = int64_t{128} * 32767 * 32767;
    EXPECT_EQ(nnue::output_sum(own, other, w_own, w_other), static_cast<int32_t>(exact));
}

}  // namespace
}  // namespace tarvix
