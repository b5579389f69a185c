// A "go" as a careless GUI sends it, through the pipes: whatever the limits,
// the first iteration is finished, so that the move of its "bestmove" is a
// searched one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../chess/test_util.h"
#include "../engine/engine_process.h"

namespace tarvix {
namespace {

using test::Engine;

const char* const BACK_RANK = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";  // Ra8 mates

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
