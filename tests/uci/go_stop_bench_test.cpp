// "go", "stop" and "bench" with the engine as a GUI drives it: a child process
// whose lines are answered as they arrive.
#include <algorithm>
#include <fstream>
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

// A GUI answers "bestmove" at once with the next "position" and "go". The
// manager must be free by then: otherwise the "go" fails on the lock and no
// "bestmove" ever comes. Every reply must be a legal move of the position sent.
TEST(GoCommand, PositionAndGoTheInstantBestmoveArrives) {
    Engine engine;
    ASSERT_TRUE(engine.line());  // identification
    const char* gos[] = {"go nodes 2000", "go depth 2",    "go movetime 3",
                         "go nodes 0",    "go movetime 0", "go wtime 15 btime 15 winc 1000 binc 1000",
                         "go depth 1"};
    std::vector<std::string> game;
    Position pos = test::fen(START_FEN);
    for (int i = 0; i < 150; ++i) {
        std::string cmd = "position startpos";
        if (!game.empty()) {
            cmd += " moves";
            for (const auto& m : game) cmd += " " + m;
        }
        engine.send(cmd + "\n" + gos[i % 7] + "\n");
        const auto reply = engine.until("bestmove ");
        ASSERT_TRUE(reply) << "no bestmove after: " << cmd << " / " << gos[i % 7] << "\n" << engine.errors();
        const std::string text = move_of(*reply);
        auto parsed = parse_move(text);
        ASSERT_TRUE(parsed.ok()) << text;
        ASSERT_TRUE(is_legal_move(pos, parsed.value())) << text << " after " << cmd;
        NoAccumulator none;
        pos.make_move_with(parsed.value(), none);
        game.push_back(text);
        // Start again when the game is over or long.
        if (MoveGen(pos).count() == 0 || game.size() >= 80) {
            game.clear();
            pos = test::fen(START_FEN);
        }
    }
    EXPECT_EQ(engine.errors(), "");
}

TEST(GoCommand, StopRightAfterGoIsNeverLost) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const char* go : {"go infinite", "go", "go wtime 100000000 btime 100000000"}) {
        for (int i = 0; i < 20; ++i) {
            engine.send(std::string(go) + "\nstop\n");
            const auto reply = engine.until("bestmove ", nullptr, milliseconds(10000));
            ASSERT_TRUE(reply) << go;
            EXPECT_NE(*reply, "bestmove 0000");
        }
    }
    // Exactly one bestmove per search: nothing more is pending.
    engine.send("isready\n");
    EXPECT_EQ(engine.line(), "readyok");
}

TEST(GoCommand, GoDuringASearchLeavesItsStopAlone) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("go infinite\n");
    engine.send("isready\n");
    EXPECT_TRUE(engine.until("readyok"));
    engine.send("go depth 1\nposition startpos moves e2e4\nisready\n");
    EXPECT_TRUE(engine.until("readyok"));
    engine.send("stop\n");
    std::vector<std::string> before;
    const auto reply = engine.until("bestmove ", &before, milliseconds(10000));
    ASSERT_TRUE(reply);
    // The start position's move: "position" failed on the lock.
    const Position start = test::fen(START_FEN);
    EXPECT_TRUE(is_legal_move(start, parse_move(move_of(*reply)).value())) << *reply;
    engine.send("isready\n");
    std::vector<std::string> after;
    EXPECT_TRUE(engine.until("readyok", &after));
    for (const auto& l : after) EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
    const std::string errors = engine.errors();
    EXPECT_NE(errors.find("Failed to lock search manager\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Error: Failed to lock search manager"), std::string::npos) << errors;
}

TEST(GoCommand, InfiniteSearchHoldsItsMoveUntilStop) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    // Bare kings: every iteration is a handful of nodes, so the search runs
    // to its last iteration, 63, and ends by itself at once.
    engine.send("position fen 8/8/4k3/8/8/2K5/8/8 w - - 0 1\ngo infinite\n");
    ASSERT_TRUE(engine.until("info depth 63 "));
    std::vector<std::string> lines;
    EXPECT_FALSE(engine.until("bestmove", &lines, milliseconds(500)));
    EXPECT_TRUE(lines.empty());
    engine.send("stop\n");
    const auto reply = engine.until("bestmove ");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(
        is_legal_move(test::fen("8/8/4k3/8/8/2K5/8/8 w - - 0 1"), parse_move(move_of(*reply)).value()));
}

TEST(GoCommand, ClosingInfoLineAfterStop) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    // A stop that lands between two iterations (the thread descheduled right
    // after printing) ends the search without an interrupted iteration and so
    // without a closing line; try again until the stop lands inside one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        engine.send("go infinite\n");
        ASSERT_TRUE(engine.until("info depth 5 "));
        engine.send("stop\n");
        std::vector<std::string> lines;
        const auto reply = engine.until("bestmove ", &lines);
        ASSERT_TRUE(reply);
        // Without an interrupted iteration the last line is an ordinary
        // report with a longer line of moves.
        if (lines.empty() || std::count(lines.back().begin(), lines.back().end(), ' ') > 15) continue;
        // The closing line carries the best move as its whole line.
        const std::string tail = " pv " + move_of(*reply);
        ASSERT_GT(lines.back().size(), tail.size());
        EXPECT_EQ(lines.back().substr(lines.back().size() - tail.size()), tail) << lines.back();
        return;
    }
    FAIL() << "every stop landed between iterations";
}

// "quit" or the end of input during a search: the search is stopped and its
// move still goes out, before "Exiting...".
TEST(GoCommand, QuitOrEndOfInputDuringASearchStillAnswersIt) {
    for (const char* ending : {"quit\n", ""}) {
        Engine engine;
        ASSERT_TRUE(engine.line());
        engine.send(std::string("go infinite\n") + ending);
        if (!*ending) engine.close_input();
        std::vector<std::string> lines;
        const auto reply = engine.until("bestmove ", &lines);
        ASSERT_TRUE(reply) << ending;
        EXPECT_TRUE(is_legal_move(test::fen(START_FEN), parse_move(move_of(*reply)).value())) << *reply;
        EXPECT_EQ(engine.line(), "Exiting...");
        EXPECT_EQ(engine.wait_exit(), 0);
    }
}

uint64_t readme_bench() {
    std::ifstream readme(std::string(TARVIX_TEST_DATA) + "/../README.md");
    std::string l;
    uint64_t n = 0;
    while (std::getline(readme, l))
        if (l.rfind("Bench: ", 0) == 0) n = std::stoull(l.substr(7));
    return n;
}

uint64_t bench_total(Engine& engine) {
    std::vector<std::string> lines;
    const auto speed = engine.until("Nodes: ", &lines, milliseconds(120000));
    if (!speed) return 0;
    int fens = 0;
    for (const auto& l : lines) fens += l.rfind("FEN: ", 0) == 0;
    EXPECT_EQ(fens, 50);
    return std::stoull(speed->substr(7));
}

// The node total is the search's signature: the same on every run and for
// any option values, and the one README gives.
TEST(BenchCommand, TotalIsTheSignature) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("bench\n");
    const uint64_t first = bench_total(engine);
    EXPECT_EQ(first, readme_bench());
    engine.send(
        "setoption name Threads value 4\nsetoption name Hash value 1\nsetoption name MultiPV value 3\n"
        "setoption name UCI_LimitStrength value true\nbench\n");
    EXPECT_EQ(bench_total(engine), first);
}

}  // namespace
}  // namespace tarvix
