// The orders in which real GUIs and match managers send their commands, at
// full speed through the pipes: "stop" followed at once by the next position
// and "go", pondering, many threads, and random storms. Every "go" that
// starts a search gets exactly one "bestmove", and every move is legal in the
// position it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../chess/test_util.h"
#include "../engine/engine_process.h"
#include "chess/movegen.h"
#include "engine/bench.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;
using test::move_of;

// A position as a GUI sends it, and what it is.
struct SentPosition {
    std::string command;
    Position position;
};

std::vector<Move> legal_moves(const Position& pos) {
    std::vector<Move> moves;
    MoveGen gen(pos);
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves.push_back(m);
    return moves;
}

// A random position with a legal move: a few random plies from the start
// position or from one of the benchmark's positions.
SentPosition random_position(std::mt19937& rng) {
    SentPosition sent;
    const bool from_fen = rng() % 3 == 0;
    const std::string fen = from_fen ? std::string(BENCH_POSITIONS[rng() % 50]) : std::string(START_FEN);
    sent.command = from_fen ? "position fen " + fen : "position startpos";
    sent.position = test::fen(fen);
    const int plies = static_cast<int>(rng() % 12);
    std::string moves;
    NoAccumulator none;
    for (int i = 0; i < plies; ++i) {
        const std::vector<Move> legal = legal_moves(sent.position);
        if (legal.size() < 2) break;  // keep a move to play at the end
        const Move m = legal[rng() % legal.size()];
        moves += ' ';
        moves += move_name(m);
        sent.position.make_move_with(m, none);
    }
    if (!moves.empty()) sent.command += " moves" + moves;
    return sent;
}

// The move of a "bestmove X [ponder Y]" line, and whether the line's moves
// are legal in `pos`.
::testing::AssertionResult legal_reply(const std::string& line, const Position& pos) {
    std::vector<std::string> words;
    for (std::size_t p = 0, q; p <= line.size(); p = q + 1) {
        q = std::min(line.find(' ', p), line.size());
        words.push_back(line.substr(p, q - p));
    }
    if (words.size() != 2 && !(words.size() == 4 && words[2] == "ponder"))
        return ::testing::AssertionFailure() << "malformed: " << line;
    const auto best = parse_move(words[1]);
    if (!best.ok() || !is_legal_move(pos, best.value()))
        return ::testing::AssertionFailure() << "illegal: " << line;
    if (words.size() == 4) {
        Position after = pos;
        NoAccumulator none;
        after.make_move_with(best.value(), none);
        const auto reply = parse_move(words[3]);
        if (!reply.ok() || !is_legal_move(after, reply.value()))
            return ::testing::AssertionFailure() << "illegal ponder move: " << line;
    }
    return ::testing::AssertionSuccess();
}

// Analysis mode: "stop" and, without waiting for "bestmove", whatever comes
// next: the next position and "go", or first a new game, an option or a
// readiness check. "stop" returns only once the move is out, so every command
// after it finds the engine free, and "readyok" follows the move.
TEST(GuiOrder, StopThenAtOnceTheNextPositionAndGo) {
    std::mt19937 rng(2026);
    const char* const gos[] = {"go infinite",
                               "go",
                               "go depth 5",
                               "go wtime 100 btime 100 winc 10 binc 10",
                               "go movetime 5",
                               "go nodes 3000",
                               "go ponder wtime 1000 btime 1000",
                               "go infinite searchmoves"};
    const char* const between[] = {"",
                                   "ucinewgame\n",
                                   "setoption name Hash value 2\n",
                                   "setoption name Threads value 2\n",
                                   "setoption name threads value 1\n",
                                   "isready\n"};
    Engine engine;
    ASSERT_TRUE(engine.line());
    std::vector<Position> asked;
    std::vector<bool> ready_after;  // an "isready" followed the stop of this search
    std::string input;
    for (int round = 0; round < 300; ++round) {
        const SentPosition sent = random_position(rng);
        std::string go = gos[rng() % std::size(gos)];
        if (go == "go infinite searchmoves") {
            const std::vector<Move> legal = legal_moves(sent.position);
            for (const Move m : {legal[rng() % legal.size()], legal[0]}) {
                go += ' ';
                go += move_name(m);
            }
        }
        const std::string next = between[rng() % std::size(between)];
        input += sent.command + "\n" + go + "\nstop\n" + next;
        asked.push_back(sent.position);
        ready_after.push_back(next == "isready\n");
    }
    engine.send(input + "isready\n");

    for (std::size_t i = 0; i < asked.size(); ++i) {
        std::vector<std::string> before;
        const auto reply = engine.until("bestmove ", &before);
        ASSERT_TRUE(reply) << "no bestmove for search " << i << "\n" << engine.errors();
        EXPECT_TRUE(legal_reply(*reply, asked[i])) << "search " << i;
        // Each "readyok" comes after the move of the search stopped before it.
        const auto readies = std::count(before.begin(), before.end(), "readyok");
        EXPECT_EQ(readies, i > 0 && ready_after[i - 1] ? 1 : 0) << "search " << i;
    }
    std::vector<std::string> rest;
    ASSERT_TRUE(engine.until("readyok", &rest));
    for (const auto& l : rest) EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
    EXPECT_EQ(engine.errors(), "");
}

// With several workers the move played may be another worker's than the
// one that printed: the last line with a "pv" before "bestmove" still starts
// with the move, and its node count is the total of all workers.
TEST(GuiOrder, LastPvBeforeBestmoveStartsWithIt) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("setoption name Threads value 4\n");
    std::mt19937 rng(7);
    // Long enough that an iteration always ends, even in a sanitizer build
    // on a loaded machine: a search stopped before its first iteration has
    // no line to show.
    const char* const gos[] = {"go depth 9", "go movetime 200", "go nodes 20000", "go wtime 5000 btime 5000"};
    for (int i = 0; i < 24; ++i) {
        const SentPosition sent = random_position(rng);
        engine.send(sent.command + "\n" + gos[i % 4] + "\n");
        std::vector<std::string> lines;
        const auto reply = engine.until("bestmove ", &lines);
        ASSERT_TRUE(reply);
        EXPECT_TRUE(legal_reply(*reply, sent.position));
        const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
            return l.find(" pv ") != std::string::npos;
        });
        ASSERT_NE(last, lines.rend()) << sent.command << " " << gos[i % 4];
        const std::string pv = last->substr(last->find(" pv ") + 4);
        EXPECT_EQ(pv.substr(0, pv.find(' ')), move_of(*reply)) << *last;
    }
    EXPECT_EQ(engine.errors(), "");
}

// A game as a GUI plays it with pondering on: after each move the engine
// ponders on the reply it expects; the opponent then plays it ("ponderhit")
// or another move ("stop", and the real position). While pondering nothing
// answers, and each answer names a legal move and a legal reply.
TEST(GuiOrder, PonderGame) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send(
        "setoption name Ponder value true\nucinewgame\nposition startpos\ngo wtime 3000 btime 3000\n");
    std::mt19937 rng(5);
    Position pos = test::fen(START_FEN);
    std::string moves;
    NoAccumulator none;
    auto play = [&](const std::string& m) {
        pos.make_move_with(parse_move(m).value(), none);
        moves += " " + m;
    };
    int hits = 0, misses = 0;
    // A search has been sent whose "bestmove" is still to come.
    bool searching = true;
    for (int turn = 0; turn < 24; ++turn) {
        auto reply = engine.until("bestmove ");
        ASSERT_TRUE(reply) << engine.errors();
        searching = false;
        ASSERT_TRUE(legal_reply(*reply, pos)) << moves;
        play(move_of(*reply).substr(0, move_of(*reply).find(' ')));
        if (legal_moves(pos).empty()) break;
        const std::size_t p = reply->find(" ponder ");
        if (p == std::string::npos) {
            // No reply expected: the opponent moves and the engine thinks.
            play(move_name(legal_moves(pos)[0]));
            if (legal_moves(pos).empty()) break;
            engine.send("position startpos moves" + moves + "\ngo wtime 3000 btime 3000\n");
            searching = true;
            continue;
        }
        const std::string expected = reply->substr(p + 8);
        const Position before_reply = pos;
        play(expected);
        if (legal_moves(pos).empty()) break;
        engine.send("position startpos moves" + moves + "\ngo ponder wtime 3000 btime 3000 movetime 5\n");
        searching = true;
        // Even a search whose limits are long past holds its move.
        std::vector<std::string> lines;
        EXPECT_FALSE(engine.until("bestmove", &lines, milliseconds(60)));
        if (rng() % 2) {
            ++hits;
            engine.send("ponderhit\n");
        } else {
            ++misses;
            engine.send("stop\n");
            auto answer = engine.until("bestmove ");
            ASSERT_TRUE(answer);
            searching = false;
            EXPECT_TRUE(legal_reply(*answer, pos));
            // The opponent played something else after all.
            pos = before_reply;
            moves.resize(moves.size() - expected.size() - 1);
            const std::vector<Move> legal = legal_moves(pos);
            play(move_name(legal[rng() % legal.size()]));
            if (legal_moves(pos).empty()) break;
            engine.send("position startpos moves" + moves + "\ngo wtime 3000 btime 3000\n");
            searching = true;
        }
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(misses, 0);
    // The last turn's search answers too (after a "ponderhit" at once, and
    // then it may come before or after a "readyok"); nothing answers after it.
    if (searching) {
        const auto last = engine.until("bestmove ");
        ASSERT_TRUE(last) << engine.errors();
        EXPECT_TRUE(legal_reply(*last, pos)) << *last;
    }
    engine.send("isready\n");
    std::vector<std::string> rest;
    ASSERT_TRUE(engine.until("readyok", &rest));
    for (const auto& l : rest) EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
    EXPECT_EQ(engine.errors(), "");
}

// Random commands in random order, at full speed, with 1 to 16 threads,
// table changes and the strength held back or not between searches. Commands
// that need the engine while a search runs fail with the lock message;
// nothing hangs, no move is lost or doubled, and every move is legal in one
// of the positions the storm has set.
TEST(GuiOrder, RandomStorms) {
    for (uint32_t seed : {11u, 12u, 13u, 14u}) {
        std::mt19937 rng(seed);
        Engine engine;
        ASSERT_TRUE(engine.line());
        std::vector<Position> sent{test::fen(START_FEN)};
        std::string input;
        int gos = 0;
        int others = 0;  // commands other than "go" that a search refuses
        for (int i = 0; i < 200; ++i) {
            switch (rng() % 11) {
                case 0:
                case 1: {
                    const SentPosition p = random_position(rng);
                    input += p.command + "\n";
                    sent.push_back(p.position);
                    ++others;
                    break;
                }
                case 2:
                case 3: {
                    const char* const limits[] = {"depth 4",  "movetime 3",        "nodes 2000",
                                                  "infinite", "wtime 60 btime 60", "ponder movetime 1",
                                                  "mate 2"};
                    input += std::string("go ") + limits[rng() % std::size(limits)] + "\n";
                    ++gos;
                    break;
                }
                case 4:
                case 5:
                    input += "stop\n";
                    break;
                case 6:
                    input += "setoption name Threads value " + std::to_string(1 + rng() % 16) + "\n";
                    ++others;
                    break;
                case 7:
                    input += "setoption name Hash value " + std::to_string(1 + rng() % 64) + "\n";
                    ++others;
                    break;
                case 8:
                    input += "ucinewgame\n";
                    sent.push_back(test::fen(START_FEN));
                    ++others;
                    break;
                case 9:
                    input += rng() % 2 ? "setoption name UCI_LimitStrength value " +
                                             std::string(rng() % 2 ? "true" : "false") + "\n"
                                       : "setoption name UCI_Elo value " +
                                             std::to_string(1300 + rng() % 1400) + "\n";
                    ++others;
                    break;
                default:
                    input += rng() % 2 ? "isready\n" : "ponderhit\n";
                    break;
            }
        }
        engine.send(input + (seed % 2 ? "quit\n" : ""));
        if (seed % 2 == 0) engine.close_input();

        int answers = 0;
        while (auto l = engine.line()) {
            if (*l == "Exiting...") break;
            if (l->rfind("bestmove ", 0) != 0) continue;
            ++answers;
            EXPECT_TRUE(
                std::any_of(sent.begin(), sent.end(), [&](const Position& p) { return legal_reply(*l, p); }))
                << *l << " (seed " << seed << ")";
        }
        EXPECT_EQ(engine.wait_exit(), 0) << "seed " << seed;
        // A "go" that found a search running failed on the lock, and so may
        // the other commands that need the engine; each other "go" was
        // answered exactly once.
        const std::string errors = engine.errors();
        int refused = 0;
        for (std::size_t p = 0, q; (q = errors.find('\n', p)) != std::string::npos; p = q + 1) {
            EXPECT_EQ(errors.substr(p, q - p), "Error: Failed to lock search manager") << "seed " << seed;
            ++refused;
        }
        EXPECT_GE(answers, gos - refused) << "seed " << seed;
        EXPECT_LE(answers, gos - std::max(0, refused - others)) << "seed " << seed;
    }
}

// The engine's resident memory in MiB, from /proc/<pid>/status.
long resident_mib(const Engine& engine) {
    std::ifstream status("/proc/" + std::to_string(engine.pid()) + "/status");
    std::string key;
    long kib = -1;
    while (status >> key) {
        if (key == "VmRSS:") status >> kib;
        status.ignore(1 << 20, '\n');
    }
    return kib / 1024;
}

// An analyst's large table: its memory is the engine's by "readyok" (taken on
// several threads), so that no search pays for it; "Clear Hash" and a new
// game empty it in place, keeping the memory, and the search sent at once
// after them answers.
TEST(GuiOrder, ALargeTableIsTakenBeforeReadyokAndKeptByANewGame) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("isready\n");
    ASSERT_TRUE(engine.until("readyok"));
    const long before = resident_mib(engine);
    ASSERT_GT(before, 0);
    engine.send("setoption name Threads value 3\nsetoption name Hash value 192\nisready\n");
    ASSERT_TRUE(engine.until("readyok"));
    const long taken = resident_mib(engine);
    EXPECT_GT(taken - before, 160) << before << " MiB, then " << taken << " MiB";
    // A search on the new table, then at once a new game and its search.
    engine.send("position startpos moves e2e4\ngo depth 9\n");
    auto reply = engine.until("bestmove ");
    ASSERT_TRUE(reply) << engine.errors();
    engine.send("setoption name Clear Hash\nucinewgame\nposition startpos\ngo depth 9\n");
    reply = engine.until("bestmove ");
    ASSERT_TRUE(reply) << engine.errors();
    EXPECT_TRUE(legal_reply(*reply, test::fen(START_FEN)));
    engine.send("isready\n");
    ASSERT_TRUE(engine.until("readyok"));
    EXPECT_GT(resident_mib(engine), taken - 16);
    EXPECT_EQ(engine.errors(), "");
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Sanitizer runtimes reserve far more address space than this limit allows, so
// this runs in the plain build only. With too little memory for 128 stacks
// the threads that cannot start are reported and the others search.
TEST(GuiOrder, ThreadsThatCannotStartAreReportedNotFatal) {
    Engine engine({}, "ulimit -v 250000 && exec ");
    ASSERT_TRUE(engine.line());
    engine.send("setoption name Threads value 128\ngo depth 6\n");
    const auto reply = engine.until("bestmove ");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(legal_reply(*reply, test::fen(START_FEN)));
    engine.send("setoption name Threads value 1\nposition startpos moves e2e4\ngo depth 3\n");
    const auto next = engine.until("bestmove ");
    ASSERT_TRUE(next);
    NoAccumulator none;
    Position after = test::fen(START_FEN);
    after.make_move_with(test::mv("e2e4"), none);
    EXPECT_TRUE(legal_reply(*next, after));
    const std::string errors = engine.errors();
    EXPECT_NE(errors.find("Error: could not start search thread "), std::string::npos) << errors;
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
}
#endif

}  // namespace
}  // namespace tarvix
