// The network's two kernels: the vector path of the update against its
// plain loop, for every kind of move, from values over the whole int16 range
// (sums that wrap); and the output layer of every activation, both paths,
// against a written-out reference on the sums and weights networks hold,
// and the two paths against each other beyond them (products at their
// largest, sums that wrap).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/eval/nnue/forward.h"
#include "engine/eval/nnue/update.h"

namespace tarvix {
namespace {

// Rows of the whole int16 range, which only the comparisons of the vector
// path with the plain loop use.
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

// The refresh's update, any number of rows taken away and put down in
// place (none, a king move's few, a whole board's 32 and more).
TEST(NetworkKernels, VectorRefreshAgreesWithThePlainLoop) {
    std::mt19937 rng(98);
    std::vector<Row> rows(80);
    for (Row& r : rows) r = random_row(rng);
    for (const auto& [subs, adds] : {std::pair{0, 0}, {1, 0}, {0, 3}, {3, 4}, {17, 9}, {32, 32}, {40, 40}}) {
        const Row start = random_row(rng);
        std::vector<const int16_t*> sub, add;
        for (int k = 0; k < subs; ++k) sub.push_back(rows[rng() % rows.size()].v);
        for (int k = 0; k < adds; ++k) add.push_back(rows[rng() % rows.size()].v);
        Row plain = start, vector = start;
        nnue::portable::apply_rows(plain.v, sub.data(), subs, add.data(), adds);
        nnue::vector::apply_rows(vector.v, sub.data(), subs, add.data(), adds);
        ASSERT_EQ(std::memcmp(plain.v, vector.v, sizeof plain.v), 0)
            << subs << " away, " << adds << " put down";
    }
}

#else

TEST(NetworkKernels, VectorUpdateAgreesWithThePlainLoop) { GTEST_SKIP() << "no vector path in this build"; }
TEST(NetworkKernels, VectorRefreshAgreesWithThePlainLoop) { GTEST_SKIP() << "no vector path in this build"; }

#endif

using nnue::Activation;

struct alignas(64) Lanes {
    int16_t v[NNUE_HIDDEN];
};

// What each activation's output layer computes, written out: the activated
// sum times the weight, exactly (for the squared activation v * v * w, which
// the kernels' 16-bit product v * w matches while |w| <= 128).
int64_t reference_term(Activation a, int x, int w) {
    const int64_t clipped = std::clamp(x, 0, 255);
    switch (a) {
        case Activation::Relu:
            return int64_t{std::max(x, 0)} * w;
        case Activation::ClippedRelu:
            return clipped * w;
        case Activation::SquaredClippedRelu:
            return clipped * clipped * w;
    }
    return 0;
}

int32_t reference_sum(Activation a, const Lanes& own, const Lanes& other, const Lanes& w_own,
                      const Lanes& w_other) {
    int64_t sum = 0;
    for (int i = 0; i < NNUE_HIDDEN; ++i)
        sum += reference_term(a, own.v[i], w_own.v[i]) + reference_term(a, other.v[i], w_other.v[i]);
    return static_cast<int32_t>(sum);
}

// Sums around the clipped range, with its edges planted in some lanes, and
// weights the activation's networks can hold.
Lanes small_sums(std::mt19937& rng) {
    std::uniform_int_distribution<int> near(-400, 700);
    Lanes r;
    for (int16_t& x : r.v) x = static_cast<int16_t>(near(rng));
    const int16_t edges[] = {-1, 0, 1, 254, 255, 256, 32767, -32768};
    for (int k = 0; k < 8; ++k) r.v[(k * 7) % NNUE_HIDDEN] = edges[k];
    return r;
}
Lanes small_weights(std::mt19937& rng, int max) {
    std::uniform_int_distribution<int> any(-max, max);
    Lanes r;
    for (int16_t& x : r.v) x = static_cast<int16_t>(any(rng));
    r.v[1] = static_cast<int16_t>(max);
    r.v[2] = static_cast<int16_t>(-max);
    return r;
}

template <Activation A>
void check_output_layer(std::mt19937& rng) {
    SCOPED_TRACE(nnue::name_of(A));
    const int max = nnue::output_weight_max_of(A);
    for (int round = 0; round < 300; ++round) {
        const Lanes own = small_sums(rng), other = small_sums(rng);
        const Lanes w_own = small_weights(rng, max), w_other = small_weights(rng, max);
        const int32_t expected = reference_sum(A, own, other, w_own, w_other);
        ASSERT_EQ(nnue::portable::output_sum<A>(own.v, other.v, w_own.v, w_other.v), expected) << round;
#ifdef TARVIX_NNUE_VECTOR
        ASSERT_EQ(nnue::vector::output_sum<A>(own.v, other.v, w_own.v, w_other.v), expected)
            << round << " (" << nnue::simd::NAME << ")";
#endif
    }
#ifdef TARVIX_NNUE_VECTOR
    // Beyond what a network holds (weights over the whole int16 range, sums
    // that wrap 2^32): the two paths still agree to the bit.
    for (int round = 0; round < 200; ++round) {
        const Row own = random_row(rng), other = random_row(rng);
        const Row w_own = random_row(rng), w_other = random_row(rng);
        ASSERT_EQ(nnue::vector::output_sum<A>(own.v, other.v, w_own.v, w_other.v),
                  nnue::portable::output_sum<A>(own.v, other.v, w_own.v, w_other.v))
            << round << " (" << nnue::simd::NAME << ")";
    }
#endif
}

// Every activation's kernels, whatever the build's own: the plain loop and
// the vector path against the written-out reference.
TEST(NetworkKernels, OutputLayerOfEveryActivationIsTheReference) {
    std::mt19937 rng(7);
    check_output_layer<Activation::Relu>(rng);
    check_output_layer<Activation::ClippedRelu>(rng);
    check_output_layer<Activation::SquaredClippedRelu>(rng);
}

// The engine's path is the build's activation, at its largest terms (the
// rectifier's wrap 2^32): the highest sum and weight in every lane.
TEST(NetworkKernels, EnginePathIsTheBuildsActivation) {
    Lanes top, weight;
    for (int16_t& x : top.v) x = 32767;
    for (int16_t& w : weight.v) w = static_cast<int16_t>(nnue::OUTPUT_WEIGHT_MAX);
    const int64_t term = reference_term(nnue::ACTIVATION, 32767, nnue::OUTPUT_WEIGHT_MAX);
    EXPECT_EQ(nnue::output_sum(top.v, top.v, weight.v, weight.v),
              static_cast<int32_t>(2 * NNUE_HIDDEN * term));
}

}  // namespace
}  // namespace tarvix
