// What a GUI's slips get, through the pipes: every refused command is told on
// standard error and as an "info string" (most GUIs show no standard error);
// a position refused for its content leaves the engine with no position, so
// that no "go" plays a move of another one; quotes of the input in an error
// are cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "../chess/test_util.h"
#include "../engine/engine_process.h"
#include "chess/movegen.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;
using test::move_of;

const char* const AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

// The lines a command printed before the "readyok" of an "isready" sent after
// it, and what it wrote on standard error.
struct Answer {
    std::vector<std::string> lines;
    std::string err;
};

Answer ask(Engine& engine, const std::string& command) {
    const std::size_t seen = engine.errors().size();
    engine.send(command + "\nisready\n");
    Answer answer;
    EXPECT_TRUE(engine.until("readyok", &answer.lines)) << command;
    answer.err = engine.errors().substr(seen);
    return answer;
}

bool legal_in(const std::string& fen, const std::string& bestmove_line) {
    const auto move = parse_move(move_of(bestmove_line));
    return move.ok() && is_legal_move(test::fen(fen), move.value());
}

// Every refusal: its report on standard error (kept as it always was) and the
// same on one line as an "info string", once.
TEST(Refusal, EveryRefusalIsAlsoAnInfoString) {
    const struct {
        const char* command;
        const char* err;
        const char* info;
    } cases[] = {
        {"frobnicate", "Unknown command: frobnicate\n", "info string Error: Unknown command: frobnicate"},
        {"setoption name Nope value 1", "No such option: Nope\n", "info string Error: No such option: Nope"},
        {"setoption value 1", "Error: setoption needs 'name <option>'\n",
         "info string Error: setoption needs 'name <option>'"},
        {"setoption name Hash value lots", "Error: Invalid value for option Hash: lots\n",
         "info string Error: Invalid value for option Hash: lots"},
        {"setoption name EvalFile value /no/such.nnue",
         "Error: EvalFile /no/such.nnue is not loaded; the network in use is kept\n\nCaused by:\n"
         "    0: cannot read network /no/such.nnue\n    1: No such file or directory\n",
         "info string Error: EvalFile /no/such.nnue is not loaded; the network in use is kept: cannot read "
         "network /no/such.nnue: No such file or directory"},
        {"setoption name SyzygyPath value /no/such/folder",
         "Error: SyzygyPath /no/such/folder names no folder that exists; the tables in use are kept\n",
         "info string Error: SyzygyPath /no/such/folder names no folder that exists; the tables in use are "
         "kept"},
        {"debug maybe", "Error: debug needs 'on' or 'off'\n", "info string Error: debug needs 'on' or 'off'"},
        {"go perft", "Error: No depth provided\n", "info string Error: No depth provided"},
        {"genfens 3", "Error: usage: genfens N seed S book <None|file>\n",
         "info string Error: usage: genfens N seed S book <None|file>"},
        {"position startpos moves e2e5", "Error: illegal move: e2e5\n",
         "info string Error: illegal move: e2e5"},
        {"position startpos moves e2e9", "Error: invalid square\n\nCaused by:\n    invalid rank\n",
         "info string Error: invalid square: invalid rank"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0", "Error: found `5` parts in FEN string, expected 6\n",
         "info string Error: found `5` parts in FEN string, expected 6"},
        {"position", "Error: position needs 'startpos' or 'fen <fen>'\n",
         "info string Error: position needs 'startpos' or 'fen <fen>'"},
    };
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const auto& c : cases) {
        const Answer answer = ask(engine, c.command);
        EXPECT_EQ(answer.lines, std::vector<std::string>{c.info}) << c.command;
        EXPECT_EQ(answer.err, c.err) << c.command;
    }
}

// While a search runs, the commands that need the engine are refused, bench
// among them (it would print its fifty moves among the search's lines); the
// search goes on and answers once.
TEST(Refusal, ASearchRefusesBenchLikeTheOtherCommands) {
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("position startpos moves e2e4\ngo infinite\n");
    ASSERT_TRUE(engine.until("info depth 1 "));
    const char* const refused[] = {"bench",      "position startpos",           "position foo", "ucinewgame",
                                   "go depth 1", "setoption name Hash value 2", "eval"};
    for (const char* command : refused) {
        const Answer answer = ask(engine, command);
        EXPECT_EQ(answer.err, "Error: Failed to lock search manager\n") << command;
        for (const std::string& l : answer.lines) {
            EXPECT_TRUE(l.rfind("info depth ", 0) == 0 ||
                        l == "info string Error: Failed to lock search manager")
                << command << ": " << l;
        }
        EXPECT_EQ(std::count(answer.lines.begin(), answer.lines.end(),
                             "info string Error: Failed to lock search manager"),
                  1)
            << command;
    }
    engine.send("stop\n");
    const auto reply = engine.until("bestmove ");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(legal_in(AFTER_E4, *reply)) << *reply;
    // One move, and the refused "position foo" marked nothing: the position
    // is still the one after e2e4, and the next "go" searches it.
    engine.send("isready\ngo depth 2\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(engine.until("readyok", &lines));
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("bestmove", 0), std::string::npos) << l;
    const auto next = engine.until("bestmove ");
    ASSERT_TRUE(next);
    EXPECT_TRUE(legal_in(AFTER_E4, *next)) << *next;
}

// A position refused for what it says leaves the engine with none: "d"
// still shows the last one accepted, but a "go" answers "bestmove 0000"
// after saying why ("go infinite" only after "stop", "go ponder" after
// "ponderhit", as in a mated position), until a position is accepted or a
// new game starts.
TEST(NoPosition, ARefusedPositionIsNeverSearched) {
    const struct {
        const char* position;
        const char* why;
    } refused[] = {
        {"position foo", "position needs 'startpos' or 'fen <fen>', not 'foo'"},
        {"position", "position needs 'startpos' or 'fen <fen>'"},
        {"position fen", "position fen needs a FEN"},
        {"position startpos junk e2e4", "position: expected 'moves' after 'startpos', found 'junk'"},
        {"position startpos moves e2e4 e2e4", "illegal move: e2e4"},
        {"position startpos moves e2e4 e7e", "expected 4 or 5 characters, found 3"},
        {"position fen 8/8/8/8/3kK3/8/8/8 w - - 0 1", "the side not to move is in check"},
    };
    const char* const clears[] = {"position startpos", "ucinewgame"};
    Engine engine;
    ASSERT_TRUE(engine.line());
    int round = 0;
    for (const auto& r : refused) {
        ASSERT_EQ(ask(engine, "position startpos moves e2e4").lines, std::vector<std::string>{});
        const Answer answer = ask(engine, r.position);
        EXPECT_EQ(answer.err, std::string("Error: ") + r.why + "\n") << r.position;
        const Answer shown = ask(engine, "d");
        EXPECT_NE(std::find(shown.lines.begin(), shown.lines.end(), std::string("Fen: ") + AFTER_E4),
                  shown.lines.end())
            << r.position;
        EXPECT_EQ(ask(engine, "eval").err, "") << r.position;

        const std::string told = std::string("info string Error: no position to search: the last position ") +
                                 "sent was refused: " + r.why;
        for (const std::string go : {"go depth 3", "go wtime 1000 btime 1000 searchmoves e7e5"}) {
            engine.send(go + "\n");
            EXPECT_EQ(engine.line(), told) << r.position << " / " << go;
            EXPECT_EQ(engine.line(), "bestmove 0000") << r.position << " / " << go;
        }
        // Held until "stop" and until "ponderhit": "readyok" comes first.
        const std::pair<std::string, std::string> held[] = {{"go infinite", "stop"},
                                                            {"go ponder wtime 1000 btime 1000", "ponderhit"}};
        for (const auto& [go, release] : held) {
            engine.send(go + "\n");
            EXPECT_EQ(engine.line(), told) << r.position << " / " << go;
            engine.send("isready\n");
            EXPECT_EQ(engine.line(), "readyok") << r.position << " / " << go;
            engine.send(release + "\n");
            EXPECT_EQ(engine.line(), "bestmove 0000") << r.position << " / " << go;
        }

        const char* clear = clears[round++ % 2];
        ask(engine, clear);
        engine.send("go depth 2\n");
        const auto reply = engine.until("bestmove ");
        ASSERT_TRUE(reply) << clear;
        EXPECT_TRUE(legal_in(START_FEN, *reply)) << r.position << " / " << clear << ": " << *reply;
    }
}

// A GUI may send a line of megabytes; an error quotes its first 200
// characters and "…", wherever the quote is.
TEST(Refusal, QuotesOfTheInputAreCutShort) {
    const std::string huge(1 << 20, 'x');
    const std::string cut = huge.substr(0, 200) + "\xE2\x80\xA6";
    const std::string kings(1 << 20, 'K');
    const std::string kings_cut = kings.substr(0, 200) + "\xE2\x80\xA6";
    const struct {
        std::string command;
        std::string err;
    } cases[] = {
        {"setoption name " + huge + " value 1", "No such option: " + cut + "\n"},
        {"setoption name Hash value " + huge, "Error: Invalid value for option Hash: " + cut + "\n"},
        {"setoption name SyzygyPath value " + huge,
         "Error: SyzygyPath " + cut + " names no folder that exists; the tables in use are kept\n"},
        {"position " + huge, "Error: position needs 'startpos' or 'fen <fen>', not '" + cut + "'\n"},
        {"position startpos " + huge,
         "Error: position: expected 'moves' after 'startpos', found '" + cut + "'\n"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 " + huge + " - - 0 1",
         "Error: could not parse color: '" + cut + "'\n"},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ" + huge + " - 0 1",
         "Error: could not parse castling rights: 'KQ" + cut.substr(0, 198) + "\xE2\x80\xA6'\n"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w " + kings + " - 0 1",
         "Error: castling rights '" + kings_cut +
             "' do not fit the board\n\nCaused by:\n    'K': no white rook on rank 1 on the king's h-file "
             "side\n"},
        {"genfens " + huge + " seed 1 book None",
         "Error: genfens: invalid count " + cut + "\n\nCaused by:\n    invalid digit found in string\n"},
        {"go nodes 500 depth " + huge,
         "Error: Invalid limit: depth " + cut + " is left out: invalid digit found in string\n"},
        {"go nodes 500 searchmoves " + huge,
         "Error: searchmoves: " + cut + " is left out: expected 4 or 5 characters, found 1048576\n"},
    };
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const auto& c : cases) {
        const std::string what = c.command.substr(0, 40);
        // A position to search again, after the positions refused.
        const bool go = c.command.starts_with("go ");
        const Answer answer = ask(engine, go ? "position startpos\n" + c.command : c.command);
        EXPECT_EQ(answer.err, c.err) << what;
        for (const std::string& l : answer.lines) EXPECT_LT(l.size(), 1000u) << what;
        if (go) {
            const auto reply = engine.until("bestmove ");
            ASSERT_TRUE(reply) << what;
            EXPECT_NE(*reply, "bestmove 0000") << what;
        }
    }
    // A name of a character of several bytes is cut between characters.
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // é
    std::string accents_cut;
    for (int i = 0; i < 200; ++i) accents_cut += "\xC3\xA9";
    EXPECT_EQ(ask(engine, "setoption name " + accents + " value 1").err,
              "No such option: " + accents_cut + "\xE2\x80\xA6\n");
}

}  // namespace
}  // namespace tarvix
