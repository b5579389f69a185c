// Chess960 and double Chess960: the castling field in both forms, castling
// made and unmade, its hash keys and its two notations. The perft counts of
// such positions are in perft.txt.
#include <gtest/gtest.h>

#include <string>

#include "chess/castling_notation.h"
#include "chess/movegen.h"
#include "chess/text.h"
#include "test_util.h"

namespace tarvix {
namespace {

// Start positions: 518 (the standard one), 0, and a double Chess960 one.
constexpr const char* DFRC = "rnkqnbbr/pppppppp/8/8/8/8/PPPPPPPP/BRQKRBNN w EBha - 0 1";

TEST(Chess960, CastlingFieldInBothFormsWritesBackInEither) {
    struct Case {
        const char* fen;
        uint8_t rights;
        const char* xfen;      // the castling field written as X-FEN
        const char* shredder;  // ... and as Shredder-FEN
        bool read_as_shredder;
    } cases[] = {
        {START_FEN, 15, "KQkq", "HAha", false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1", 15, "KQkq", "HAha", true},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 15, "KQkq", "HFhf", false},
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 15, "KQkq", "HFhf", true},
        {DFRC, 15, "KQkq", "EBha", true},
        // Two rooks on one side: K and Q name the outer one, a file letter
        // the inner one, in X-FEN too.
        {"r3k3/8/8/8/8/8/8/RR2K3 w Bq - 0 1", WHITE_LONG | BLACK_LONG, "Bq", "Ba", false},
        {"r3k3/8/8/8/8/8/8/RR2K3 w Qq - 0 1", WHITE_LONG | BLACK_LONG, "Qq", "Aa", false},
        {"r3k3/8/8/8/8/8/8/RR2K3 w Aa - 0 1", WHITE_LONG | BLACK_LONG, "Qq", "Aa", true},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 b gbGB - 0 1", 15, "KQkq", "GBgb", true},
    };
    for (const auto& c : cases) {
        const Position p = test::fen(c.fen);
        EXPECT_EQ(p.castling, c.rights) << c.fen;
        const auto field = [](const std::string& fen) { return std::string(split_white_space(fen)[2]); };
        EXPECT_EQ(field(Fen::format(p, CastlingForm::XFen)), c.xfen) << c.fen;
        EXPECT_EQ(field(Fen::format(p, CastlingForm::Shredder)), c.shredder) << c.fen;
        EXPECT_EQ(field(Fen::format(p)), c.read_as_shredder ? c.shredder : c.xfen) << c.fen;
        // Either form reads back as the same position.
        EXPECT_EQ(test::fen(Fen::format(p, CastlingForm::XFen)).hash, p.hash) << c.fen;
        EXPECT_EQ(test::fen(Fen::format(p, CastlingForm::Shredder)).hash, p.hash) << c.fen;
    }
}

TEST(Chess960, StandardRightsKeepTheirKeysAndOtherRooksHashApart) {
    EXPECT_EQ(test::fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1").hash,
              0xd8443b5435ce7176ULL);
    // The same board and rights bits, castling with another rook.
    EXPECT_NE(test::fen("4k3/8/8/8/8/8/8/RR2K3 w B - 0 1").hash,
              test::fen("4k3/8/8/8/8/8/8/RR2K3 w A - 0 1").hash);
    EXPECT_NE(test::fen("4k3/8/8/8/8/8/8/RR2K3 w B - 0 1").hash,
              test::fen("4k3/8/8/8/8/8/8/RR2K3 w - - 0 1").hash);
}

// Castling leaves king and rook on the standard squares whatever they
// started on, and gives up both rights of its side; a rook's move or capture
// gives up that rook's right only. Unmake restores the position exactly.
TEST(Chess960, CastlingAndRightsAfterAMove) {
    struct Case {
        const char* fen;
        const char* move;  // the move word
        const char* after;
    } cases[] = {
        {"1k6/8/8/8/8/8/8/3K2R1 w G - 0 1", "d1g1", "1k6/8/8/8/8/8/8/5RK1 b - - 1 1"},  // onto the rook
        {"4k3/8/8/8/8/8/8/5RK1 w F - 0 1", "g1f1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},   // long from g1
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},    // the king stays
        {"4k3/8/8/8/8/8/8/5KR1 w G - 0 1", "f1g1", "4k3/8/8/8/8/8/8/5RK1 b - - 1 1"},   // they swap
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "4k3/8/8/8/8/8/8/2KR4 b - - 1 1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1c1", "4k3/8/8/8/8/8/8/R1K5 b - - 1 1"},  // a king's step
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 1 1"},
        {DFRC, "d1e1", nullptr},  // blocked: no such move
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 b GBgb - 0 1", "e8b8", "2kr2r1/8/8/8/8/8/8/1R2K1R1 w GB - 1 2"},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "g1g8", "1r2k1R1/8/8/8/8/8/8/1R2K3 b Bb - 0 1"},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "b1b7", "1r2k1r1/1R6/8/8/8/8/8/4K1R1 b Ggb - 1 1"},
    };
    for (const auto& c : cases) {
        Position p = test::fen(c.fen);
        const Move m = test::mv(c.move);
        ASSERT_EQ(is_legal_move(p, m), c.after != nullptr) << c.fen << " " << c.move;
        if (!c.after) continue;
        const Position before = p;
        NoAccumulator acc;
        p.make_move_with(m, acc);
        EXPECT_EQ(Fen::format(p), c.after) << c.fen << " " << c.move;
        EXPECT_EQ(p.hash, zobrist_hash(p)) << c.fen << " " << c.move;
        p.unmake_move_with(m, acc);
        EXPECT_EQ(Fen::format(p), Fen::format(before)) << c.fen << " " << c.move;
        EXPECT_EQ(p.hash, before.hash) << c.fen << " " << c.move;
        EXPECT_EQ(p.occupied, before.occupied) << c.fen << " " << c.move;
    }
}

// A castling move word, written in each notation, and read back from each.
TEST(Chess960, CastlingInBothNotations) {
    struct Case {
        const char* fen;
        const char* move;        // the move word
        const char* king_step;   // written with the option off
        const char* takes_rook;  // ... and on
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "e1g1", "e1h1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "e1c1", "e1a1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", "e8c8", "e8a8"},
        {"1k6/8/8/8/8/8/8/3K2R1 w G - 0 1", "d1g1", "d1g1", "d1g1"},
        {"4k3/8/8/8/8/8/8/5RK1 w F - 0 1", "g1f1", "g1c1", "g1f1"},
        {"4k3/8/8/8/8/8/8/6KR w H - 0 1", "g1h1", "g1g1", "g1h1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1a1", "b1c1", "b1a1"},
        {"4k3/8/8/8/8/8/8/RK6 w A - 0 1", "b1c1", "b1c1", "b1c1"},  // the king's step
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", "e1f1", "e1f1"},
    };
    for (const auto& c : cases) {
        const Position p = test::fen(c.fen);
        const Move m = test::mv(c.move);
        const Move step = test::mv(c.king_step), takes = test::mv(c.takes_rook);
        EXPECT_EQ(written_move(p, m, CastlingNotation::KingStep), step) << c.fen << " " << c.move;
        EXPECT_EQ(written_move(p, m, CastlingNotation::KingTakesRook), takes) << c.fen << " " << c.move;
        // b1c1 reads as the king's step where castling is written alike.
        if (std::string(c.move) != "b1a1") {
            EXPECT_EQ(read_move(p, step, CastlingNotation::KingStep), m) << c.fen << " " << c.move;
        }
        EXPECT_EQ(read_move(p, takes, CastlingNotation::KingTakesRook), m) << c.fen << " " << c.move;
        // The other notation's text is no castling there.
        if (step != takes && p.is_castling(m)) {
            EXPECT_NE(read_move(p, takes, CastlingNotation::KingStep), m) << c.fen << " " << c.move;
            EXPECT_NE(read_move(p, step, CastlingNotation::KingTakesRook), m) << c.fen << " " << c.move;
        }
    }
}

// A line is written ply by ply: the rook's e1g1 late in the line is no
// castling, whatever the square names recall.
TEST(Chess960, LineWrittenInThePositionsItPasses) {
    const Position p = test::fen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    std::vector<Move> line;
    for (const auto word : split_white_space("e1g1 e8c8 g1h1 c8b8 f1e1 b8a8 e1g1"))
        line.push_back(test::mv(std::string(word)));
    std::string written;
    for (const Move m : written_line(p, line, CastlingNotation::KingTakesRook)) written += move_name(m) + " ";
    EXPECT_EQ(written, "e1h1 e8a8 g1h1 c8b8 f1e1 b8a8 e1g1 ");
    EXPECT_EQ(written_line(p, line, CastlingNotation::KingStep), line);
}

// Every move of Chess960 positions keeps the kept hash equal to the
// recomputed one and unmakes to the same board.
TEST(Chess960, HashFollowsEveryMove) {
    for (const char* fen :
         {DFRC, "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", "4k3/8/8/8/8/8/8/qR1K4 w B - 0 1",
          "rn1qbrkb/pppppppp/4n3/8/5P1P/6B1/PPPPP1P1/RNQN1KRB w GA - 3 4"}) {
        Position p = test::fen(fen);
        NoAccumulator acc;
        for (const Move m : MoveList(p)) {
            const uint64_t h = p.hash;
            p.make_move_with(m, acc);
            EXPECT_EQ(p.hash, zobrist_hash(p)) << fen << " " << move_name(m);
            for (const Move reply : MoveList(p)) {
                p.make_move_with(reply, acc);
                EXPECT_EQ(p.hash, zobrist_hash(p)) << fen << " " << move_name(m) << " " << move_name(reply);
                p.unmake_move_with(reply, acc);
            }
            p.unmake_move_with(m, acc);
            EXPECT_EQ(p.hash, h) << fen << " " << move_name(m);
        }
        EXPECT_EQ(Fen::format(p), Fen::format(test::fen(fen)));
    }
}

}  // namespace
}  // namespace tarvix
