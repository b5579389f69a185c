// Adding or subtracting one input feature's weights across a row of hidden
// sums: the inner loop of every move the search makes. Two paths, a plain loop
// and one over groups of eight hidden units; both give each element exactly one
// float32 addition or subtraction of the same weight, so they agree to the bit
// and either may serve the accumulator.
#pragma once

#include <cstring>

#include "engine/eval/nnue.h"

namespace tarvix::nnue {

enum class Op { Add, Sub };

template <Op op>
inline void update_row_scalar(float* row, const PerspectiveNet& net, int feature) {
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        if constexpr (op == Op::Add)
            row[j] += net.feature_weight(j, feature);
        else
            row[j] -= net.feature_weight(j, feature);
    }
}

constexpr int GROUP = 8;
typedef float FloatGroup __attribute__((vector_size(GROUP * sizeof(float))));
static_assert(NNUE_HIDDEN % GROUP == 0);

template <Op op>
inline void update_row_vector(float* row, const PerspectiveNet& net, int feature) {
    for (int j = 0; j < NNUE_HIDDEN; j += GROUP) {
        FloatGroup w;
        std::memcpy(&w, net.feature_row(feature) + j, sizeof w);
        FloatGroup sums;
        std::memcpy(&sums, row + j, sizeof sums);
        if constexpr (op == Op::Add)
            sums += w;
        else
            sums -= w;
        std::memcpy(row + j, &sums, sizeof sums);
    }
}

// The path the accumulator uses (the faster one on the benchmark).
template <Op op>
inline void update_row(float* row, const PerspectiveNet& net, int feature) {
    update_row_vector<op>(row, net, feature);
}

}  // namespace tarvix::nnue
