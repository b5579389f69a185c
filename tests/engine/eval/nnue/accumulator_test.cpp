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

// The listed updates done by hand, one int16 operation per element, wrapping.
void apply_by_hand(Accumulation& sums, const PerspectiveNet& net, const std::vector<Change>& changes) {
    for (const Change& c : changes) {
        const int features[2] = {feature_index_white(c.piece, c.square),
                                 feature_index_black(c.piece, c.square)};
        for (int p = 0; p < 2; ++p) {
            for (int j = 0; j < NNUE_HIDDEN; ++j) {
                const int w = net.feature_weights[features[p]][j];
                sums.rows[p][j] = static_cast<int16_t>(c.add ? sums.rows[p][j] + w : sums.rows[p][j] - w);
            }
        }
    }
}

class AccumulatorMoves : public ::testing::Test {
protected:
    // Weights over the whole int16 range: the sums wrap all the time.
    std::unique_ptr<PerspectiveNet> net = test::load_or_die(test::random_net_file(2024));
};

TEST_F(AccumulatorMoves, MakeAppliesListedUpdatesAndUnmakeRestoresSums) {
    for (const char* fen : MOVE_KIND_FENS) {
        Position pos = parse_fen(fen);
        NNUEAccumulator acc(*net, pos);
        const auto moves = legal_moves(pos);
        ASSERT_FALSE(moves.empty()) << fen;
        for (Move m : moves) {
            const Accumulation before = acc.current();
            Accumulation expected = before;
            apply_by_hand(expected, *net, listed_updates(pos, m));

            pos.make_move_with(m, acc);
            EXPECT_TRUE(test::same_sums(acc.current(), expected)) << fen << " " << move_name(m);
            EXPECT_EQ(acc.depth(), 1u);
            pos.unmake_move_with(m, acc);
            EXPECT_TRUE(test::same_sums(acc.current(), before)) << fen << " " << move_name(m);
            EXPECT_EQ(acc.depth(), 0u);
        }

        const Accumulation before = acc.current();
        pos.make_null_move_with(acc);
        EXPECT_TRUE(test::same_sums(acc.current(), before)) << fen << " null move";
        pos.unmake_null_move_with(acc);
        EXPECT_TRUE(test::same_sums(acc.current(), before)) << fen << " null move";
    }
}

// Long lines of moves whose sums are looked at only now and then, as a
// search evaluates some nodes and not others: whenever they are looked at,
// going down or coming back up, they are exactly those of a fresh
// accumulator on the position, and unwinding returns the starting sums.
TEST_F(AccumulatorMoves, RandomLinesMatchAFreshAccumulatorWheneverLookedAt) {
    std::mt19937 rng(5);
    for (const char* fen : MOVE_KIND_FENS) {
        for (int game = 0; game < 4; ++game) {
            Position pos = parse_fen(fen);
            NNUEAccumulator acc(*net, pos);
            const Accumulation start = acc.current();

            std::vector<Move> line;
            for (int ply = 0; ply < 200; ++ply) {  // past the stack's first allocation
                const auto moves = legal_moves(pos);
                if (moves.empty()) break;
                const Move m = moves[rng() % moves.size()];
                if (rng() % 8 == 0) {
                    pos.make_null_move_with(acc);
                    pos.unmake_null_move_with(acc);
                }
                pos.make_move_with(m, acc);
                line.push_back(m);
                if (rng() % 4 == 0) {
                    ASSERT_TRUE(test::same_sums(acc.current(), NNUEAccumulator(*net, pos).current()))
                        << fen << " ply " << ply;
                }
            }
            EXPECT_EQ(acc.depth(), line.size());
            while (!line.empty()) {
                pos.unmake_move_with(line.back(), acc);
                line.pop_back();
                if (rng() % 4 == 0) {
                    ASSERT_TRUE(test::same_sums(acc.current(), NNUEAccumulator(*net, pos).current()))
                        << fen << " unwinding to ply " << line.size();
                }
            }
            EXPECT_TRUE(test::same_sums(acc.current(), start)) << fen << " game " << game;
        }
    }
}

TEST_F(AccumulatorMoves, ResetSumsBiasAndPieces) {
    const Position pos = parse_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    Accumulation expected;
    for (auto& row : expected.rows) std::memcpy(row, net->feature_bias, sizeof row);
    std::vector<Change> pieces;
    for (Square s = 0; s < 64; ++s)
        if (!pos.mailbox[s].is_none()) pieces.push_back({pos.mailbox[s], s, true});
    apply_by_hand(expected, *net, pieces);

    NNUEAccumulator acc(*net, Position{});
    acc.push();
    acc.reset(pos);
    EXPECT_TRUE(test::same_sums(acc.current(), expected));
    EXPECT_EQ(acc.depth(), 1u);  // reset leaves the plies below alone
    acc.pop();
    EXPECT_TRUE(test::same_sums(acc.current(), NNUEAccumulator(*net, Position{}).current()));
}

// Changes that are not one move's (more than two pieces taken away in one
// ply, or pieces put down on a ply that already has its sums) are applied as
// they come, with the same result.
TEST_F(AccumulatorMoves, ChangesOutsideAMoveApplyAtOnce) {
    const Position pos = parse_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    const std::vector<Change> changes = {{pos.mailbox[0], 0, false},
                                         {pos.mailbox[7], 7, false},
                                         {pos.mailbox[56], 56, false},
                                         {make_piece(White, Queen), 0, true}};
    NNUEAccumulator acc(*net, pos);
    Accumulation expected = acc.current();
    apply_by_hand(expected, *net, changes);

    acc.push();
    for (const Change& c : changes)
        c.add ? acc.add_piece(c.piece, c.square) : acc.remove_piece(c.piece, c.square);
    EXPECT_TRUE(test::same_sums(acc.current(), expected));

    NNUEAccumulator root(*net, pos);
    for (const Change& c : changes)
        c.add ? root.add_piece(c.piece, c.square) : root.remove_piece(c.piece, c.square);
    EXPECT_TRUE(test::same_sums(root.current(), expected));
    EXPECT_EQ(root.depth(), 0u);
}

TEST(AccumulatorDeathTest, PopWithoutPushStops) {
    const auto net = test::load_or_die(test::random_net_file(1));
    NNUEAccumulator acc(*net, Position{});
    EXPECT_DEATH(acc.pop(), "Stack underflow on unmake move");
}

// ---------------------------------------------------------------------------
// Output layer and scaling.

// Side-to-move output weight i is i + 1, other-side weight -(i + 1), output
// bias 1000, everything else zero. The sums 1 and 2 pass every activation
// as they are, squared by SCReLU.
TEST(OutputLayer, SideToMoveChoosesWhichRowMeetsWhichWeights) {
    const auto net = test::load_or_die(test::make_net_file(
        [](std::size_t k) -> int {
            if (k >= test::OWN_OUTPUT_VALUE && k < test::OTHER_OUTPUT_VALUE)
                return static_cast<int>(k - test::OWN_OUTPUT_VALUE + 1);
            if (k >= test::OTHER_OUTPUT_VALUE) return -static_cast<int>(k - test::OTHER_OUTPUT_VALUE + 1);
            return 0;
        },
        1000));
    alignas(64) int16_t ones[NNUE_HIDDEN], twos[NNUE_HIDDEN], negative[NNUE_HIDDEN];
    for (int j = 0; j < NNUE_HIDDEN; ++j)
        ones[j] = 1, twos[j] = 2, negative[j] = static_cast<int16_t>(-1 - j);
    const int weights = NNUE_HIDDEN * (NNUE_HIDDEN + 1) / 2;  // 1 + 2 + ... + NNUE_HIDDEN
    const int two = nnue::ACTIVATION == nnue::Activation::SquaredClippedRelu ? 4 : 2;
    EXPECT_EQ(net->forward(ones, twos), 1000 + weights - two * weights);
    EXPECT_EQ(net->forward(twos, ones), 1000 + two * weights - weights);
    EXPECT_EQ(net->forward(negative, negative), 1000);  // all rectified away
    EXPECT_EQ(net->forward(ones, negative), 1000 + weights);
}

// The output's unit of score, a float output of 1.0 (nnue::OUTPUT_UNIT: 255 *
// 512 = 130560 with the rectifier), 252 units, and the edges of truncation and
// clamping in terms of it: the first output that scores n is ceil(n U / 252).
TEST(OutputLayer, ScoreScalesTruncatesAndClamps) {
    constexpr int64_t U = nnue::OUTPUT_UNIT;
    auto first_scoring = [](int64_t n) { return static_cast<int32_t>((n * U + 251) / 252); };
    const struct {
        int32_t output;
        int16_t score;
    } cases[] = {
        {0, 0},
        {first_scoring(1) - 1, 0},  // 518: 0.9998 with the rectifier
        {first_scoring(1), 1},      // 519: 1.0017
        {-(first_scoring(1) - 1), 0},
        {-first_scoring(1), -1},
        {static_cast<int32_t>(U), 252},  // 1.0 in float terms
        {static_cast<int32_t>(-U), -252},
        {first_scoring(32767) - 1, 32766},  // 16976426: 32766.9995
        {first_scoring(32767), 32767},
        {-(first_scoring(32768) - 1), -32767},  // -16976944: -32767.9996
        {-first_scoring(32768), -32768},
        {2147483647, 32767},
        {-2147483647 - 1, -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(nnue::score_of(c.output), c.score) << c.output;
}

// The whole path through a network whose output is its bias alone.
TEST(Evaluate, ScoresAndClampsTheNetworkOutput) {
    constexpr auto U = static_cast<int32_t>(nnue::OUTPUT_UNIT);
    const struct {
        int32_t bias;
        int16_t score;
    } cases[] = {{2000000000, 32767}, {-2000000000, -32768}, {2 * U, 504}, {-U / 4, -63}};
    for (const auto& c : cases) {
        const auto net = test::load_or_die(test::make_net_file([](std::size_t) { return 0; }, c.bias));
        const NNUEAccumulator acc(*net,
                                  parse_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
        EXPECT_EQ(acc.evaluate(White), c.score) << c.bias;
        EXPECT_EQ(acc.evaluate(Black), c.score) << c.bias;
    }
}

}  // namespace
}  // namespace tarvix
