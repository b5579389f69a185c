// Draws by rule: the fifty-move rule and the mate that outranks it, the two
// material rules, and repetition counted back to the last irreversible move.
#include "chess/rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_util.h"

namespace tarvix {
namespace {

using test::fen;

TEST(Rules, FiftyMovesAndCheckmate) {
    const struct {
        const char* fen;
        bool fifty, mate;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80", true, true},   // mated on the hundredth ply
        {"R5k1/5pp1/8/8/8/8/8/6K1 b - - 100 80", true, false},  // in check with a way out
        {"6k1/5ppp/8/8/8/8/8/R5K1 b - - 99 80", false, false},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", false, false},  // stalemate is no mate
    };
    for (const auto& c : cases) {
        const Position p = fen(c.fen);
        EXPECT_EQ(fifty_moves_reached(p), c.fifty) << c.fen;
        EXPECT_EQ(is_checkmate(p), c.mate) << c.fen;
    }
}

TEST(Rules, InsufficientMaterial) {
    const struct {
        const char* name;
        const char* fen;
        bool one_minor, insufficient;
    } cases[] = {
        {"bare kings", "8/8/4k3/8/8/2K5/8/8 w - - 0 1", true, true},
        {"king and knight", "8/8/4k3/8/8/2K5/5N2/8 w - - 0 1", true, true},
        {"king and bishop", "8/8/4k3/8/8/2K5/8/2b5 b - - 0 1", true, true},
        {"king and pawn", "8/8/4k3/8/8/2K5/5P2/8 w - - 0 1", false, false},
        {"king and rook", "8/8/4k3/8/8/2K5/5R2/8 w - - 0 1", false, false},
        {"bishops on one colour", "8/8/4k3/3b4/8/2K5/8/7B w - - 0 1", false, true},
        {"bishops on opposite colours", "8/8/4k3/4b3/8/2K5/8/7B w - - 0 1", false, false},
        {"two bishops of one side", "8/8/4k3/8/8/2K5/8/5B1B w - - 0 1", false, false},
        {"bishop against knight", "8/8/4k3/3n4/8/2K5/8/7B w - - 0 1", false, false},
        {"two knights", "8/8/4k3/8/8/2K5/8/5N1N w - - 0 1", false, false},
    };
    for (const auto& c : cases) {
        const Position p = fen(c.fen);
        EXPECT_EQ(at_most_one_minor(p), c.one_minor) << c.name;
        EXPECT_EQ(insufficient_material(p), c.insufficient) << c.name;
    }
}

TEST(Rules, RepetitionsAreCountedBack) {
    Position p = fen(START_FEN);
    NoAccumulator acc;
    auto play = [&](std::vector<const char*> moves) {
        for (const char* m : moves) p.make_move_with(test::mv(m), acc);
    };
    const std::vector<const char*> knights_out_and_back = {"g1f3", "g8f6", "f3g1", "f6g8"};
    EXPECT_FALSE(repeated(p, 1));
    play({"g1f3", "g8f6", "f3g1"});
    EXPECT_FALSE(repeated(p, 1));
    play({"f6g8"});
    EXPECT_TRUE(repeated(p, 1));
    EXPECT_FALSE(repeated(p, 2));
    play(knights_out_and_back);
    EXPECT_TRUE(repeated(p, 2));
    EXPECT_FALSE(repeated(p, 3));
    // After a pawn move the earlier positions are out of reach.
    play({"e2e4", "e7e5"});
    EXPECT_FALSE(repeated(p, 1));
    play(knights_out_and_back);
    EXPECT_TRUE(repeated(p, 1));
    EXPECT_FALSE(repeated(p, 2));
}

}  // namespace
}  // namespace tarvix
