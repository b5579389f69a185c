#include "engine/eval/nnue/update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "test_net.h"

namespace tarvix {
namespace {

// The vector path must be a drop-in for the plain loop: same bits for every
// feature, both directions, from sums of mixed magnitudes.
TEST(FeatureUpdate, VectorAndScalarPathsAgreeToTheBit) {
    const auto net = test::load_or_die(test::random_net_file(7));
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> start(-300.0f, 300.0f);

    alignas(64) float scalar[NNUE_HIDDEN];
    alignas(64) float vector[NNUE_HIDDEN];
    for (float& x : scalar) x = start(rng);
    scalar[5] = 1e-40f;  // a subnormal
    scalar[6] = -0.0f;
    std::memcpy(vector, scalar, sizeof scalar);

    for (int round = 0; round < 3; ++round) {
        for (int f = 0; f < NNUE_INPUTS; ++f) {
            const bool add = (f + round) % 3 != 0;
            if (add) {
                nnue::update_row_scalar<nnue::Op::Add>(scalar, *net, f);
                nnue::update_row_vector<nnue::Op::Add>(vector, *net, f);
            } else {
                nnue::update_row_scalar<nnue::Op::Sub>(scalar, *net, f);
                nnue::update_row_vector<nnue::Op::Sub>(vector, *net, f);
            }
            ASSERT_EQ(std::memcmp(scalar, vector, sizeof scalar), 0)
                << "feature " << f << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace tarvix
