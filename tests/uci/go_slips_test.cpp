// A "go" as a careless GUI sends it, through the pipes: words that cannot
// be read are left out and the rest is searched, numbers out of range are
// clamped, and whatever the limits, the first iteration is finished, so that
// every "go" gets one "bestmove" and it is a searched move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../chess/test_util.h"
#include "../engine/engine_process.h"
#include "chess/movegen.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;
using test::move_of;

const char* const BACK_RANK = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";  // Ra8 mates

bool legal_in(const std::string& fen, const std::string& bestmove_line) {
    const auto move = parse_move(move_of(bestmove_line));
    return move.ok() && is_legal_move(test::fen(fen), move.value());
}

// A "go" whose words cannot all be read still searches: the moves of
// "searchmoves" that are malformed or illegal are left out (all legal moves
// are searched when none is left), a limit that cannot be read is left out,
// each said in an "info string" before the search's lines, and a number out
// of range is clamped. A search without a limit left is stopped.
TEST(GoSlips, WhatCannotBeReadIsLeftOutAndTheSearchAnswers) {
    const char* const bare_kings = "8/8/4k3/8/8/2K5/8/8 w - - 0 1";
    const struct {
        const char* fen;
        const char* go;
        std::vector<std::string> told;  // the "info string" lines, in order
        const char* best;               // the move, when only one is allowed
        bool needs_stop;                // nothing left ends the search by itself
    } cases[] = {
        {START_FEN,
         "go depth 4 searchmoves zz e2e4 a1a8",
         {"Error: searchmoves: zz is left out: expected 4 or 5 characters, found 2",
          "Error: searchmoves: a1a8 is left out: illegal move"},
         "e2e4",
         false},
        {START_FEN,
         "go depth 3 searchmoves e2e5 d2d4",
         {"Error: searchmoves: e2e5 is left out: illegal move"},
         "d2d4",
         false},
        {START_FEN,
         "go depth 3 searchmoves e2e5 e7e5",
         {"Error: searchmoves: e2e5 is left out: illegal move",
          "Error: searchmoves: e7e5 is left out: illegal move",
          "Error: searchmoves: no legal move is left; every legal move is searched"},
         nullptr,
         false},
        {START_FEN,
         "go nodes 3000 depth x",
         {"Error: Invalid limit: depth x is left out: invalid digit found in string"},
         nullptr,
         false},
        {START_FEN, "go depth", {"Error: Invalid limit: depth has no value and is left out"}, nullptr, true},
        // Beyond the deepest iteration, clamped to it: the bare kings reach
        // it in a moment.
        {bare_kings, "go depth 300", {}, nullptr, false},
        {bare_kings, "go depth 99999999999999999999 searchmoves c3d4", {}, "c3d4", false},
        // Clocks of twenty digits: the search runs until "stop".
        {START_FEN, "go wtime 99999999999999999999 btime 99999999999999999999", {}, nullptr, true},
        {START_FEN, "go movetime 99999999999999999999", {}, nullptr, true},
        {START_FEN, "go wtime 99999999999999999999 winc 99999999999999999999 movestogo 1", {}, nullptr, true},
        // A clock past zero, as a GUI sends it after a slow move: the least
        // time there is, a move after the first iteration.
        {START_FEN, "go wtime -100 btime -100", {}, nullptr, false},
        {START_FEN, "go wtime -99999999999999999999 btime 1000 winc -5", {}, nullptr, false},
        {START_FEN, "go movetime -50", {}, nullptr, false},
    };
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const auto& c : cases) {
        const std::size_t seen = engine.errors().size();
        engine.send(std::string("position fen ") + c.fen + "\n" + c.go + "\n");
        std::vector<std::string> lines;
        if (c.needs_stop) {
            ASSERT_TRUE(engine.until("info depth 1 ", &lines)) << c.go;
            engine.send("stop\n");
        }
        const auto reply = engine.until("bestmove ", &lines, milliseconds(10000));
        ASSERT_TRUE(reply) << c.go;
        EXPECT_TRUE(legal_in(c.fen, *reply)) << c.go << ": " << *reply;
        if (c.best) {
            EXPECT_EQ(move_of(*reply), c.best) << c.go;
        }
        std::vector<std::string> told;
        for (const std::string& l : lines)
            if (l.rfind("info string ", 0) == 0) told.push_back(l.substr(12));
        EXPECT_EQ(told, c.told) << c.go;
        // The notes come before the search's lines.
        for (std::size_t i = 0; i < c.told.size() && i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind("info string ", 0), 0u) << c.go << ": " << lines[i];
        if (std::string(c.go).starts_with("go depth 300")) {
            EXPECT_EQ(lines.back().rfind("info depth 63 ", 0), 0u) << lines.back();
        }
        std::string err;
        for (const std::string& t : c.told) err += t + "\n";
        EXPECT_EQ(engine.errors().substr(seen), err) << c.go;
        engine.send("isready\n");
        EXPECT_EQ(engine.line(), "readyok") << c.go;  // one "bestmove" per "go"
    }
}

// The first iteration is always finished, whatever the limit: a depth, a
// node count, a move time or a mate distance of 0 or 1, a clock that the move
// overhead eats, with "searchmoves" or "ponder" beside them. The move played
// is a searched one, here the mate in one.
TEST(GoSlips, TheFirstIterationIsAlwaysFinished) {
    const char* const gos[] = {"go depth 0",
                               "go depth 0 searchmoves a1b1 a1a8",
                               "go depth 0 ponder",
                               "go nodes 0",
                               "go nodes 1",
                               "go movetime 0",
                               "go movetime 1",
                               "go mate 0",
                               "go wtime 15 btime 15",  // less than the Move Overhead of 30
                               "go depth 0 wtime 15 btime 15 searchmoves a1a8 a1b1"};
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const int threads : {1, 4}) {
        engine.send("setoption name Threads value " + std::to_string(threads) + "\n");
        for (const std::string go : gos) {
            const std::string what = go + ", Threads " + std::to_string(threads);
            engine.send(std::string("position fen ") + BACK_RANK + "\n" + go + "\n");
            if (go.find("ponder") != std::string::npos) engine.send("ponderhit\n");
            std::vector<std::string> lines;
            const auto reply = engine.until("bestmove ", &lines);
            ASSERT_TRUE(reply) << what;
            EXPECT_EQ(*reply, "bestmove a1a8") << what;
            ASSERT_FALSE(lines.empty()) << what;
            const std::string& last = lines.back();
            EXPECT_EQ(last.rfind("info depth 1 ", 0), 0u) << what << ": " << last;
            EXPECT_NE(last.find(" score mate 1 "), std::string::npos) << what << ": " << last;
            EXPECT_EQ(last.substr(last.size() - 8), " pv a1a8") << what << ": " << last;
        }
    }
    EXPECT_EQ(engine.errors(), "");
}

}  // namespace
}  // namespace tarvix
