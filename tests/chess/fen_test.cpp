// FEN parsing: fields, errors and the positions the engine refuses.
#include <gtest/gtest.h>

#include "chess/text.h"
#include "test_util.h"

namespace tarvix {
namespace {

// Reads FEN strings and compares the resulting fields, or the error's message and cause, with
// tables of expected values; then writes positions back and reads them again. Where a text may be
// refused the tests call `Fen::parse` and look at its result; where it must be valid they go
// through `test::fen`. The tests share no state, so a new rule of the parser usually needs just
// one more row in a table.
TEST(Fen, StartPosition) {
    const Position p = test::fen(START_FEN);
    // A fixed number, not a recomputed one: a change of the hash keys shows here even if all the
    // code that computes hashes still agrees with itself.
    EXPECT_EQ(p.hash, 0xd8443b5435ce7176ULL);
    EXPECT_EQ(p.castling, 15);
    EXPECT_EQ(p.ep_square, NO_SQUARE);
    EXPECT_EQ(p.halfmove_clock, 0);
    EXPECT_EQ(p.fullmove, 1);
    EXPECT_TRUE(p.past_states.empty());
    // Ranks 1 and 2 are the low 16 bits, ranks 7 and 8 the high 16.
    EXPECT_EQ(p.occupied, 0xFFFF00000000FFFFULL);
    EXPECT_EQ(p.checkers[0] | p.checkers[1] | p.pinned[0] | p.pinned[1], 0u);
}

// Castling letters may come in any order and repeat, and a '-' among them drops the rights read
// before it: "KQ-k" leaves k alone, 4. File letters mix with the others: "KAh" is white's two
// rights, 3, and k, 4, together 7.
TEST(Fen, FieldVariants) {
    struct Case {
        const char* fen;
        uint8_t castling;
        // Squares count from a1 along the ranks, so "E3" is 2 * 8 + 4 = 20. The upper-case letter
        // is accepted, and so is a square with no pawn near it.
        Square ep;
        // Both clocks are tried at the largest value of their type, 255 and 65535, and with a
        // leading '+'.
        uint8_t halfmove;
        uint16_t fullmove;
    } cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1", 15, NO_SQUARE, 0, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KKQQkkqq - 0 1", 15, NO_SQUARE, 0, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQ-k - 0 1", 4, NO_SQUARE, 0, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", 15, NO_SQUARE, 0, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KAh - 0 1", 7, NO_SQUARE, 0, 1},
        {"4k3/8/8/8/8/8/8/4K3 \t w   - E3 255 65535", 0, 20, 255, 65535},
        {"4k3/8/8/8/8/8/8/4K3 w - - +5 +7", 0, NO_SQUARE, 5, 7},
    };
    for (const auto& c : cases) {
        const auto r = Fen::parse(c.fen);
        // Ends the test here on a refused text, before `value()` is asked of a result that holds
        // an error.
        ASSERT_TRUE(r.ok()) << c.fen << ": " << r.error().message();
        EXPECT_EQ(r.value().castling, c.castling) << c.fen;
        EXPECT_EQ(r.value().ep_square, c.ep) << c.fen;
        EXPECT_EQ(r.value().halfmove_clock, c.halfmove) << c.fen;
        EXPECT_EQ(r.value().fullmove, c.fullmove) << c.fen;
    }
}

// Where a text has several faults, the first one found is reported, with ranks checked from 8
// down: "8/25/3pP45/Kr/..." is blamed for rank 7 (2 + 5 = 7 squares), though rank 6 has 14 and
// rank 5 has 2. The messages are compared whole, so a change of wording must be made here too.
TEST(Fen, ErrorsWithTheirCauses) {
    struct Case {
        const char* fen;
        // Null for a text that must be accepted.
        const char* message;
        // The detail below the message, null when the error must carry none. A bad piece is quoted
        // as a whole character, even one of two UTF-8 bytes.
        const char* cause;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 w - -", "found `4` parts in FEN string, expected 6", nullptr},
        {"4k3/8/8/8/8/8/8/8/4K3 w - - 0 1", "too many slashes", nullptr},
        {"4k3/8/8/8/8/8/8/4Kx2 w - - 0 1", "could not parse piece character", "invalid piece: x"},
        {"4k3/8/8/8/8/8/8/4K\xc3\xa9 w - - 0 1", "could not parse piece character",
         "invalid piece: \xc3\xa9"},
        {"4k3/8/8/8/8/8/8/4K3 W - - 0 1", "could not parse color: 'W'", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w KQkx - 0 1", "could not parse castling rights: 'KQkx'", nullptr},
        {"4k3/8/8/8/8/8/8/4K3 w KI - 0 1", "could not parse castling rights: 'KI'", nullptr},
        // Castling fields that do not fit the board: each right needs its
        // king on the back rank and a rook of its own on that side of it.
        {"4k3/8/8/8/8/8/8/R3K1N1 w KQ - 0 1", "castling rights 'KQ' do not fit the board",
         "'K': no white rook on rank 1 on the king's h-file side"},
        {"4k3/8/8/8/8/8/8/r3K2R w KQ - 0 1", "castling rights 'KQ' do not fit the board",
         "'Q': no white rook on rank 1 on the king's a-file side"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", nullptr, nullptr},
        {"r2k3r/8/8/8/8/8/8/R3K2R w KQkqD - 0 1", "castling rights 'KQkqD' do not fit the board",
         "'D': no white rook on d1"},
        {"4k3/8/8/8/8/8/4K3/R6R w KQ - 0 1", "castling rights 'KQ' do not fit the board",
         "'K': the white king is not on rank 1"},
        {"4k3/8/8/8/8/8/8/4K1Nr w H - 0 1", "castling rights 'H' do not fit the board",
         "'H': no white rook on h1"},
        {"4k3/8/8/8/8/8/8/RR2K3 w BA - 0 1", "castling rights 'BA' do not fit the board",
         "'A': the white king is not between the rooks of b1 and a1"},
        {"r2k3r/8/8/8/8/8/8/4K3 w kqg - 0 1", "castling rights 'kqg' do not fit the board",
         "'g': no black rook on g8"},
        {"rk6/8/8/8/8/8/8/4K3 w k - 0 1", "castling rights 'k' do not fit the board",
         "'k': no black rook on rank 8 on the king's h-file side"},
        {"4k3/8/8/8/8/8/8/4K3 w - e 0 1", "invalid en-passant square", "expected 2 characters, got 1"},
        {"4k3/8/8/8/8/8/8/4K3 w - e9 0 1", "invalid en-passant square", "invalid rank"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 256 1", "invalid halfmove clock",
         "number too large to fit in target type"},
        {"4k3/8/8/8/8/8/8/4K3 w - - -1 1", "invalid halfmove clock", "invalid digit found in string"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 0", "invalid fullmove number",
         "number would be zero for non-zero type"},
        // Positions the engine cannot play.
        {"4k3/8/8/8/8/8/8/8 w - - 0 1", "expected exactly one king per side", nullptr},
        {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", "expected exactly one king per side", nullptr},
        {"4k3/8/8/8/PPPPPPPP/PPPPPPPP/8/4K3 w - - 0 1", "more than 16 pieces of one side", nullptr},
        {"4k3/8/8/8/8/8/4R3/4K3 w - - 0 1", "the side not to move is in check", nullptr},
        // Kings side by side: the side to move could take the other king.
        {"8/8/8/8/3kK3/8/8/8 b - - 0 1", "the side not to move is in check", nullptr},
        // Eight ranks of eight squares, no more and no fewer: a long rank
        // would run on into the next and put pieces where nobody meant them.
        {"4K3p/8/8/8/8/8/8/4k3 w - - 0 1", "rank 8 has 9 squares, expected 8", nullptr},
        {"4k3/8/8/8/8/8/8/RNBQKBN w - - 0 1", "rank 1 has 7 squares, expected 8", nullptr},
        {"k7/8/8/8/8/8/8/K7N w - - 0 1", "rank 1 has 9 squares, expected 8", nullptr},
        {"4k3/8/8/8/8/45/8/4K3 w - - 0 1", "rank 3 has 9 squares, expected 8", nullptr},
        {"8/25/3pP45/Kr/1R1p1k/8/4P1P1/8 w - - 0 1", "rank 7 has 7 squares, expected 8", nullptr},
        {"4k3/8/8/8/8/8/4K3 w - - 0 1", "the board has fewer than 8 ranks", nullptr},
        {"4k3/8/8/8/8/8/8/4K3/ w - - 0 1", "too many slashes", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = Fen::parse(c.fen);
        if (!c.message) {  // the field that fits, beside those that do not
            EXPECT_TRUE(r.ok()) << c.fen;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.fen;
        const Error e = r.error().to_error();
        EXPECT_EQ(e.message, c.message) << c.fen;
        if (c.cause) {
            // The count is asserted first, since the next line reads element 0.
            ASSERT_EQ(e.causes.size(), 1u) << c.fen;
            EXPECT_EQ(e.causes[0], c.cause) << c.fen;
        } else {
            // A cause that the table does not expect is a failure too.
            EXPECT_TRUE(e.causes.empty()) << c.fen;
        }
    }
}

// Written back, a position reads as the canonical text of what was parsed;
// after moves, the fields follow the game (an en-passant square only when the
// capture exists, the clocks).
TEST(Fen, FormatWritesWhatParseReads) {
    struct Case {
        const char* fen;
        // Played from `fen` before writing; empty for a plain round trip. After e2e4 no black pawn
        // can take, so "-" is written; after e2e4 g8f6 e4e5 d7d5 the pawn on e5 can, so d6 is. A
        // square that was read, not reached by a move, is written back unchecked: "E3" gives "e3"
        // on a board without pawns.
        const char* moves;
        const char* written;
    } cases[] = {
        {START_FEN, "", START_FEN},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "",
         "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R  b  qkQK E3 255 65535", "", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq e3 255 65535"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 7 30", "", "r3k2r/8/8/8/8/8/8/R3K2R w Kq - 7 30"},
        {START_FEN, "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"},
        {START_FEN, "e2e4 g8f6 e4e5 d7d5 g1f3",
         "rnbqkb1r/ppp1pppp/5n2/3pP3/8/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 3"},
        {START_FEN, "e2e4 g8f6 e4e5 d7d5", "rnbqkb1r/ppp1pppp/5n2/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 3"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1 a8b8", "1r2k2r/8/8/8/8/8/8/R4RK1 w k - 2 2"},
    };
    for (const auto& c : cases) {
        Position pos = test::fen(c.fen);
        NoAccumulator none;
        // An empty `moves` splits into no words, so the position stays as it was read.
        for (const auto word : split_white_space(c.moves))
            pos.make_move_with(test::mv(std::string(word)), none);
        EXPECT_EQ(Fen::format(pos), c.written) << c.fen << " " << c.moves;
        // After moves `pos.hash` has been updated move by move, while the other side is computed
        // from the written text: a castling right lost in writing would make them differ.
        EXPECT_EQ(test::fen(Fen::format(pos)).hash, pos.hash) << c.fen << " " << c.moves;
    }
}

TEST(Fen, WhiteSpaceIsUnicodeAware) {
    // U+3000 (ideographic space) and U+00A0 separate fields like blanks.
    EXPECT_TRUE(Fen::parse("4k3/8/8/8/8/8/8/4K3\xe3\x80\x80w\xc2\xa0- - 0 1").ok());
    // Blanks at either end give no empty words, and the '\r' of a "\r\n" line end does not stick
    // to the last word.
    EXPECT_EQ(split_white_space("  a \t b\r\n").size(), 2u);
    EXPECT_TRUE(split_white_space(" \t ").empty());
}

}  // namespace
}  // namespace tarvix
