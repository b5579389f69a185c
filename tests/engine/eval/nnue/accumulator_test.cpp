#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../eval_test_util.h"
#include "chess/position/fen.h"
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

// Endgames in which random play walks the kings across the board, and so
// across king buckets and the mirror's line, again and again.
const char* const KING_WALK_FENS[] = {
    "8/8/3k4/8/8/3K4/8/8 w - - 0 1",
    "8/5k2/8/2p5/2P5/8/1K6/8 w - - 0 1",
    "4k3/8/8/8/8/8/8/R3K3 b Q - 0 1",
    "8/8/1k6/8/5R2/8/6K1/4r3 w - - 0 1",
};

class AccumulatorMoves : public ::testing::Test {
protected:
    // Weights over the whole int16 range: the sums wrap all the time.
    std::unique_ptr<PerspectiveNet> net = test::load_or_die(test::random_net_file(2024));
};

// Every move of every kind, made and unmade: the sums are those of the board
// worked out by hand, after the move and after its unmake.
TEST_F(AccumulatorMoves, MakeGivesTheBoardsSumsAndUnmakeRestoresThem) {
    for (const char* fen : MOVE_KIND_FENS) {
        Position pos = parse_fen(fen);
        NNUEAccumulator acc(*net, pos);
        const auto moves = legal_moves(pos);
        ASSERT_FALSE(moves.empty()) << fen;
        for (Move m : moves) {
            const Accumulation before = acc.current(pos);
            pos.make_move_with(m, acc);
            EXPECT_TRUE(test::same_sums(acc.current(pos), test::sums_by_hand(*net, pos)))
                << fen << " " << move_name(m);
            EXPECT_EQ(acc.depth(), 1u);
            pos.unmake_move_with(m, acc);
            EXPECT_TRUE(test::same_sums(acc.current(pos), before)) << fen << " " << move_name(m);
            EXPECT_EQ(acc.depth(), 0u);
        }

        const Accumulation before = acc.current(pos);
        pos.make_null_move_with(acc);
        EXPECT_TRUE(test::same_sums(acc.current(pos), before)) << fen << " null move";
        pos.unmake_null_move_with(acc);
        EXPECT_TRUE(test::same_sums(acc.current(pos), before)) << fen << " null move";
    }
}

// Long lines of moves whose sums are looked at only now and then, as a
// search evaluates some nodes and not others: whenever they are looked at,
// going down or coming back up, they are exactly those of the board worked
// out by hand, and unwinding returns the starting sums. With king buckets the
// kings' walks keep changing buckets and mirrors, so that these sums come
// from the refresh cache, after boards it served plies or whole lines ago,
// as often as from the incremental updates (the count below makes sure).
TEST_F(AccumulatorMoves, RandomLinesMatchTheBoardWheneverLookedAt) {
    std::mt19937 rng(5);
    int refreshes = 0;
    std::vector<const char*> fens(std::begin(MOVE_KIND_FENS), std::end(MOVE_KIND_FENS));
    fens.insert(fens.end(), std::begin(KING_WALK_FENS), std::end(KING_WALK_FENS));
    for (const char* fen : fens) {
        for (int game = 0; game < 4; ++game) {
            Position pos = parse_fen(fen);
            NNUEAccumulator acc(*net, pos);
            const Accumulation start = acc.current(pos);

            std::vector<Move> line;
            for (int ply = 0; ply < 200; ++ply) {  // past the stack's first allocation
                const auto moves = legal_moves(pos);
                if (moves.empty()) break;
                const Move m = moves[rng() % moves.size()];
                if (rng() % 8 == 0) {
                    pos.make_null_move_with(acc);
                    pos.unmake_null_move_with(acc);
                }
                const Color mover = pos.side_to_move;
                const Square king_from = pos.king_square(mover);
                pos.make_move_with(m, acc);
                refreshes += nnue::needs_refresh(mover, king_from, pos.king_square(mover));
                line.push_back(m);
                if (rng() % 4 == 0) {
                    ASSERT_TRUE(test::same_sums(acc.current(pos), test::sums_by_hand(*net, pos)))
                        << fen << " ply " << ply;
                }
            }
            EXPECT_EQ(acc.depth(), line.size());
            while (!line.empty()) {
                pos.unmake_move_with(line.back(), acc);
                line.pop_back();
                if (rng() % 4 == 0) {
                    ASSERT_TRUE(test::same_sums(acc.current(pos), test::sums_by_hand(*net, pos)))
                        << fen << " unwinding to ply " << line.size();
                }
            }
            EXPECT_TRUE(test::same_sums(acc.current(pos), start)) << fen << " game " << game;
        }
    }
    if (nnue::KING_INPUTS) {
        EXPECT_GT(refreshes, 300);
    }
}

// A search's evaluation at the end of each line only, and the lines sharing
// their first moves, as a search's do: whatever ply the cache last served,
// and whether the king crossed its line at the ply evaluated or several
// plies below, each evaluation is the board's.
TEST_F(AccumulatorMoves, KingMovesAcrossBucketsBelowTheEvaluatedPly) {
    for (const char* fen : KING_WALK_FENS) {
        Position pos = parse_fen(fen);
        NNUEAccumulator acc(*net, pos);
        std::mt19937 rng(77);
        for (int line = 0; line < 60; ++line) {
            std::vector<Move> moves;
            const int length = 1 + static_cast<int>(rng() % 6);
            for (int ply = 0; ply < length; ++ply) {
                const auto legal = legal_moves(pos);
                if (legal.empty()) break;
                // Mostly king moves, the others now and then.
                std::vector<Move> king_moves;
                for (Move m : legal)
                    if (pos.mailbox[m.from()].role == King) king_moves.push_back(m);
                const auto& pool = king_moves.empty() || rng() % 4 == 0 ? legal : king_moves;
                moves.push_back(pool[rng() % pool.size()]);
                pos.make_move_with(moves.back(), acc);
            }
            ASSERT_TRUE(test::same_sums(acc.current(pos), test::sums_by_hand(*net, pos)))
                << fen << " line " << line;
            // Back up part of the way only, so that the next line starts
            // inside this one.
            const std::size_t keep = rng() % (moves.size() + 1);
            while (moves.size() > keep) {
                pos.unmake_move_with(moves.back(), acc);
                moves.pop_back();
            }
            if (rng() % 2) {
                ASSERT_TRUE(test::same_sums(acc.current(pos), test::sums_by_hand(*net, pos)))
                    << fen << " backed up, line " << line;
            }
            while (!moves.empty()) {
                pos.unmake_move_with(moves.back(), acc);
                moves.pop_back();
            }
        }
    }
}

TEST_F(AccumulatorMoves, ResetSumsBiasAndPieces) {
    const Position pos = parse_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    NNUEAccumulator acc(*net, Position{});
    acc.push();
    acc.reset(pos);
    EXPECT_TRUE(test::same_sums(acc.current(pos), test::sums_by_hand(*net, pos)));
    EXPECT_EQ(acc.depth(), 1u);  // reset leaves the plies below alone
    acc.pop();
    EXPECT_TRUE(test::same_sums(acc.current(Position{}), test::sums_by_hand(*net, Position{})));
}

// Changes that are not one move's (more than two pieces taken away in one
// ply, or pieces put down on a ply that already has its sums) are applied as
// they come, with the same result; one that sets a king down across its
// perspective's line has that perspective rebuilt from the board.
TEST_F(AccumulatorMoves, ChangesOutsideAMoveApplyAtOnce) {
    const Position pos = parse_fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    struct Change {
        Piece piece;
        Square square;
        bool add;
    };
    const std::vector<Change> changes = {
        {pos.mailbox[0], 0, false},          {pos.mailbox[7], 7, false},
        {pos.mailbox[56], 56, false},        {make_piece(White, Queen), 0, true},
        {make_piece(White, King), 4, false}, {make_piece(White, King), 1, true}};
    Position after = pos;
    for (const Change& c : changes) {
        if (c.add)
            after.place(c.piece, c.square);
        else
            after.remove(c.square);
    }
    const Accumulation expected = test::sums_by_hand(*net, after);

    NNUEAccumulator acc(*net, pos);
    acc.push();
    for (const Change& c : changes)
        c.add ? acc.add_piece(c.piece, c.square) : acc.remove_piece(c.piece, c.square);
    EXPECT_TRUE(test::same_sums(acc.current(after), expected));

    NNUEAccumulator root(*net, pos);
    for (const Change& c : changes)
        c.add ? root.add_piece(c.piece, c.square) : root.remove_piece(c.piece, c.square);
    EXPECT_TRUE(test::same_sums(root.current(after), expected));
    EXPECT_EQ(root.depth(), 0u);
}

TEST(AccumulatorDeathTest, PopWithoutPushStops) {
    const auto net = test::load_or_die(test::random_net_file(1));
    NNUEAccumulator acc(*net, Position{});
    EXPECT_DEATH(acc.pop(), "Stack underflow on unmake move");
}

// ---------------------------------------------------------------------------
// Output layer and scaling.

// Side-to-move output weight i is i + 1, other-side weight -(i + 1), in
// every output bucket, bucket b's weights times b + 1; output bias 1000,
// everything else zero. The sums 1 and 2 pass every activation as they are,
// squared by SCReLU.
TEST(OutputLayer, SideToMoveChoosesWhichRowMeetsWhichWeights) {
    const auto net = test::load_or_die(test::make_net_file(
        [](std::size_t k) -> int {
            for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
                if (k >= test::own_output_value(b) && k < test::other_output_value(b))
                    return static_cast<int>(k - test::own_output_value(b) + 1) * (b + 1);
                if (k >= test::other_output_value(b) && k < test::other_output_value(b) + NNUE_HIDDEN)
                    return -static_cast<int>(k - test::other_output_value(b) + 1) * (b + 1);
            }
            return 0;
        },
        1000));
    alignas(64) int16_t ones[NNUE_HIDDEN], twos[NNUE_HIDDEN], negative[NNUE_HIDDEN];
    for (int j = 0; j < NNUE_HIDDEN; ++j)
        ones[j] = 1, twos[j] = 2, negative[j] = static_cast<int16_t>(-1 - j);
    const int weights = NNUE_HIDDEN * (NNUE_HIDDEN + 1) / 2;  // 1 + 2 + ... + NNUE_HIDDEN
    const int two = nnue::ACTIVATION == nnue::Activation::SquaredClippedRelu ? 4 : 2;
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
        const int w = weights * (b + 1);
        EXPECT_EQ(net->forward(ones, twos, b), 1000 + w - two * w) << b;
        EXPECT_EQ(net->forward(twos, ones, b), 1000 + two * w - w) << b;
        EXPECT_EQ(net->forward(negative, negative, b), 1000) << b;  // all rectified away
        EXPECT_EQ(net->forward(ones, negative, b), 1000 + w) << b;
    }
}

// The output bucket of each piece count, kings included: (n - 2) / 4 with
// eight buckets, so that pawn endings and the opening each have their own.
TEST(OutputLayer, BucketOfEachPieceCount) {
    for (int pieces = 2; pieces <= 32; ++pieces) {
        const int expected = nnue::OUTPUT_BUCKETS == 1 ? 0 : (pieces - 2) / (32 / nnue::OUTPUT_BUCKETS);
        EXPECT_EQ(nnue::output_bucket(pieces), expected) << pieces;
    }
    EXPECT_EQ(nnue::output_bucket(2), 0);
    EXPECT_EQ(nnue::output_bucket(32), nnue::OUTPUT_BUCKETS - 1);
    // Boards the tests make up: no kings, or more than 32 pieces.
    EXPECT_EQ(nnue::output_bucket(0), 0);
    EXPECT_EQ(nnue::output_bucket(40), nnue::OUTPUT_BUCKETS - 1);
    if (nnue::OUTPUT_BUCKETS == 8) {
        const int cases[][2] = {{2, 0}, {5, 0}, {6, 1}, {9, 1}, {10, 2}, {17, 3}, {18, 4}, {29, 6}, {30, 7}};
        for (const auto& [pieces, bucket] : cases) EXPECT_EQ(nnue::output_bucket(pieces), bucket) << pieces;
    }
}

// Through the whole evaluation: a network whose output is its bias alone,
// bucket b's bias b + 1 pawns, scores each board by its piece count.
TEST(Evaluate, ChoosesTheOutputBucketByThePieces) {
    constexpr auto U = static_cast<int32_t>(nnue::OUTPUT_UNIT);
    std::vector<uint8_t> file = test::make_net_file([](std::size_t) { return 0; });
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) nnue::set_output_bias(file, b, (b + 1) * U);
    nnue::seal(file);
    const auto net = test::load_or_die(file);
    for (const char* fen : {"8/8/3k4/8/8/3K4/8/8 w - - 0 1", "8/5k2/8/2p5/2P5/8/1K6/8 b - - 0 1",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"}) {
        const Position pos = parse_fen(fen);
        const int bucket = nnue::output_bucket(popcount(pos.occupied));
        EXPECT_EQ(NNUEAccumulator(*net, pos).evaluate(pos), 252 * (bucket + 1)) << fen;
    }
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
        for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"}) {
            const Position pos = parse_fen(fen);
            EXPECT_EQ(NNUEAccumulator(*net, pos).evaluate(pos), c.score) << c.bias << " " << fen;
        }
    }
}

}  // namespace
}  // namespace tarvix
