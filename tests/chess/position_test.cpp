// Checks and pins, make/unmake and the hash kept by them.
#include <gtest/gtest.h>

#include <random>

#include "chess/movegen.h"
#include "test_util.h"

namespace tarvix {
namespace {

using test::fen;
using test::mv;
using test::squares;

TEST(Position, ChecksAndPins) {
    // The knight on e2 is the only piece between the rook on e8 and its own king on e1.
    EXPECT_EQ(fen("4r1k1/8/8/8/8/8/4N3/4K3 w - - 0 1").pinned[White], squares({"e2"}));
    const Position pawn = fen("4r1k1/8/8/8/8/8/4p3/4K3 w - - 0 1");
    // The blocker is Black's own pawn, which is no pinned white piece and shuts out the rook's
    // check. From e2 it attacks d1 and f1, not the king on e1.
    EXPECT_EQ(pawn.pinned[White] | pawn.checkers[White], 0u);
    // Both rooks give check at once, one along the rank and one along the file, and both must be
    // in the set.
    EXPECT_EQ(fen("4r1k1/8/8/8/8/8/8/r3K3 w - - 0 1").checkers[White], squares({"a1", "e8"}));
    // With two pieces between rook and king, either may leave the file without exposing the king,
    // so neither is pinned.
    EXPECT_EQ(fen("4r1k1/8/8/4p3/8/8/4N3/4K3 w - - 0 1").pinned[White], 0u);
    EXPECT_FALSE(fen("4k3/pppp4/8/8/8/8/8/4K3 w - - 0 1").non_pawn_material(Black));
    EXPECT_TRUE(fen("4k3/pppn4/8/8/8/8/8/4K3 w - - 0 1").non_pawn_material(Black));
    // Black's knight must not count for White, who has a bare king.
    EXPECT_FALSE(fen("4k3/pppn4/8/8/8/8/8/4K3 w - - 0 1").non_pawn_material(White));
}

TEST(Position, DoublePushRecordsEnPassantOnlyWhenCapturable) {
    Position p = fen(START_FEN);
    NoAccumulator acc;
    p.make_move_with(mv("e2e4"), acc);
    // No black pawn stands on d4 or f4, so none could take on e3 and no square is recorded. The
    // hash therefore matches the FEN below, whose en passant field is "-".
    EXPECT_EQ(p.ep_square, NO_SQUARE);
    // A literal key fixes the values themselves; comparing two computed hashes would not notice if
    // both changed together.
    EXPECT_EQ(p.hash, 0xb3e368b4625b92f0ULL);
    EXPECT_EQ(p.hash, fen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1").hash);
    for (const char* m : {"d7d5", "e4e5", "f7f5"}) p.make_move_with(mv(m), acc);
    // White's pawn has reached e5, so after f7f5 it can take on f6.
    EXPECT_EQ(p.ep_square, parse_square("f6").value());
    EXPECT_EQ(p.hash, zobrist_hash(p));
    p.unmake_move_with(mv("f7f5"), acc);
    p.make_move_with(mv("c7c5"), acc);
    // The same pawn on e5 attacks d6 and f6 only, so c7c5 passes out of its reach and leaves no
    // square.
    EXPECT_EQ(p.ep_square, NO_SQUARE);

    // A pawn pinned along the diagonal it captures on may still take.
    Position pinned = fen("4k3/2bp4/8/4P3/8/6K1/8/8 b - - 0 1");
    pinned.make_move_with(mv("d7d5"), acc);
    // The bishop on c7 pins the e5 pawn to the king on g3, but d6 lies on that same diagonal, so
    // the capture keeps the line shut.
    EXPECT_EQ(pinned.ep_square, parse_square("d6").value());
    EXPECT_TRUE(is_legal_move(pinned, mv("e5d6")));
    // ... but not when the capture opens the rank to the king.
    Position rank = fen("7k/3p4/8/K3P2r/8/8/8/8 b - - 0 1");
    rank.make_move_with(mv("d7d5"), acc);
    // Taking on d6 would remove the pawns on e5 and d5 together, leaving nothing between the rook
    // on h5 and the king on a5. Each pawn alone still blocks, so an ordinary pin test does not
    // show this.
    EXPECT_EQ(rank.ep_square, NO_SQUARE);
    EXPECT_EQ(rank.hash, zobrist_hash(rank));
}

TEST(Position, FiftyMoveCounter) {
    NoAccumulator acc;
    // Castling is no capture and no pawn move: the counter goes on.
    Position p = fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 99 80");
    p.make_move_with(mv("e1g1"), acc);
    EXPECT_EQ(p.halfmove_clock, 100);
    // The move was made by the h1 rook's side, yet the long right goes too, since the king has
    // moved.
    EXPECT_EQ(p.castling, 0);
    EXPECT_EQ(p.mailbox[parse_square("f1").value()], make_piece(White, Rook));
    p.unmake_move_with(mv("e1g1"), acc);
    EXPECT_EQ(p.halfmove_clock, 99);
    EXPECT_EQ(p.castling, WHITE_SHORT | WHITE_LONG);
    // The counter saturates instead of wrapping to zero.
    Position top = fen("4k3/8/8/8/8/8/8/R3K3 w - - 255 200");
    top.make_move_with(mv("a1a2"), acc);
    EXPECT_EQ(top.halfmove_clock, 255);
    Position pawn = fen("4k3/8/8/8/8/8/4P3/4K3 w - - 40 1");
    pawn.make_move_with(mv("e2e3"), acc);
    // A pawn move resets the counter, here from 40 to 0, even without a capture.
    EXPECT_EQ(pawn.halfmove_clock, 0);
}

TEST(Position, FullmoveNumberAtItsTopSurvivesMakeAndUnmake) {
    NoAccumulator acc;
    Position p = fen("4k3/8/8/8/8/8/8/4K3 b - - 0 65535");
    p.make_move_with(mv("e8d8"), acc);
    // The number rises after Black's move, but 65535 is the largest 16-bit value, so it stays
    // there instead of wrapping.
    EXPECT_EQ(p.fullmove, 65535);
    p.unmake_move_with(mv("e8d8"), acc);
    // Taking one off on unmake would give 65534 here, so the old number cannot be derived from the
    // new one.
    EXPECT_EQ(p.fullmove, 65535);
    // Black is to move, so passing meets the same upper limit as the king move above.
    p.make_null_move_with(acc);
    p.unmake_null_move_with(acc);
    EXPECT_EQ(p.fullmove, 65535);
    Position black = fen("4k3/8/8/8/8/8/8/4K3 b - - 0 9");
    black.make_move_with(mv("e8d8"), acc);
    EXPECT_EQ(black.fullmove, 10);
    black.unmake_move_with(mv("e8d8"), acc);
    EXPECT_EQ(black.fullmove, 9);
}

TEST(Position, RightsAndPromotionsMakeAndUnmake) {
    NoAccumulator acc;
    Position p = fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10");
    p.make_move_with(mv("a1a2"), acc);
    EXPECT_EQ(p.castling, WHITE_SHORT | BLACK_SHORT | BLACK_LONG);
    p.make_move_with(mv("e8d8"), acc);
    p.make_move_with(mv("a2a1"), acc);
    // The rook is back on a1, but a right once lost does not return; Black has lost both by the
    // king's move.
    EXPECT_EQ(p.castling, WHITE_SHORT);
    Position q = fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 3 10");
    q.make_move_with(mv("h1h8"), acc);
    // One move costs each side a right: the rook leaves h1 and captures the rook on h8.
    EXPECT_EQ(q.castling, WHITE_LONG | BLACK_LONG);

    Position promo = fen("4kr2/4P3/8/8/8/8/8/4K3 w - - 7 30");
    const Position before = promo;
    // Promotion and capture in one move, so unmake has to bring back the rook on f8 and turn the
    // knight into a pawn on e7.
    promo.make_move_with(mv("e7f8n"), acc);
    EXPECT_EQ(promo.mailbox[parse_square("f8").value()], make_piece(White, Knight));
    EXPECT_EQ(promo.halfmove_clock, 0);
    EXPECT_EQ(promo.hash, zobrist_hash(promo));
    promo.unmake_move_with(mv("e7f8n"), acc);
    EXPECT_EQ(promo.mailbox[parse_square("f8").value()], make_piece(Black, Rook));
    EXPECT_EQ(promo.mailbox[parse_square("e7").value()], make_piece(White, Pawn));
    EXPECT_EQ(promo.hash, before.hash);
}

TEST(Position, NullMove) {
    NoAccumulator acc;
    Position p = fen("4k3/8/8/3pP3/8/8/8/4K3 w - d6 12 40");
    const uint64_t h = p.hash;
    p.make_null_move_with(acc);
    // The chance to take on d6 lasts for one move, so passing gives it up; unmake must restore it.
    EXPECT_EQ(p.ep_square, NO_SQUARE);
    // A null move neither advances nor resets the counter.
    EXPECT_EQ(p.halfmove_clock, 12);
    // A null move saves one state just as a move does, and unmake takes it off again.
    EXPECT_EQ(p.past_states.size(), 1u);
    EXPECT_EQ(p.hash, zobrist_hash(p));
    p.unmake_null_move_with(acc);
    EXPECT_EQ(p.ep_square, parse_square("d6").value());
    EXPECT_EQ(p.hash, h);
}

// Plays long random games: after every make the maintained hash, checks and
// pins must equal a full recomputation, and unmaking everything must restore
// the starting position exactly.
TEST(Position, IncrementalStateMatchesRecomputationOnRandomGames) {
    // The set brings in castling, promotion and en passant, including captures affected by pins,
    // which random play from the standard position would meet less often.
    const char* starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "4k3/2bp4/8/4P3/8/6K1/8/8 b - - 0 1",
    };
    // The seed is fixed, so a failure comes back with the same games on each run.
    std::mt19937 rng(12345);
    NoAccumulator acc;
    for (const char* start : starts) {
        for (int game = 0; game < 40; ++game) {
            Position p = fen(start);
            const Position original = p;
            std::vector<Move> line;
            for (int ply = 0; ply < 200; ++ply) {
                MoveGen gen(p);
                const uint64_t n = gen.count();
                // No legal move means mate or stalemate, and the game stops short of 200 plies.
                // Draw rules are not looked at.
                if (n == 0) break;
                // pick runs from 0 to n - 1. With n = 20 and pick = 3, the first next() gives move
                // 0 and three more give move 3. Counting beforehand must not use up the
                // generator's moves.
                uint64_t pick = rng() % n;
                Move m = gen.next();
                while (pick--) m = gen.next();
                // The search's guess of the next hash (for its prefetch) is
                // exact for every move but the special ones it leaves out.
                const uint64_t guess = p.hash_after(m);
                // Rights and mover are read before the move is made, as afterwards the from square
                // no longer holds the piece.
                const uint8_t rights = p.castling;
                const Piece mover = p.mailbox[m.from()];
                // The last part recognises en passant: a pawn that changes file while its target
                // square is empty.
                const bool special = m.is_promotion() || p.is_castling(m) ||
                                     (mover.role == Pawn && file_of(m.from()) != file_of(m.to()) &&
                                      p.mailbox[m.to()].is_none());
                p.make_move_with(m, acc);
                line.push_back(m);
                // Moves that change the rights or create an en passant square are left out as
                // well. One that merely lets an old en passant square lapse is still compared, so
                // the guess must account for that.
                if (!special && p.castling == rights && p.ep_square == NO_SQUARE) {
                    ASSERT_EQ(guess, p.hash) << start << " after " << move_name(m);
                }
                // The recomputation works on a copy, so it cannot overwrite the maintained values
                // it is compared with.
                Position fresh = p;
                fresh.refresh_checks_and_pins();
                ASSERT_EQ(p.hash, zobrist_hash(p)) << start << " after " << move_name(m);
                ASSERT_EQ(p.pawn_hash, zobrist_pawn_hash(p)) << start << " after " << move_name(m);
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(p.non_pawn_hash[c], zobrist_non_pawn_hash(p, static_cast<Color>(c)))
                        << start << " after " << move_name(m);
                    ASSERT_EQ(p.checkers[c], fresh.checkers[c]);
                    ASSERT_EQ(p.pinned[c], fresh.pinned[c]);
                }
                ASSERT_EQ(p.occupied, p.by_color[0] | p.by_color[1]);
                // The squares each side attacks, square by square.
                for (const Color c : {White, Black}) {
                    Bitboard attacked = 0;
                    // Builds the expected set from the per-square query, giving attacked_by a
                    // second route to the same answer.
                    for (Square s = 0; s < 64; ++s)
                        if (p.attackers_to(s, c, p.occupied)) attacked |= square_bb(s);
                    ASSERT_EQ(p.attacked_by(c), attacked) << start << " after " << move_name(m);
                }
            }
            while (!line.empty()) {
                // Moves are taken back in reverse order, since each unmake needs the position its
                // move had produced.
                p.unmake_move_with(line.back(), acc);
                line.pop_back();
            }
            ASSERT_EQ(p.hash, original.hash);
            ASSERT_TRUE(p.past_states.empty());
            ASSERT_EQ(p.castling, original.castling);
            ASSERT_EQ(p.ep_square, original.ep_square);
            ASSERT_EQ(p.halfmove_clock, original.halfmove_clock);
            ASSERT_EQ(p.fullmove, original.fullmove);
            // The board is compared field by field, because an equal hash alone does not prove
            // that the mailbox and the role sets were restored.
            for (int s = 0; s < 64; ++s) ASSERT_EQ(p.mailbox[s], original.mailbox[s]);
            for (int r = 0; r < 6; ++r) ASSERT_EQ(p.by_role[r], original.by_role[r]);
        }
    }
}

}  // namespace
}  // namespace tarvix
