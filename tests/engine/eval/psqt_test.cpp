#include "engine/eval/psqt.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "eval_test_util.h"

namespace tarvix {
namespace {

using test::legal_moves;
using test::parse_fen;

struct PsqtCase {
    const char* fen;
    int32_t mg, eg;
    int16_t score;
};

TEST(PieceSquareScore, KnownPositions) {
    const PsqtCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 32, -20, -32},
        // Phase 256: only the end-game total counts.
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", -15, 13, 221},
        {"4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", -15, 13, -221},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0},
    };
    for (const PsqtCase& c : cases) {
        const Position pos = parse_fen(c.fen);
        PSQTAccumulator acc;
        acc.reset(pos);
        EXPECT_EQ(acc.mg, c.mg) << c.fen;
        EXPECT_EQ(acc.eg, c.eg) << c.fen;
        EXPECT_EQ(score(pos, acc.mg, acc.eg), c.score) << c.fen;
    }
}

// More material than at the start drives the phase below zero, and it is not
// clamped (and -127.5 truncates toward zero): nine white queens (a2..h2 and
// d1) against a bare king on e8.
TEST(PieceSquareScore, NegativePhaseIsNotClamped) {
    // The e2 queen checks the black king, so it is placed after parsing (a
    // position with the side not to move in check is no legal FEN); the score
    // reads only the board.
    Position pos = parse_fen("4k3/8/8/8/8/8/QQQQ1QQQ/3QK3 w - - 0 1");
    pos.place(make_piece(White, Queen), make_square(4, 1));
    PSQTAccumulator acc;
    acc.reset(pos);
    EXPECT_EQ(acc.mg + 9 * MATERIAL_MG[Queen], 22843);
    EXPECT_EQ(acc.eg + 9 * MATERIAL_EG[Queen], 23897);
    EXPECT_EQ(score(pos, acc.mg, acc.eg), 22320);
}

// Made with moves, the accumulator keeps the sums that reset gives for the
// new position, and unmake brings back the old ones.
TEST(PieceSquareAccumulator, FollowsMakeAndUnmake) {
    const char* const fens[] = {
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
        "1r4kr/8/8/8/8/8/8/1R3K1R w HBhb - 0 1",
    };
    std::mt19937 rng(3);
    for (const char* fen : fens) {
        Position pos = parse_fen(fen);
        PSQTAccumulator acc;
        acc.reset(pos);
        const PSQTAccumulator start = acc;
        std::vector<Move> line;
        for (int ply = 0; ply < 40; ++ply) {
            const std::vector<Move> moves = legal_moves(pos);
            if (moves.empty()) break;
            const Move m = moves[rng() % moves.size()];
            pos.make_move_with(m, acc);
            line.push_back(m);
            PSQTAccumulator fresh;
            fresh.reset(pos);
            ASSERT_EQ(acc.mg, fresh.mg) << fen << " " << move_name(m);
            ASSERT_EQ(acc.eg, fresh.eg) << fen << " " << move_name(m);
        }
        while (!line.empty()) {
            pos.unmake_move_with(line.back(), acc);
            line.pop_back();
        }
        EXPECT_EQ(acc.mg, start.mg);
        EXPECT_EQ(acc.eg, start.eg);
        EXPECT_TRUE(acc.saved.empty());
    }
}

}  // namespace
}  // namespace tarvix
