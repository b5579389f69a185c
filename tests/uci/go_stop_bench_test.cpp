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
// state must be free by then: otherwise the "go" fails on the lock and no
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
    // The "go" and the "position" refused alike.
    EXPECT_EQ(engine.errors(),
              "Error: Failed to lock search manager\nError: Failed to lock search manager\n");
}

// "go infinite" answers only after "stop", even when its search has ended by
// itself: at the deepest iteration, or at a depth, nodes or mate limit given
// beside "infinite".
TEST(GoCommand, InfiniteSearchHoldsItsMoveUntilStop) {
    const struct {
        const char* position;
        const char* go;
        const char* last;  // a line the search prints once it is over
    } cases[] = {
        // Bare kings: every iteration is a handful of nodes, so the search
        // runs to its last iteration, 63, and ends by itself at once.
        {"position fen 8/8/4k3/8/8/2K5/8/8 w - - 0 1", "go infinite", "info depth 63 "},
        {"position startpos", "go infinite depth 3", "info depth 3 "},
        {"position startpos", "go depth 3 infinite", "info depth 3 "},
        {"position startpos", "go infinite nodes 1", "info depth 1 "},
        {"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "go infinite mate 1",
         "info depth 1 seldepth 1 score mate 1 "},
    };
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const auto& c : cases) {
        engine.send(std::string(c.position) + "\n" + c.go + "\n");
        ASSERT_TRUE(engine.until(c.last)) << c.go;
        std::vector<std::string> lines;
        EXPECT_FALSE(engine.until("bestmove", &lines, milliseconds(200))) << c.go;
        engine.send("stop\n");
        const auto reply = engine.until("bestmove ", &lines);
        ASSERT_TRUE(reply) << c.go;
        EXPECT_TRUE(lines.empty()) << c.go << ": " << lines[0];
        Position pos = test::fen(START_FEN);
        if (std::string(c.position).rfind("position fen ", 0) == 0) pos = test::fen(c.position + 13);
        EXPECT_TRUE(is_legal_move(pos, parse_move(move_of(*reply)).value())) << c.go << ": " << *reply;
    }
}

// A "stop" lands inside an iteration: the move played is the last finished
// iteration's, whose lines are out already, so the last lines before
// "bestmove" are that iteration's whole lines (with their ranks), each depth
// shown once, the first starting with the move. A GUI shows the last line.
// (Unless the stopped iteration had found a better move, which is played:
// then one closing line of it follows, as the next test shows.)
TEST(GoCommand, TheLastLinesAfterStopAreTheLastFinishedIteration) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    const char* const positions[] = {
        "position startpos",
        "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"};
    for (const int multipv : {1, 2}) {
        engine.send("setoption name MultiPV value " + std::to_string(multipv) + "\n");
        for (int round = 0; round < 6; ++round) {
            const std::string at = "info depth " + std::to_string(4 + round % 3) + " ";
            engine.send(std::string(positions[round % 2]) + "\ngo infinite\n");
            std::vector<std::string> lines;
            const auto seen = engine.until(at, &lines);
            ASSERT_TRUE(seen);
            lines.push_back(*seen);
            engine.send("stop\n");
            const auto reply = engine.until("bestmove ", &lines);
            ASSERT_TRUE(reply);
            const std::string what =
                std::string(positions[round % 2]) + ", MultiPV " + std::to_string(multipv);
            // The stopped iteration's better move: its closing line, at the
            // finished iteration's depth, repeats that depth, and the
            // finished iteration's line before it starts with the move it
            // beat.
            bool closed = false;
            if (multipv == 1 && lines.size() >= 2 &&
                lines.back().substr(0, lines.back().find(" seldepth ")) ==
                    lines[lines.size() - 2].substr(0, lines[lines.size() - 2].find(" seldepth "))) {
                const std::string& closing = lines.back();
                EXPECT_EQ(closing.substr(closing.find(" pv ") + 4, move_of(*reply).size()), move_of(*reply))
                    << what << ": " << closing;
                lines.pop_back();
                closed = true;
            }
            // Depth d's lines are lines[(d - 1) * multipv + k - 1], rank k.
            ASSERT_EQ(lines.size() % multipv, 0u) << what;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const int depth = static_cast<int>(i / multipv) + 1;
                const std::string head = "info depth " + std::to_string(depth) + " seldepth ";
                EXPECT_EQ(lines[i].rfind(head, 0), 0u) << what << ": " << lines[i];
                const std::string rank = " multipv " + std::to_string(i % multipv + 1) + " score ";
                EXPECT_EQ(lines[i].find(rank) != std::string::npos, multipv > 1) << what << ": " << lines[i];
                EXPECT_NE(lines[i].find(" pv "), std::string::npos) << what << ": " << lines[i];
            }
            const std::string& best = lines[lines.size() - multipv];
            const std::string pv = best.substr(best.find(" pv ") + 4);
            if (!closed) {
                EXPECT_EQ(pv.substr(0, pv.find(' ')), move_of(*reply)) << what << ": " << best;
            }
            // Deep enough for a line of several moves, not the move alone.
            EXPECT_NE(pv.find(' '), std::string::npos) << what << ": " << best;
        }
    }
}

// A node limit stops the search inside an iteration. When that iteration
// has searched a move to the end that beats the finished one's score, the
// move is played, and the last line before "bestmove" must be its line:
// the GUI shows that line as the engine's choice. The limits sweep the
// stop across several iterations, each from a new game (from the start
// position, a stop at 15,000 nodes played d2d4 after depth 7's e2e4 line).
TEST(GoCommand, ANodeLimitInsideAnIterationEndsWithTheLineOfTheMovePlayed) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const char* position :
         {"position startpos",
          "position fen r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10"}) {
        for (int nodes = 1000; nodes <= 40000; nodes += 1000) {
            engine.send("ucinewgame\n" + std::string(position) + "\ngo nodes " + std::to_string(nodes) +
                        "\n");
            std::vector<std::string> lines;
            const auto reply = engine.until("bestmove ", &lines);
            ASSERT_TRUE(reply);
            ASSERT_FALSE(lines.empty());
            const std::string& last = lines.back();
            const std::string what =
                std::string(position) + ", go nodes " + std::to_string(nodes) + ": " + last;
            EXPECT_EQ(last.find("bound"), std::string::npos) << what;
            ASSERT_NE(last.find(" pv "), std::string::npos) << what;
            const std::string pv = last.substr(last.find(" pv ") + 4);
            EXPECT_EQ(pv.substr(0, pv.find(' ')), move_of(*reply)) << what;
        }
    }
    EXPECT_EQ(engine.errors(), "");
}

// The top of UCI_Elo is the full search: held back there, the engine searches
// and reports exactly as with UCI_LimitStrength off (one line, no node
// budget, no draw among the lines, even when MultiPV shows several), so the
// held-back range ends on the engine's own strength. Each search starts a
// new game, so that both meet the same empty table and histories; the lines
// that only a search of a second or more shows (the root move it is on, a
// failed aspiration window) and the clock's figures are left out.
TEST(GoCommand, TheTopOfTheHeldBackStrengthIsTheFullSearch) {
    const auto search = [](Engine& engine, const std::string& command) {
        engine.send("ucinewgame\n" + command + "\n");
        std::vector<std::string> lines;
        const auto reply = engine.until("bestmove ", &lines);
        EXPECT_TRUE(reply) << command;
        std::vector<std::string> shown;
        for (const std::string& l : lines) {
            if (l.find("currmove") != std::string::npos || l.find("bound") != std::string::npos) continue;
            std::string kept;
            for (std::size_t p = 0, q; p < l.size(); p = q + 1) {
                q = std::min(l.find(' ', p), l.size());
                const std::string word = l.substr(p, q - p);
                if (word == "time" || word == "nps") {
                    q = std::min(l.find(' ', q + 1), l.size());  // and its number
                    continue;
                }
                kept += (kept.empty() ? "" : " ") + word;
            }
            shown.push_back(kept);
        }
        shown.push_back(reply.value_or(""));
        return shown;
    };
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const char* multipv : {"1", "3"}) {
        engine.send(std::string("setoption name MultiPV value ") + multipv + "\n");
        for (const char* command :
             {"position startpos\ngo depth 8",
              "position fen r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10\ngo "
              "nodes 25000",
              "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\ngo depth 6"}) {
            engine.send("setoption name UCI_LimitStrength value false\n");
            const std::vector<std::string> full = search(engine, command);
            engine.send("setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 2600\n");
            EXPECT_EQ(search(engine, command), full) << command << ", MultiPV " << multipv;
            // Values above the range are held to its top.
            engine.send("setoption name UCI_Elo value 4000\n");
            EXPECT_EQ(search(engine, command), full) << command << ", MultiPV " << multipv;
        }
    }
    EXPECT_EQ(engine.errors(), "");
}

// "quit" or the end of input during a search: the search is stopped and its
// move still goes out, before "Exiting...", but never before its first
// iteration has finished: the move is a searched one, even when the input
// ends right after "go".
TEST(GoCommand, QuitOrEndOfInputDuringASearchStillAnswersASearchedMove) {
    for (const char* go : {"go infinite", "go depth 60", "go ponder wtime 100000 btime 100000",
                           "go wtime 100000000 btime 100000000", "go infinite searchmoves a2a3 h2h3"}) {
        for (const char* ending : {"quit\n", ""}) {
            Engine engine;
            ASSERT_TRUE(engine.line());
            engine.send(std::string(go) + "\n" + ending);
            if (!*ending) engine.close_input();
            std::vector<std::string> lines;
            const auto reply = engine.until("bestmove ", &lines);
            ASSERT_TRUE(reply) << go << " / " << ending;
            const std::string move = move_of(*reply).substr(0, 4);
            EXPECT_TRUE(is_legal_move(test::fen(START_FEN), parse_move(move).value())) << *reply;
            ASSERT_FALSE(lines.empty()) << go << " / " << ending;
            EXPECT_EQ(lines[0].rfind("info depth 1 ", 0), 0u) << lines[0];
            const std::string& last = lines.back();
            EXPECT_EQ(last.substr(last.find(" pv ") + 4, 4), move) << last;
            EXPECT_EQ(engine.line(), "Exiting...");
            EXPECT_EQ(engine.wait_exit(), 0);
        }
    }
}

// A mate or a stalemate on the board, as an analysis GUI has it at the end of
// a game: under every option a "go" answers "bestmove 0000" after exactly one
// line, which tells the result and shows no moves ("go infinite" still waits
// for "stop"); a "searchmoves" there names only illegal moves, which are
// left out, and the answer is the same.
TEST(GoCommand, MateAndStalemateAnswerTheNullMoveUnderEveryOption) {
    const struct {
        const char* fen;
        const char* result;  // the line's score and win/draw/loss
        const char* wdl;
    } positions[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", " score mate 0", " wdl 0 0 1000"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", " score cp 0", " wdl 0 1000 0"},
    };
    const char* const gos[] = {"go mate 2",      "go nodes 1",
                               "go depth 3",     "go wtime 1000 btime 1000 winc 10 binc 10",
                               "go movetime 20", "go infinite"};
    const auto check = [](bool on) { return std::string(on ? "true" : "false"); };
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const auto& p : positions) {
        engine.send(std::string("position fen ") + p.fen + "\n");
        for (const int multipv : {1, 2, 256}) {
            for (const int flags : {0, 1, 2, 3, 4, 5, 6, 7}) {
                const bool limited = flags & 1, wdl = flags & 2, ponder = flags & 4;
                for (const int threads : {1, 4}) {
                    engine.send("setoption name MultiPV value " + std::to_string(multipv) +
                                "\nsetoption name UCI_LimitStrength value " + check(limited) +
                                "\nsetoption name UCI_ShowWDL value " + check(wdl) +
                                "\nsetoption name Ponder value " + check(ponder) +
                                "\nsetoption name Threads value " + std::to_string(threads) + "\n");
                    const std::string head = std::string("info depth 0") + (multipv > 1 ? " multipv 1" : "") +
                                             p.result + (wdl ? p.wdl : "") + " time ";
                    const std::string tail = " nodes 0 nps 0 hashfull 0";
                    for (const std::string go : gos) {
                        const std::string what = std::string(p.fen) + " / " + go + " / MultiPV " +
                                                 std::to_string(multipv) + ", strength " + check(limited) +
                                                 ", WDL " + check(wdl) + ", Ponder " + check(ponder) +
                                                 ", Threads " + std::to_string(threads);
                        engine.send(go + "\n");
                        const auto info = engine.line();
                        ASSERT_TRUE(info) << what << "\n" << engine.errors();
                        EXPECT_EQ(info->rfind(head, 0), 0u) << what << ": " << *info;
                        ASSERT_GT(info->size(), tail.size()) << what;
                        EXPECT_EQ(info->substr(info->size() - tail.size()), tail) << what << ": " << *info;
                        if (go == "go infinite") {
                            // No move before "stop": "readyok" comes first.
                            engine.send("isready\n");
                            EXPECT_EQ(engine.line(), "readyok") << what;
                            engine.send("stop\n");
                        }
                        EXPECT_EQ(engine.line(), "bestmove 0000") << what;
                    }
                }
            }
        }
        engine.send("go depth 2 searchmoves e2e4\n");
        EXPECT_EQ(engine.line(), "info string Error: searchmoves: e2e4 is left out: illegal move");
        EXPECT_EQ(engine.line(),
                  "info string Error: searchmoves: no legal move is left; every legal move is searched");
        const auto info = engine.line();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->rfind("info depth 0 ", 0), 0u) << *info;
        EXPECT_NE(info->find(p.result), std::string::npos) << *info;
        EXPECT_EQ(engine.line(), "bestmove 0000");
        engine.send("isready\n");
        EXPECT_EQ(engine.line(), "readyok");
    }
    const std::string left_out =
        "Error: searchmoves: e2e4 is left out: illegal move\n"
        "Error: searchmoves: no legal move is left; every legal move is searched\n";
    EXPECT_EQ(engine.errors(), left_out + left_out);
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
// any option values (endgame tables too: bench ignores them), and the one
// README gives. Another network (EvalFile, a
// path taken from the engine's working directory) gives its own total.
TEST(BenchCommand, TotalIsTheSignature) {
    Engine engine({}, "cd '" + std::string(TARVIX_TEST_DATA) + "/../tools' && exec ");
    ASSERT_TRUE(engine.line());
    engine.send("bench\n");
    const uint64_t first = bench_total(engine);
    EXPECT_EQ(first, readme_bench());
    engine.send(
        "setoption name Threads value 4\nsetoption name Hash value 1\nsetoption name MultiPV value 3\n"
        "setoption name UCI_LimitStrength value true\nsetoption name SyzygyPath value " +
        std::string(TARVIX_TEST_DATA) + "/engine/tablebase/syzygy\nbench\n");
    EXPECT_EQ(bench_total(engine), first);
    engine.send("setoption name EvalFile value provisional.nnue\nbench\n");
    EXPECT_NE(bench_total(engine), first);
    EXPECT_EQ(engine.errors(), "");
}

}  // namespace
}  // namespace tarvix
