#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../eval_test_util.h"
#include "engine/eval/nnue.h"
#include "test_net.h"

namespace tarvix {
namespace {

using test::legal_moves;
using test::parse_fen;

// Positions whose moves cover every kind of update: quiet moves and double
// pushes, captures, both castlings for both colours, en passant both ways,
// promotions with and without capture, and Chess960 castling where king or
// rook stays, lands on the other's square, or both move.
const char* const MOVE_KIND_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
    "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 3",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
    "1r2k1r1/8/8/8/8/8/8/1R2K1R1 b GBgb - 0 1",
    "1r4kr/8/8/8/8/8/8/1R3K1R w HBhb - 0 1",
    "r1k3r1/8/8/8/8/8/8/5KR1 w Gga - 0 1",
};

// The updates a move makes, in the order they must be applied, worked out
// from the board before the move.
struct Change {
    Piece piece;
    Square square;
    bool add;
};

std::vector<Change> listed_updates(const Position& pos, Move m) {
    const Square from = m.from(), to = m.to();
    const Piece mover = pos.mailbox[from];
    const Piece target = pos.mailbox[to];
    const Color us = pos.side_to_move;
    if (mover.role == King && (std::abs(file_of(from) - file_of(to)) == 2 || target.color == mover.color)) {
        // Castling: the rook first, then the king, each only if it moves.
        const bool short_side = file_of(to) > file_of(from);
        const Square rook_from = pos.castling_rules.rook_from[castling_index(castling_right(us, short_side))];
        const Square rook_to = make_square(short_side ? 5 : 3, us == White ? 0 : 7);
        const Square king_to = make_square(short_side ? 6 : 2, us == White ? 0 : 7);
        const Piece rook = pos.mailbox[rook_from];
        std::vector<Change> out;
        if (rook_from != rook_to) out.insert(out.end(), {{rook, rook_from, false}, {rook, rook_to, true}});
        if (from != king_to) out.insert(out.end(), {{mover, from, false}, {mover, king_to, true}});
        return out;
    }
    if (mover.role == Pawn && file_of(from) != file_of(to) && target.is_none()) {
        const Square victim = make_square(file_of(to), rank_of(from));
        return {{mover, from, false}, {pos.mailbox[victim], victim, false}, {mover, to, true}};
    }
    std::vector<Change> out;
    if (!target.is_none()) out.push_back({target, to, false});
    out.push_back({mover, from, false});
    const Piece placed = m.is_promotion() ? make_piece(us, static_cast<Role>(m.promotion())) : mover;
    out.push_back({placed, to, true});
    return out;
}

// The listed updates done by hand, one float32 operation per element.
void apply_by_hand(float (&rows)[2][NNUE_HIDDEN], const PerspectiveNet& net,
                   const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        const int features[2] = {feature_index_white(c.piece, c.square),
                                 feature_index_black(c.piece, c.square)};
        for (int p = 0; p < 2; ++p) {
            for (int j = 0; j < NNUE_HIDDEN; ++j) {
                const float w = net.feature_weight(j, features[p]);
                rows[p][j] = c.add ? rows[p][j] + w : rows[p][j] - w;
            }
        }
    }
}

class AccumulatorMoves : public ::testing::Test {
protected:
    std::unique_ptr<PerspectiveNet> net = test::load_or_die(test::random_net_file(2024));
};

TEST_F(AccumulatorMoves, MakeAppliesListedUpdatesAndUnmakeRestoresBits) {
    for (const char* fen : MOVE_KIND_FENS) {
        Position pos = parse_fen(fen);
        NNUEAccumulator acc(*net, pos);
        const auto moves = legal_moves(pos);
        ASSERT_FALSE(moves.empty()) << fen;
        for (Move m : moves) {
            float before[2][NNUE_HIDDEN];
            std::memcpy(before, acc.accumulation, sizeof before);
            float expected[2][NNUE_HIDDEN];
            std::memcpy(expected, before, sizeof expected);
            apply_by_hand(expected, *net, listed_updates(pos, m));

            pos.make_move_with(m, acc);
            EXPECT_TRUE(test::same_bits(acc.accumulation, expected)) << fen << " " << move_name(m);
            EXPECT_EQ(acc.stack.size(), 1u);
            pos.unmake_move_with(m, acc);
            EXPECT_TRUE(test::same_bits(acc.accumulation, before)) << fen << " " << move_name(m);
            EXPECT_TRUE(acc.stack.empty());
        }

        float before[2][NNUE_HIDDEN];
        std::memcpy(before, acc.accumulation, sizeof before);
        pos.make_null_move_with(acc);
        EXPECT_TRUE(test::same_bits(acc.accumulation, before)) << fen << " null move";
        pos.unmake_null_move_with(acc);
        EXPECT_TRUE(test::same_bits(acc.accumulation, before)) << fen << " null move";
    }
}

// A long line of moves: every step is exactly the listed updates on top of
// the previous sums (not a recomputation), the sums stay close to a fresh
// reset, and unwinding the whole line returns the starting bits.
TEST_F(AccumulatorMoves, RandomLinesFollowTheBoardAndUnwindExactly) {
    std::mt19937 rng(5);
    for (const char* fen : MOVE_KIND_FENS) {
        for (int game = 0; game < 4; ++game) {
            Position pos = parse_fen(fen);
            NNUEAccumulator acc(*net, pos);
            float start[2][NNUE_HIDDEN];
            std::memcpy(start, acc.accumulation, sizeof start);

            std::vector<Move> line;
            for (int ply = 0; ply < 60; ++ply) {
                const auto moves = legal_moves(pos);
                if (moves.empty()) break;
                const Move m = moves[rng() % moves.size()];
                float expected[2][NNUE_HIDDEN];
                std::memcpy(expected, acc.accumulation, sizeof expected);
                apply_by_hand(expected, *net, listed_updates(pos, m));
                pos.make_move_with(m, acc);
                line.push_back(m);
                ASSERT_TRUE(test::same_bits(acc.accumulation, expected)) << fen << " ply " << ply;

                const NNUEAccumulator fresh(*net, pos);
                for (int p = 0; p < 2; ++p)
                    for (int j = 0; j < NNUE_HIDDEN; ++j)
                        ASSERT_NEAR(acc.accumulation[p][j], fresh.accumulation[p][j], 1e-3f);
            }
            EXPECT_EQ(acc.stack.size(), line.size());
            while (!line.empty()) {
                pos.unmake_move_with(line.back(), acc);
                line.pop_back();
            }
            EXPECT_TRUE(test::same_bits(acc.accumulation, start)) << fen << " game " << game;
        }
    }
}

TEST_F(AccumulatorMoves, ResetSumsBiasAndPiecesInSquareOrder) {
    const Position pos = parse_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    float expected[2][NNUE_HIDDEN];
    for (int p = 0; p < 2; ++p) std::memcpy(expected[p], net->feature_bias, sizeof expected[p]);
    std::vector<Change> pieces;
    for (Square s = 0; s < 64; ++s)
        if (!pos.mailbox[s].is_none()) pieces.push_back({pos.mailbox[s], s, true});
    apply_by_hand(expected, *net, pieces);

    NNUEAccumulator acc(*net, Position{});
    acc.push();
    acc.reset(pos);
    EXPECT_TRUE(test::same_bits(acc.accumulation, expected));
    EXPECT_EQ(acc.stack.size(), 1u);  // reset leaves the saved states alone
}

TEST(AccumulatorDeathTest, PopWithoutPushStops) {
    const auto net = test::load_or_die(test::random_net_file(1));
    NNUEAccumulator acc(*net, Position{});
    EXPECT_DEATH(acc.pop(), "Stack underflow on unmake move");
}

// ---------------------------------------------------------------------------
// Forward pass and scaling.

struct ForwardFixture : ::testing::Test {
    // Side-to-move output weight i is i + 1, other-side weight -(i + 1) / 2,
    // output bias 0.375, everything else zero: all sums below are exact.
    std::unique_ptr<PerspectiveNet> net = test::load_or_die(test::make_net_file([](std::size_t k) -> double {
        if (k >= test::OWN_OUTPUT_VALUE && k < test::OTHER_OUTPUT_VALUE)
            return static_cast<double>(k - test::OWN_OUTPUT_VALUE + 1);
        if (k >= test::OTHER_OUTPUT_VALUE && k < test::OUTPUT_BIAS_VALUE)
            return -0.5 * static_cast<double>(k - test::OTHER_OUTPUT_VALUE + 1);
        return k == test::OUTPUT_BIAS_VALUE ? 0.375 : 0.0;
    }));
    NNUEAccumulator acc{*net, Position{}};
};

TEST_F(ForwardFixture, RectifiedAwaySumsLeaveOutputBias) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float fills[] = {0.0f, -0.0f, -1.0f, -1e30f, nan, -std::numeric_limits<float>::infinity()};
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < NNUE_HIDDEN; ++j) acc.accumulation[p][j] = fills[(p * NNUE_HIDDEN + j) % 6];
    EXPECT_EQ(net->forward(acc, White), 0.375f);
    EXPECT_EQ(net->forward(acc, Black), 0.375f);
}

TEST_F(ForwardFixture, SideToMoveChoosesWhichRowMeetsWhichWeights) {
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        acc.accumulation[0][j] = 1.0f;
        acc.accumulation[1][j] = -1.0f;
    }
    EXPECT_EQ(net->forward(acc, White), 0.375f + 2080.0f);  // row 0 meets the weights 1..64
    EXPECT_EQ(net->forward(acc, Black), 0.375f - 1040.0f);  // row 0 meets -0.5..-32
}

// A running float sum in the fixed order: 2^24 + 1 rounds back to 2^24 at
// every step, whereas any regrouping of the 128 unit terms (even in pairs)
// would carry them.
TEST(ForwardOrder, AddsEachTermToTheRunningSumInTurn) {
    const auto net = test::load_or_die(test::make_net_file([](std::size_t k) -> double {
        if (k >= test::OWN_OUTPUT_VALUE && k < test::OUTPUT_BIAS_VALUE) return 1.0;
        return k == test::OUTPUT_BIAS_VALUE ? 16777216.0 : 0.0;
    }));
    NNUEAccumulator acc(*net, Position{});
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < NNUE_HIDDEN; ++j) acc.accumulation[p][j] = 1.0f;
    EXPECT_EQ(net->forward(acc, White), 16777216.0f);
}

TEST(ScaleOutput, ScalesClampsAndTruncates) {
    const struct {
        float output;
        int16_t score;
    } cases[] = {
        {0.0f, 0},
        {0.5f / 252.0f, 0},
        {-0.5f / 252.0f, 0},
        {1.0f, 252},
        {-1.0f, -252},
        {10.0f / 252.0f + 1e-6f, 10},
        {-1.9f / 252.0f, -1},
        {130.0f, 32760},
        {131.0f, 32767},
        {-131.0f, -32768},
        {200.0f, 32767},
        {-200.0f, -32768},
        {1e30f, 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(scale_output(c.output), c.score) << c.output;
}

// The whole path through a network whose output is its bias alone.
TEST(Evaluate, ClampsTheNetworkOutput) {
    const struct {
        double bias;
        int16_t score;
    } cases[] = {{200.0, 32767}, {-200.0, -32768}, {2.0, 504}, {-0.25, -63}};
    for (const auto& c : cases) {
        const auto net = test::load_or_die(
            test::make_net_file([&](std::size_t k) { return k == test::OUTPUT_BIAS_VALUE ? c.bias : 0.0; }));
        const NNUEAccumulator acc(*net,
                                  parse_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
        EXPECT_EQ(acc.evaluate(White), c.score) << c.bias;
        EXPECT_EQ(acc.evaluate(Black), c.score) << c.bias;
    }
}

}  // namespace
}  // namespace tarvix
