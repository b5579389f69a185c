// The input features of nnue/features.h: how each perspective's king chooses
// its bucket and its mirror, and that the numbering gives a board and its
// twins (the colour flip always, the mirror across the d/e line in a build
// with the mirror) the same evaluation, to the unit, whatever the weights.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../eval_test_util.h"
#include "chess/position/fen.h"
#include "engine/eval/nnue.h"
#include "test_net.h"

namespace tarvix {
namespace {

using nnue::view_of;

// Each view numbers the 768 (piece, square) pairs onto its bucket's 768
// inputs one to one; every bucket is some king square's; a king on the
// other colour's mirrored square gives the other perspective the same view;
// and with the mirror, a king and its mirror across the d/e line share their
// bucket, on files e-h unmirrored, on files a-d mirrored.
TEST(Features, EveryBucketIsNumberedOneToOne) {
    std::set<int> buckets;
    for (const Color perspective : {White, Black}) {
        for (Square king = 0; king < 64; ++king) {
            const nnue::View v = view_of(perspective, king);
            const int bucket = nnue::king_bucket(perspective, king);
            buckets.insert(bucket);
            ASSERT_LT(v.set, nnue::INPUT_SETS);
            std::set<int> inputs;
            for (int c = 0; c < 2; ++c)
                for (int r = 0; r < 6; ++r)
                    for (Square s = 0; s < 64; ++s)
                        inputs.insert(
                            nnue::feature_index(perspective, king, make_piece(Color(c), Role(r)), s));
            ASSERT_EQ(inputs.size(), 768u);
            EXPECT_EQ(*inputs.begin(), 768 * bucket);
            EXPECT_EQ(*inputs.rbegin(), 768 * bucket + 767);

            const nnue::View other = view_of(~perspective, static_cast<Square>(king ^ 56));
            EXPECT_EQ(other.set, v.set) << int(king);
            EXPECT_EQ(other.base, v.base);
            if (nnue::MIRRORED) {
                const nnue::View across = view_of(perspective, static_cast<Square>(king ^ 7));
                EXPECT_EQ(across.base, v.base) << int(king);
                EXPECT_NE(across.set, v.set) << int(king);
                EXPECT_EQ((v.flip & 7) != 0, file_of(king) < 4) << int(king);
            } else {
                EXPECT_EQ(v.set, 0);
                EXPECT_EQ(v.flip, perspective == White ? 0 : 56);
            }
        }
    }
    EXPECT_EQ(static_cast<int>(buckets.size()), nnue::KING_BUCKETS);
    EXPECT_EQ(NNUE_INPUTS, 768 * nnue::KING_BUCKETS);
}

// A king move needs a refresh of its own perspective when it changes the
// bucket or crosses the d/e line (with the mirror), and never without
// king inputs.
TEST(Features, KingMovesThatNeedARefresh) {
    for (const Color perspective : {White, Black}) {
        for (Square from = 0; from < 64; ++from) {
            for (Square to = 0; to < 64; ++to) {
                const bool crosses = (file_of(from) < 4) != (file_of(to) < 4);
                const bool rebucketed =
                    nnue::king_bucket(perspective, from) != nnue::king_bucket(perspective, to);
                EXPECT_EQ(nnue::needs_refresh(perspective, from, to),
                          nnue::MIRRORED && (crosses || rebucketed))
                    << int(from) << " " << int(to);
            }
        }
    }
}

// The sixteen-bucket map, square by square where it matters: the corners
// and the files next to the king's first square have buckets of their own,
// the far ranks share them by pairs of files and ranks.
TEST(Features, SixteenBucketMap) {
    if (TARVIX_NET_KING_BUCKETS != 16) GTEST_SKIP() << "this build has another map";
    const struct {
        Color perspective;
        const char* king;
        int bucket;
        bool mirrored;
    } cases[] = {
        {White, "e1", 0, false}, {White, "g1", 2, false},  {White, "h1", 3, false},  {White, "b1", 2, true},
        {White, "d1", 0, true},  {Black, "g8", 2, false},  {Black, "c8", 1, true},   {White, "e3", 8, false},
        {White, "f4", 9, false}, {White, "e5", 12, false}, {White, "h6", 13, false}, {White, "a8", 15, true},
        {Black, "a1", 15, true},
    };
    for (const auto& c : cases) {
        const Square k = parse_square(c.king).value();
        EXPECT_EQ(nnue::king_bucket(c.perspective, k), c.bucket) << c.king;
        EXPECT_EQ(view_of(c.perspective, k).set % 2 == 1, c.mirrored) << c.king;
    }
}

// Positions of every kind, and those along random games from them.
std::vector<std::string> twin_fens(bool without_castling) {
    const char* const starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "8/5k2/8/2p5/2P5/8/1K6/8 b - - 0 1",
    };
    std::vector<std::string> out;
    std::mt19937 rng(3);
    for (const char* start : starts) {
        Position pos = test::parse_fen(start);
        for (int ply = 0; ply < 60; ++ply) {
            if (!without_castling || pos.castling == 0) out.push_back(Fen::format(pos));
            const auto moves = test::legal_moves(pos);
            if (moves.empty()) break;
            NoAccumulator none;
            pos.make_move_with(moves[rng() % moves.size()], none);
        }
    }
    return out;
}

// A board with the colours swapped and the ranks mirrored, the other side to
// move, is the same position to the network: each perspective sees the
// other's board, so the score is the same to the unit, with any weights, in
// every bucket.
TEST(Features, ColourFlippedTwinsEvaluateAlike) {
    const auto net = test::load_or_die(test::random_net_file(31));
    int checked = 0;
    for (const std::string& fen : twin_fens(false)) {
        const Position pos = test::parse_fen(fen);
        const Position twin = test::parse_fen(test::colour_flipped_fen(fen));
        ASSERT_EQ(NNUEAccumulator(*net, pos).evaluate(pos), NNUEAccumulator(*net, twin).evaluate(twin))
            << fen;
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

// With the mirror, a board without castling rights and its mirror across
// the d/e line are one input: the same score, whichever half the kings are on.
TEST(Features, FileMirroredTwinsEvaluateAlikeWithTheMirror) {
    if (!nnue::MIRRORED) GTEST_SKIP() << "this build's inputs have no mirror";
    const auto net = test::load_or_die(test::random_net_file(37));
    int checked = 0;
    for (const std::string& fen : twin_fens(true)) {
        const Position pos = test::parse_fen(fen);
        const Position twin = test::parse_fen(test::file_mirrored_fen(fen));
        ASSERT_EQ(NNUEAccumulator(*net, pos).evaluate(pos), NNUEAccumulator(*net, twin).evaluate(twin))
            << fen << " against " << Fen::format(twin);
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace tarvix
