// Legal move generation: order, special moves, masks and contradictory input.
#include "chess/movegen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace tarvix {
namespace {

using test::fen;

// Drains a move generator into a list of move names and compares it with what the position allows.
// A generator hands out each move once, so the tests that work in two stages keep their own:
// captures first, then `include_quiets` on the same object for the rest. Others take a fresh one
// from the position, or make and unmake the moves to see that the board and its hash come back.
std::vector<std::string> all_moves(MoveGen& gen) {
    std::vector<std::string> out;
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) out.push_back(move_name(m));
    return out;
}

std::vector<std::string> all_moves(const Position& p) {
    MoveGen gen(p);
    return all_moves(gen);
}

using Moves = std::vector<std::string>;

TEST(MoveGen, StartPositionOrder) {
    // Pawn moves come first, by starting square and then by target, and the knights follow. The
    // order itself is under test, so the list is not sorted before comparing.
    const Moves expected = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                            "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    EXPECT_EQ(all_moves(fen(START_FEN)), expected);
}

TEST(MoveGen, KingEntryWithCastlingInSquareOrder) {
    // Castling is not added at the end but takes its place among the king's targets: c1 before d1,
    // g1 after f1 and before d2.
    const Moves king = {"e1c1", "e1d1", "e1f1", "e1g1", "e1d2", "e1e2", "e1f2"};
    Moves got = all_moves(fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"));
    // The king's moves come last, so the final seven are kept.
    got.erase(got.begin(), got.end() - 7);
    EXPECT_EQ(got, king);
}

TEST(MoveGen, PromotionsCycleQueenRookBishopKnight) {
    const Moves expected = {"e7e8q", "e7e8r", "e7e8b", "e7e8n", "e7f8q", "e7f8r", "e7f8b", "e7f8n"};
    Moves got = all_moves(fen("1k3r2/4P3/8/8/8/8/8/K7 w - - 0 1"));
    // The pawn's eight promotions, four for each target, come before the king's moves, which are
    // cut off.
    got.resize(8);
    EXPECT_EQ(got, expected);
}

TEST(MoveGen, CheckEvasions) {
    // Double check: king moves only.
    for (const auto& m : all_moves(fen("4k3/8/8/8/8/5n2/8/r3K2R w K - 0 1"))) EXPECT_EQ(m.substr(0, 2), "e1");
    // A knight check cannot be blocked: capture it or move the king.
    const Moves knight = all_moves(fen("4k3/8/8/8/8/5n2/6B1/4K3 w - - 0 1"));
    for (const auto& m : knight) EXPECT_TRUE(m.substr(0, 2) == "e1" || m == "g2f3") << m;
    EXPECT_NE(std::find(knight.begin(), knight.end(), "g2f3"), knight.end());
    // No castling out of or through check.
    const Moves through = all_moves(fen("4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1"));
    // The rook on f2 attacks f1, which the king would cross to g1, but neither d1 nor c1, so only
    // the long side is left.
    EXPECT_EQ(std::find(through.begin(), through.end(), "e1g1"), through.end());
    EXPECT_NE(std::find(through.begin(), through.end(), "e1c1"), through.end());
}

TEST(MoveGen, EnPassantRefusedWhenItExposesTheKing) {
    // The capture takes both b5 and c5 off the rank at once and opens it from the rook on h5 to
    // the king on a5. With the king on a4 the same capture is legal.
    const Moves moves = all_moves(fen("8/8/8/KPp4r/8/8/8/7k w - c6 0 1"));
    EXPECT_EQ(std::find(moves.begin(), moves.end(), "b5c6"), moves.end());
    const Moves ok = all_moves(fen("8/8/8/1Pp4r/K7/8/8/7k w - c6 0 1"));
    EXPECT_NE(std::find(ok.begin(), ok.end(), "b5c6"), ok.end());
}

TEST(MoveGen, CapturesFirstThenTheRest) {
    const Position p = fen("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    MoveGen gen = MoveGen::captures(p);
    const Moves captures = all_moves(gen);
    // Colour 2 marks an empty square. The test holds for every capture here because this position
    // has no en-passant square.
    for (const auto& m : captures) EXPECT_NE(p.mailbox[parse_square(m.substr(2, 2)).value()].color, 2) << m;
    gen.include_quiets();
    const Moves quiets = all_moves(gen);
    // The position has 48 legal moves; with the check below that no move is in both lists, this
    // shows that the split loses none.
    EXPECT_EQ(captures.size() + quiets.size(), 48u);
    for (const auto& m : quiets) EXPECT_EQ(std::find(captures.begin(), captures.end(), m), captures.end());
}

TEST(MoveGen, CapturesGeneratorTakesEnPassantAndCapturingPromotions) {
    const Position p = fen("r3k3/1P6/8/3pP3/8/8/8/4K3 w - d6 0 1");
    MoveGen gen = MoveGen::captures(p);
    // Counting uses up nothing: the same five moves are still handed out below.
    EXPECT_EQ(gen.count(), 5u);
    EXPECT_EQ(all_moves(gen), (Moves{"b7a8q", "b7a8r", "b7a8b", "b7a8n", "e5d6"}));
    gen.include_quiets();
    // Captures already handed out are not counted again.
    const uint64_t rest = gen.count();
    const Moves quiets = all_moves(gen);
    EXPECT_EQ(quiets.size(), rest);
    EXPECT_EQ(quiets.size() + 5, MoveList(p).size());
    // A promotion without a capture belongs to the second stage.
    EXPECT_NE(std::find(quiets.begin(), quiets.end(), "b7b8n"), quiets.end());
    EXPECT_EQ(std::find(quiets.begin(), quiets.end(), "e5d6"), quiets.end());
}

TEST(MoveGen, HoldsTheMovesNotHandedOut) {
    const Position p = fen("1k6/4P3/8/8/8/8/4P3/K7 w - - 0 1");
    MoveGen gen(p);
    for (const Move m : MoveList(p)) EXPECT_TRUE(gen.holds(m)) << move_name(m);
    // In turn: a promotion without its letter, one to a king, a letter on an ordinary push, a move
    // from an empty square, and a king's move of two squares.
    for (const char* m : {"e7e8", "e7e8k", "e2e4q", "e3e4", "a1a3"})
        EXPECT_FALSE(gen.holds(test::mv(m))) << m;
    EXPECT_EQ(move_name(gen.next()), "e2e3");
    // Only the move handed out is gone; e2e4, from the same pawn, is still held.
    EXPECT_FALSE(gen.holds(test::mv("e2e3")));
    EXPECT_TRUE(gen.holds(test::mv("e2e4")));
}

// An en-passant square that the board contradicts must never produce a
// move that make cannot carry out.
TEST(MoveGen, ContradictoryFenFieldsGiveNoImpossibleMoves) {
    struct Case {
        const char* fen;
        // "no such" equals no move name: d5e6 is legal in that row, which is there for the loop
        // below.
        const char* absent;
    } cases[] = {
        // (Castling rights that contradict the board are refused when read.)
        {"4k3/8/8/3P4/8/8/8/4K3 w - e6 0 1", "d5e6"},  // no pawn to take
        {"4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1", "no such"},
    };
    for (const auto& c : cases) {
        const Moves moves = all_moves(fen(c.fen));
        EXPECT_EQ(std::find(moves.begin(), moves.end(), c.absent), moves.end()) << c.fen;
        // Every generated move can be made and unmade.
        Position p = fen(c.fen);
        NoAccumulator acc;
        MoveGen gen(p);
        for (Move m = gen.next(); !m.is_none(); m = gen.next()) {
            const uint64_t h = p.hash;
            p.make_move_with(m, acc);
            EXPECT_EQ(p.hash, zobrist_hash(p)) << c.fen << " " << move_name(m);
            // Undone before the next call of `next()`, so that the generator goes on over the
            // position it was built from.
            p.unmake_move_with(m, acc);
            EXPECT_EQ(p.hash, h);
        }
    }
    // A pawn capturing a piece that stands on the recorded en-passant square
    // is an ordinary capture, and unmake puts the piece back where it stood.
    Position p = fen("4k3/8/4n3/3Pp3/8/8/8/4K3 w - e6 0 1");
    NoAccumulator acc;
    p.make_move_with(test::mv("d5e6"), acc);
    // The pawn on e5 must still stand: treated as en passant, the move would have removed it
    // instead of the knight.
    EXPECT_EQ(p.mailbox[parse_square("e5").value()], make_piece(Black, Pawn));
    p.unmake_move_with(test::mv("d5e6"), acc);
    EXPECT_EQ(p.mailbox[parse_square("e6").value()], make_piece(Black, Knight));
    EXPECT_EQ(p.mailbox[parse_square("d5").value()], make_piece(White, Pawn));
}

TEST(MoveGen, LegalityCheckIncludesThePromotionLetter) {
    const Position p = fen("1k6/4P3/8/8/8/8/4P3/K7 w - - 0 1");
    EXPECT_TRUE(is_legal_move(p, test::mv("e7e8q")));
    EXPECT_TRUE(is_legal_move(p, test::mv("e7e8n")));
    // A missing letter does not stand for a queen, and a surplus one, as in e2e4q below, is not
    // ignored.
    EXPECT_FALSE(is_legal_move(p, test::mv("e7e8")));
    EXPECT_FALSE(is_legal_move(p, test::mv("e7e8k")));
    EXPECT_FALSE(is_legal_move(p, test::mv("e7e8p")));
    EXPECT_FALSE(is_legal_move(p, test::mv("e2e4q")));
    EXPECT_TRUE(is_legal_move(p, test::mv("e2e4")));
    EXPECT_FALSE(is_legal_move(p, test::mv("e3e4")));  // empty square
}

}  // namespace
}  // namespace tarvix
