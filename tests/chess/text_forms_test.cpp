// Text forms of squares, roles, pieces and moves, and integer parsing.
#include <gtest/gtest.h>

#include "chess/bitboard.h"
#include "chess/error.h"
#include "chess/move.h"
#include "chess/piece.h"

namespace tarvix {
namespace {

// Parsers are fed good and bad text, and both the values and the exact error wording are compared,
// so a reworded message fails here. Squares and roles are the parts from which move text is built,
// and their errors come back as the causes of a move's error, which the report layout at the end
// then prints.
TEST(Square, ParsesEitherCaseAndPrintsLowerCase) {
    // Squares count along the ranks from a1: e4 is file 4 on rank index 3, so 3 * 8 + 4 = 28.
    EXPECT_EQ(parse_square("e4").value(), 28);
    EXPECT_EQ(parse_square("E4").value(), 28);
    EXPECT_EQ(parse_square("h8").value(), 63);
    EXPECT_EQ(parse_square("a1").value(), 0);
    EXPECT_EQ(square_name(28), "e4");
}

// The length is judged first, then the file, then the rank, so "z9" with both wrong reports the
// file. Length is in bytes: the two-byte character passes as 2 and fails on its first byte.
TEST(Square, ErrorsNameTheFirstFault) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"e", "expected 2 characters, got 1"},
        {"e44", "expected 2 characters, got 3"},
        {"i4", "invalid file"},
        {"e9", "invalid rank"},
        {"e0", "invalid rank"},
        {"z9", "invalid file"},
        {"\xc3\xa9", "invalid file"},  // one two-byte character
    };
    for (const auto& c : cases) {
        const auto r = parse_square(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
}

TEST(Piece, RolesAndPieces) {
    EXPECT_EQ(parse_role("K").value(), King);
    EXPECT_EQ(parse_role("p").value(), Pawn);
    EXPECT_EQ(parse_role("x").error().message(), "invalid role: x");
    EXPECT_EQ(parse_piece("k").value(), make_piece(Black, King));
    EXPECT_EQ(parse_piece("K").value(), make_piece(White, King));
    EXPECT_EQ(parse_piece("1").error().message(), "invalid piece: 1");
}

TEST(MoveText, RoundTripsAndEncodes) {
    // The low six bits hold the from square, 12 for e2, and the next six the to square, 28 for e4.
    EXPECT_EQ(parse_move("e2e4").value().raw, 0x670C);
    EXPECT_EQ(move_name(Move(uint16_t{0x670C})), "e2e4");
    EXPECT_EQ(parse_move("e7e8q").value().promotion(), Queen);
    EXPECT_EQ(move_name(parse_move("E7E8Q").value()), "e7e8q");
    // Parsing asks only that the fifth letter names a role; whether a pawn may become a king is
    // not its concern.
    EXPECT_EQ(parse_move("e7e8k").value().promotion(), King);
    EXPECT_EQ(parse_move("e7e8p").value().promotion(), Pawn);
    EXPECT_EQ(move_name(NO_MOVE), "a1a1p");
}

TEST(MoveText, ErrorsCarryTheirCause) {
    // The split literal below is needed because "2e4" would otherwise be read as more hex digits
    // of the escape before it.
    struct Case {
        const char* text;
        const char* message;
        const char* cause;  // nullptr: none
    } cases[] = {
        {"e2e", "expected 4 or 5 characters, found 3", nullptr},
        {"e2e4qq", "expected 4 or 5 characters, found 6", nullptr},
        {"e9e4", "invalid square", "invalid rank"},
        {"e2z4", "invalid square", "invalid file"},
        {"e7e8x", "invalid role", "invalid role: x"},
        {"\xc3\xa9"
         "2e4",
         "invalid square", "invalid file"},
    };
    for (const auto& c : cases) {
        const auto r = parse_move(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        const Error e = r.error().to_error();
        EXPECT_EQ(e.message, c.message) << c.text;
        if (c.cause) {
            ASSERT_EQ(e.causes.size(), 1u);
            EXPECT_EQ(e.causes[0], c.cause);
        } else {
            EXPECT_TRUE(e.causes.empty());
        }
    }
}

TEST(ParseInt, FollowsTheUsualRules) {
    EXPECT_EQ(parse_int<uint8_t>("255").value(), 255);
    EXPECT_EQ(parse_int<uint8_t>("+5").value(), 5);
    EXPECT_EQ(parse_int<int32_t>("-2147483648").value(), INT32_MIN);
    EXPECT_EQ(parse_int<uint64_t>("18446744073709551615").value(), UINT64_MAX);
    // Digits are taken from the left, so "300x" overflows at 300 before the x is seen. A minus
    // sign on an unsigned type counts as a bad digit, not as a number too small.
    struct Case {
        const char* text;
        IntErrorKind kind;
    } u8_cases[] = {{"", IntErrorKind::Empty},          {"256", IntErrorKind::PosOverflow},
                    {"-1", IntErrorKind::InvalidDigit}, {"+", IntErrorKind::InvalidDigit},
                    {"1 ", IntErrorKind::InvalidDigit}, {"300x", IntErrorKind::PosOverflow}};
    for (const auto& c : u8_cases) EXPECT_EQ(parse_int<uint8_t>(c.text).error().kind, c.kind) << c.text;
    EXPECT_EQ(parse_int<int32_t>("-2147483649").error().message(), "number too small to fit in target type");
    EXPECT_EQ(parse_int<int32_t>("-").error().kind, IntErrorKind::InvalidDigit);
    EXPECT_EQ(parse_nonzero_int<uint16_t>("0").error().message(), "number would be zero for non-zero type");
}

// A single cause is printed without a number; from two on they are numbered from 0.
TEST(ErrorReport, LayoutByNumberOfCauses) {
    EXPECT_EQ(format_error_report(Error("boom")), "Error: boom\n");
    EXPECT_EQ(format_error_report(Error("invalid square", {"invalid rank"})),
              "Error: invalid square\n\nCaused by:\n    invalid rank\n");
    EXPECT_EQ(format_error_report(Error("a", {"b", "c"})), "Error: a\n\nCaused by:\n    0: b\n    1: c\n");
}

}  // namespace
}  // namespace tarvix
