// Geometry and slider attack tables.
#include <gtest/gtest.h>

#include <random>

#include "chess/attacks/magic.h"
#include "chess/attacks/tables.h"
#include "test_util.h"

namespace tarvix {
namespace {

using test::squares;

// Compares the precomputed step, line and slider tables with square sets written out by hand, then
// the magic lookups with a plain walk along the rays. The fixture keeps no state and only lends
// its tests `sq`, which turns a square name into an index.
class Tables : public ::testing::Test {
protected:
    static Square sq(const char* n) { return parse_square(n).value(); }
};

TEST_F(Tables, StepTables) {
    EXPECT_EQ(PAWN_MOVES[White][sq("e2")], squares({"e3", "e4"}));
    EXPECT_EQ(PAWN_MOVES[White][sq("e3")], squares({"e4"}));
    EXPECT_EQ(PAWN_MOVES[Black][sq("e7")], squares({"e6", "e5"}));
    EXPECT_EQ(PAWN_MOVES[White][sq("e8")], 0u);
    EXPECT_EQ(PAWN_ATTACKS[White][sq("a2")], squares({"b3"}));
    EXPECT_EQ(PAWN_ATTACKS[Black][sq("h7")], squares({"g6"}));
    EXPECT_EQ(PAWN_ATTACKS[Black][sq("d1")], 0u);
    EXPECT_EQ(KING_MOVES[sq("a1")], squares({"b1", "a2", "b2"}));
    EXPECT_EQ(KNIGHT_MOVES[sq("h1")], squares({"f2", "g3"}));
}

TEST_F(Tables, LinesAndBetween) {
    // LINE runs to both edges of the board, past the two squares given: a1 and c3 yield all of
    // a1-h8. Squares on no common line, or one square twice, yield 0.
    EXPECT_EQ(LINE[sq("a1")][sq("c3")], 0x8040201008040201ULL);
    EXPECT_EQ(LINE[sq("a1")][sq("b3")], 0u);
    EXPECT_EQ(LINE[sq("e4")][sq("e4")], 0u);
    EXPECT_EQ(LINE[sq("e1")][sq("e5")], FILE_A << 4);
    // BETWEEN leaves out both ends, so neighbours such as e1 and e2 yield 0.
    EXPECT_EQ(BETWEEN[sq("a1")][sq("h8")], squares({"b2", "c3", "d4", "e5", "f6", "g7"}));
    EXPECT_EQ(BETWEEN[sq("h8")][sq("a1")], BETWEEN[sq("a1")][sq("h8")]);
    EXPECT_EQ(BETWEEN[sq("e1")][sq("e2")], 0u);
    EXPECT_EQ(BETWEEN[sq("a1")][sq("b3")], 0u);
}

TEST_F(Tables, MagicLayout) {
    // The last square of a ray is not counted, as a blocker there changes nothing: a rook has 6 +
    // 6 squares from a1, 5 + 5 from d4.
    EXPECT_EQ(ROOK_MAGICS[0].bits, 12);
    EXPECT_EQ(ROOK_MAGICS[sq("d4")].bits, 10);
    EXPECT_EQ(BISHOP_MAGICS[sq("e5")].bits, 9);
    EXPECT_EQ(BISHOP_MAGICS[0].bits, 6);
    EXPECT_EQ(ROOK_MAGICS[63].offset + (std::size_t{1} << ROOK_MAGICS[63].bits), ROOK_TABLE_SIZE);
    EXPECT_EQ(BISHOP_MAGICS[63].offset + (std::size_t{1} << BISHOP_MAGICS[63].bits), BISHOP_TABLE_SIZE);
    EXPECT_EQ(rook_attacks(sq("a1"), squares({"a4", "d1"})), squares({"a2", "a3", "a4", "b1", "c1", "d1"}));
}

// The magic lookup must agree with walking the rays for any occupancy.
TEST_F(Tables, SliderLookupsMatchRayWalks) {
    std::mt19937_64 rng(7);
    auto walk = [](Square s, Bitboard occ, bool rook) {
        Bitboard r = 0;
        const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (int d = rook ? 0 : 4; d < (rook ? 4 : 8); ++d)
            for (int f = file_of(s) + dirs[d][0], k = rank_of(s) + dirs[d][1];
                 f >= 0 && f < 8 && k >= 0 && k < 8; f += dirs[d][0], k += dirs[d][1]) {
                // Added before the test for a blocker, so the blocker's own square counts as
                // attacked.
                r |= square_bb(make_square(f, k));
                if (contains(occ, make_square(f, k))) break;
            }
        return r;
    };
    for (int i = 0; i < 20000; ++i) {
        const Square s = static_cast<Square>(rng() % 64);
        // Two random words ANDed fill about a quarter of the board, so rays of many lengths occur.
        const Bitboard occ = rng() & rng();
        ASSERT_EQ(rook_attacks(s, occ), walk(s, occ, true));
        ASSERT_EQ(bishop_attacks(s, occ), walk(s, occ, false));
    }
    EXPECT_EQ(ROOK_RAYS[0], rook_attacks(0, 0));
    EXPECT_EQ(BISHOP_RAYS[sq("d4")], bishop_attacks(sq("d4"), 0));
}

}  // namespace
}  // namespace tarvix
