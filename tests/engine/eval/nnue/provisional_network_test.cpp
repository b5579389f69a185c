// The provisional network (written by make_provisional_net for the build's
// shape; tools/provisional.nnue is the default shape's): the hand-made evaluation's
// material and piece-square values (the mean of mid-game and end-game) in
// network form. It is the baseline trained networks are measured against,
// and its exactly known values pin down the perspective arithmetic of the
// accumulator and forward pass.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../eval_test_util.h"
#include "engine/eval/nnue.h"
#include "engine/eval/psqt.h"

namespace tarvix {
namespace {

using test::legal_moves;
using test::parse_fen;

const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
};

// The provisional network's score of a position whose side to move leads by
// d (the sum of the mid-game and end-game totals, twice their mean), as
// make_provisional_net builds it for the activation: exact for the
// rectifier and clipped ReLU, within a unit for SCReLU (whose tiles join
// within 0.01 %), while |d| stays inside the tiles' range.
struct Expected {
    int64_t score;
    int64_t tolerance;
    double share;  // of the mean, d / 2
};
Expected expected_score(int64_t d) {
    using nnue::Activation;
    if constexpr (nnue::ACTIVATION == Activation::Relu)
        return {259 * d * 252 / (255 * 512), 0, 259.0 * 252 / (255 * 512) * 2};
    const int64_t slope = nnue::ACTIVATION == Activation::ClippedRelu ? 2 : 508;
    const double share = 16.0 * slope * 252 / static_cast<double>(nnue::OUTPUT_UNIT) * 2;
    return {16 * slope * d * 252 / nnue::OUTPUT_UNIT, nnue::ACTIVATION == Activation::ClippedRelu ? 0 : 1,
            share};
}
// How far the tiles of the clipped activations reach.
constexpr int64_t LINEAR_RANGE =
    nnue::ACTIVATION == nnue::Activation::Relu ? 16383 : 255 * ((NNUE_HIDDEN / 2 - 1) / 2) + 127;

class ProvisionalNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(TARVIX_PROVISIONAL_NETWORK, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        net = std::move(PerspectiveNet::load_from(bytes).value());
    }
    static void TearDownTestSuite() { net.reset(); }
    static int16_t eval(const Position& pos) { return NNUEAccumulator(*net, pos).evaluate(pos); }
    static std::unique_ptr<PerspectiveNet> net;
};
std::unique_ptr<PerspectiveNet> ProvisionalNetwork::net;

TEST_F(ProvisionalNetwork, StartPositionIsLevel) {
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"})
        EXPECT_LE(std::abs(eval(parse_fen(fen))), 1) << fen;
}

TEST_F(ProvisionalNetwork, QueenUpIsGoodForTheSideWithTheQueen) {
    const struct {
        const char* fen;
        bool good_for_mover;
    } cases[] = {
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", true},
        {"rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR b KQkq - 0 1", true},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq - 0 1", false},
    };
    for (const auto& c : cases) {
        const int16_t score = eval(parse_fen(c.fen));
        if (c.good_for_mover)
            EXPECT_GT(score, 1500) << c.fen;
        else
            EXPECT_LT(score, -1500) << c.fen;
    }
}

TEST_F(ProvisionalNetwork, MirroredPositionEvaluatesAlike) {
    for (const char* fen : POSITIONS) {
        const std::string mirrored = test::colour_flipped_fen(fen);
        EXPECT_LE(std::abs(eval(parse_fen(fen)) - eval(parse_fen(mirrored))), 1) << fen << " vs " << mirrored;
    }
}

// The network's score is the mean of the hand-made mid-game and end-game
// totals, from the side to move's view, along random lines of play (so through
// incremental updates, not only fresh accumulators): with the rectifier
// exactly the integer 259 D * 252 / (255 * 512), truncated toward zero, where
// D is the sum of the two totals, and so within a unit and 0.02 % of the
// mean; with the clipped activations the tiles' slope (expected_score).
TEST_F(ProvisionalNetwork, ScoresTheMeanOfTheHandMadeTotals) {
    if (nnue::MIRRORED)
        GTEST_SKIP() << "with the mirror the network is the hand-made evaluation made symmetric";
    std::mt19937 rng(11);
    for (const char* fen : POSITIONS) {
        Position pos = parse_fen(fen);
        NNUEAccumulator acc(*net, pos);
        for (int ply = 0; ply < 80; ++ply) {
            PSQTAccumulator psqt;
            psqt.reset(pos);
            int32_t mg = psqt.mg, eg = psqt.eg;
            for (int r = Pawn; r <= Queen; ++r) {
                const int diff = popcount(pos.pieces(White, Role(r))) - popcount(pos.pieces(Black, Role(r)));
                mg += MATERIAL_MG[r] * diff;
                eg += MATERIAL_EG[r] * diff;
            }
            const int64_t d = (pos.side_to_move == White ? 1 : -1) * int64_t{mg + eg};
            if (std::abs(d) <= LINEAR_RANGE) {
                const Expected e = expected_score(d);
                ASSERT_NEAR(acc.evaluate(pos), e.score, e.tolerance) << fen << " ply " << ply;
                ASSERT_NEAR(acc.evaluate(pos), d / 2.0,
                            1.0 + (std::abs(1.0 - e.share) + 0.0002) * std::abs(d / 2.0));
            }

            const std::vector<Move> moves = legal_moves(pos);
            if (moves.empty()) break;
            pos.make_move_with(moves[rng() % moves.size()], acc);
        }
    }
}

}  // namespace
}  // namespace tarvix
