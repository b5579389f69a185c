// Move ordering: the static exchange test, the order of the picker's stages,
// the histories' part in it, and the table move's legality check.
#include "engine/search/movepicker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../chess/test_util.h"
#include "chess/movegen.h"
#include "engine/search/see.h"

namespace tarvix {
namespace {

using test::fen;
using test::mv;

struct SeeCase {
    const char* name;
    const char* fen;
    const char* move;
    int32_t threshold;
    bool passes;
};

const SeeCase SEE_CASES[] = {
    {"pawn takes defended knight", "4k3/8/4p3/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 1, true},
    {"knight for knight wins nothing", "4k3/8/4p3/3n4/8/2N5/8/4K3 w - - 0 1", "c3d5", 1, false},
    {"knight for knight breaks even", "4k3/8/4p3/3n4/8/2N5/8/4K3 w - - 0 1", "c3d5", 0, true},
    {"queen takes pawn defended by pawn", "4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 1, false},
    {"undefended pawn", "4k3/8/8/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", 1, true},
    {"en passant wins a pawn", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 1, true},
    // The rook behind the capturing one is not seen: the sliders are found
    // on the board before the move, and a pawn recapture uncovers diagonals only.
    {"rook behind the capturer does not support", "4k3/2p5/3n4/8/8/8/3R4/3RK3 w - - 0 1", "d2d6", -400,
     false},
    {"the same exchange without the x-ray margin", "4k3/2p5/3n4/8/8/8/3R4/3RK3 w - - 0 1", "d2d6", -500,
     true},
    // A capture-promotion counts the new queen only, not the captured rook.
    {"capture-promotion recaptured by a queen", "r6q/1P6/8/8/8/8/8/k3K3 w - - 0 1", "b7a8q", 1, false},
    {"capture-promotion that survives", "r7/1P6/8/8/8/8/8/k3K3 w - - 0 1", "b7a8q", 1, true},
    // A pinned defender may not recapture off its pin line.
    {"pinned defender does not count", "4k3/4n3/8/3p4/8/5B2/8/K3R3 w - - 0 1", "f3d5", 1, true},
    {"unpinned defender counts", "4k3/4n3/8/3p4/8/5B2/8/K6R w - - 0 1", "f3d5", 1, false},
};

TEST(See, ExchangeCases) {
    for (const SeeCase& c : SEE_CASES) {
        const Position pos = fen(c.fen);
        ASSERT_TRUE(is_legal_move(pos, mv(c.move))) << c.name;
        EXPECT_EQ(see_passes(pos, mv(c.move), c.threshold), c.passes) << c.name;
    }
}

std::vector<std::string> drain(MovePicker& picker, const Position& pos) {
    std::vector<std::string> out;
    for (Move m = picker.next(pos); !m.is_none(); m = picker.next(pos)) out.push_back(move_name(m));
    return out;
}

std::set<std::string> legal_set(const Position& pos) {
    std::set<std::string> out;
    MoveGen gen(pos);
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) out.insert(move_name(m));
    return out;
}

Move parse_or_none(const char* text) { return *text ? mv(text) : NO_MOVE; }

// Pawn takes knight (good), queen takes knight (bad: a pawn recaptures).
const char* ORDER_FEN = "4k3/8/2p1p3/3n4/4P3/8/8/3QK3 w - - 0 1";

TEST(MovePicker, StageOrder) {
    struct Case {
        const char* name;
        const char* tt_move;  // "" for none
        const char* killer0;
        const char* killer1;
        const char* counter;
        std::vector<std::string> first;  // the moves that must come first, in order
        const char* last;                // the move that must come last
    };
    const Position pos = fen(ORDER_FEN);
    const std::vector<Case> cases = {
        {"no hints", "", "", "", "", {"e4d5"}, "d1d5"},
        {"killers and counter first among the quiets",
         "",
         "d1d2",
         "e1f1",
         "d1a4",
         {"e4d5", "d1d2", "e1f1", "d1a4"},
         "d1d5"},
        {"quiet table move first", "d1d3", "d1d2", "e1f1", "", {"d1d3", "e4d5", "d1d2", "e1f1"}, "d1d5"},
        {"capture table move first, once", "d1d5", "d1d2", "", "", {"d1d5", "e4d5", "d1d2"}, ""},
        {"killer that is not legal is skipped", "", "a1a2", "d1d2", "", {"e4d5", "d1d2"}, "d1d5"},
        {"counter move equal to a killer comes once", "", "d1d2", "", "d1d2", {"e4d5", "d1d2"}, "d1d5"},
    };
    for (const Case& c : cases) {
        OrderingContext context = OrderingContext::none();
        context.killers[0] = parse_or_none(c.killer0);
        context.killers[1] = parse_or_none(c.killer1);
        context.counter = parse_or_none(c.counter);
        MovePicker picker(pos, parse_or_none(c.tt_move), context);
        const std::vector<std::string> got = drain(picker, pos);
        ASSERT_GE(got.size(), c.first.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + c.first.size()), c.first) << c.name;
        if (*c.last) {
            EXPECT_EQ(got.back(), c.last) << c.name;
        }
        // Every legal move exactly once.
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), legal_set(pos)) << c.name;
        EXPECT_EQ(got.size(), legal_set(pos).size()) << c.name;
    }
}

TEST(MovePicker, CapturesByVictimThenCaptureHistory) {
    const auto history = std::make_unique<History>();
    OrderingContext context = OrderingContext::none();
    context.history = history.get();
    // Two undefended knights to take with the same pawn: the capture history
    // decides; a queen beside a knight: the victim does, over a strong history.
    const Position knights = fen("4k3/8/8/2n1n3/3P4/8/8/4K3 w - - 0 1");
    {
        MovePicker picker(knights, NO_MOVE, context);
        EXPECT_EQ(move_name(picker.next(knights)), "d4c5");  // the generator's order on a tie
    }
    history->capture[piece_index(make_piece(White, Pawn))][mv("d4e5").to()][Knight] = 1000;
    {
        MovePicker picker(knights, NO_MOVE, context);
        EXPECT_EQ(move_name(picker.next(knights)), "d4e5");
    }
    const Position queen = fen("4k3/8/8/2q1n3/3P4/8/8/4K3 w - - 0 1");
    history->capture[piece_index(make_piece(White, Pawn))][mv("d4e5").to()][Knight] = History::LIMIT / 2;
    MovePicker picker(queen, NO_MOVE, context);
    EXPECT_EQ(move_name(picker.next(queen)), "d4c5");
}

TEST(MovePicker, QuietsByButterflyAndContinuationHistory) {
    const Position pos = fen("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1");
    const auto history = std::make_unique<History>();
    history->quiet(White, 0, mv("e1d1")) = 300;
    history->quiet(White, 0, mv("b7b8q")) = 200;  // all four promotions share it
    OrderingContext context = OrderingContext::none();
    context.history = history.get();
    {
        MovePicker picker(pos, NO_MOVE, context);
        const std::vector<std::string> got = drain(picker, pos);
        ASSERT_EQ(got.size(), 9u);
        EXPECT_EQ(got[0], "e1d1");
        EXPECT_EQ(std::set<std::string>(got.begin() + 1, got.begin() + 5),
                  (std::set<std::string>{"b7b8q", "b7b8r", "b7b8b", "b7b8n"}));
    }
    // The continuation histories of the two moves before add to it.
    History::PieceTo* after = history->continuation_after(make_piece(Black, King), mv("e8d8"));
    (*after)[piece_index(make_piece(White, King))][mv("e1f2").to()] = 400;
    context.continuation[1] = after;
    MovePicker picker(pos, NO_MOVE, context);
    EXPECT_EQ(drain(picker, pos)[0], "e1f2");
}

TEST(MovePicker, SkippedQuietsLeaveTheLosingCaptures) {
    const Position pos = fen(ORDER_FEN);
    OrderingContext context = OrderingContext::none();
    context.killers[0] = mv("d1d2");
    MovePicker picker(pos, NO_MOVE, context);
    EXPECT_EQ(move_name(picker.next(pos)), "e4d5");
    picker.skip_quiets();
    EXPECT_EQ(drain(picker, pos), std::vector<std::string>{"d1d5"});
}

TEST(MovePicker, QuiescenceReturnsOnlyGoodCaptures) {
    const Position pos = fen(ORDER_FEN);
    struct Case {
        const char* tt;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {"e4d5"}},
        {"d1d5", {"d1d5", "e4d5"}},  // a capture table move comes first even when it loses
        {"d1d3", {"e4d5"}},          // a quiet table move is dropped
    };
    for (const Case& c : cases) {
        MovePicker picker = MovePicker::for_quiescence(pos, parse_or_none(c.tt), 1, OrderingContext::none());
        EXPECT_EQ(drain(picker, pos), c.expected) << c.tt;
    }
}

TEST(MovePicker, NoMovesGivesNoneAtOnce) {
    const Position pos = fen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    MovePicker picker(pos, NO_MOVE, OrderingContext::none());
    EXPECT_TRUE(picker.next(pos).is_none());
}

// A table move comes from a key match only; a colliding entry can carry any
// 16-bit word. None that is not legal here may ever come out of the picker.
TEST(MovePicker, IllegalTableMoveIsDropped) {
    const Position pos = fen("4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1");  // the knight is pinned
    const Move bad[] = {mv("d2f3"),
                        mv("e1e3"),
                        mv("a2a4"),
                        mv("d2d4"),
                        Move(uint16_t{0xFFFF}),
                        mv("e1d1q"),
                        Move(uint16_t{0x0FFF})};
    const std::set<std::string> legal = legal_set(pos);
    for (Move m : bad) {
        MovePicker picker(pos, m, OrderingContext::none());
        const std::vector<std::string> got = drain(picker, pos);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), legal) << m.raw;
        EXPECT_EQ(got.size(), legal.size()) << m.raw;
        MovePicker quiet_picker = MovePicker::for_quiescence(pos, m, 1, OrderingContext::none());
        for (const std::string& s : drain(quiet_picker, pos)) EXPECT_TRUE(legal.count(s)) << s;
    }
}

}  // namespace
}  // namespace tarvix
