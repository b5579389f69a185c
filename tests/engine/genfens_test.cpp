// "genfens" as OpenBench runs it: `tarvix "genfens N seed S book <None|file>"
// quit`, whose standard output must hold N distinct legal, balanced positions
// and nothing else but the identification line.
#include "engine/genfens.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../chess/test_util.h"
#include "chess/movegen.h"
#include "chess/text.h"
#include "engine/eval/wdl.h"
#include "engine_process.h"
#include "uci/lines.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;

const std::string ID = engine_name();
const std::string PREFIX = "info string genfens ";

struct GenfensRun {
    std::vector<std::string> lines;  // standard output after the identification
    std::string err;
    int status;
};

GenfensRun one_shot(const std::string& command) {
    Engine engine({command, "quit"});
    GenfensRun run;
    auto id = engine.line();
    EXPECT_EQ(id, ID);
    while (auto l = engine.line(milliseconds(60000))) run.lines.push_back(*l);
    run.status = engine.wait_exit();
    run.err = engine.errors();
    return run;
}

// The FENs of a successful run, each checked to be a playable position.
std::vector<std::string> fens_of(const GenfensRun& run, std::size_t count) {
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.lines.size(), count);
    std::vector<std::string> fens;
    for (const std::string& l : run.lines) {
        EXPECT_EQ(l.rfind(PREFIX, 0), 0u) << l;
        fens.push_back(l.substr(PREFIX.size()));
        const auto pos = Fen::parse(fens.back());
        EXPECT_TRUE(pos.ok()) << l;
        if (pos.ok()) {
            EXPECT_GT(MoveGen(pos.value()).count(), 0u) << l;
        }
    }
    EXPECT_EQ(std::set<std::string>(fens.begin(), fens.end()).size(), fens.size()) << "repeated positions";
    return fens;
}

// The keys of every position `plies` plies after `pos`.
void reachable(Position& pos, int plies, std::set<uint64_t>& keys) {
    if (plies == 0) {
        keys.insert(pos.hash);
        return;
    }
    Move moves[256];
    std::size_t n = 0;
    MoveGen gen(pos);
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves[n++] = m;
    NoAccumulator none;
    for (std::size_t i = 0; i < n; ++i) {
        pos.make_move_with(moves[i], none);
        reachable(pos, plies - 1, keys);
        pos.unmake_move_with(moves[i], none);
    }
}

// From the start position: each FEN is 8 or 9 plies into the game (move 5)
// and scores within the window when the engine searches it as the balance
// check does (GENFENS_NODES nodes on a fresh table of GENFENS_TABLE_MB MiB,
// with cleared histories).
TEST(Genfens, StartPositionOpeningsAreNewLegalAndBalanced) {
    const auto fens = fens_of(one_shot("genfens 24 seed 7 book None"), 24);
    Engine engine;
    ASSERT_TRUE(engine.line());
    for (const std::string& fen : fens) {
        EXPECT_EQ(test::fen(fen).fullmove, 5) << fen;
        // A new game empties the table and the histories, as genfens starts
        // each balance search from cleared ones.
        engine.send("setoption name Hash value " + std::to_string(GENFENS_TABLE_MB) +
                    "\nucinewgame\nposition fen " + fen + "\ngo nodes " + std::to_string(GENFENS_NODES) +
                    "\n");
        std::vector<std::string> info;
        ASSERT_TRUE(engine.until("bestmove ", &info)) << fen;
        ASSERT_FALSE(info.empty());
        const std::string& last = info.back();
        const auto at = last.find(" score cp ");
        ASSERT_NE(at, std::string::npos) << last;
        // The window is in the engine's units; the line prints pawns of the
        // WDL model at the position's material.
        const int window = normalised_score(GENFENS_MAX_SCORE, wdl_material(test::fen(fen)));
        EXPECT_LE(std::abs(std::stoi(last.substr(at + 10))), window) << fen << "\n" << last;
    }
    EXPECT_EQ(engine.errors(), "");
}

// A seed decides the positions and their order; a longer request starts
// with the shorter one's positions.
TEST(Genfens, TheSeedDecides) {
    const GenfensRun first = one_shot("genfens 12 seed 99 book None");
    const auto fens = fens_of(first, 12);
    EXPECT_EQ(one_shot("genfens 12 seed 99 book None").lines, first.lines);
    const GenfensRun longer = one_shot("genfens 20 seed 99 book None");
    fens_of(longer, 20);
    EXPECT_EQ(std::vector<std::string>(longer.lines.begin(), longer.lines.begin() + 12), first.lines);
    const auto other = fens_of(one_shot("genfens 12 seed 100 book None"), 12);
    EXPECT_NE(other, fens);
}

// From a book (EPD and FEN lines), each position is 2 or 3 plies after one of
// its positions.
TEST(Genfens, BookOpeningsComeFromItsPositions) {
    test::ScratchDir dir;
    const std::string book = dir.file("book.epd");
    const std::vector<std::string> starts = {
        "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -",
        "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq - 1 5",
    };
    std::ofstream(book) << starts[0] << " id \"open game\";\n" << starts[1] << "\n";
    const auto fens = fens_of(one_shot("genfens 16 seed 3 book " + book), 16);

    std::set<uint64_t> keys;
    for (std::string fen : starts) {
        if (fen.back() == '-') fen += " 0 1";
        Position pos = test::fen(fen);
        reachable(pos, 2, keys);
        reachable(pos, 3, keys);
    }
    for (const std::string& fen : fens) EXPECT_TRUE(keys.count(test::fen(fen).hash)) << fen;
}

// Chess960 books as OpenBench's FRC and DFRC workloads give them, without
// UCI_Chess960: positions 2 or 3 plies from the book's, written in the book's
// castling form (X-FEN from a KQkq book, Shredder-FEN from a file-letter one).
TEST(Genfens, Chess960BooksGiveTheirPositionsInTheirForm) {
    test::ScratchDir dir;
    struct Case {
        const char* start;
        const char* rights;  // in the form of the book: the start's, or some of them
    } cases[] = {
        {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", "KQkq"},
        {"rnkqnbbr/pppppppp/8/8/8/8/PPPPPPPP/BRQKRBNN w EBha - 0 1", "EBha"},
    };
    for (const auto& c : cases) {
        const std::string book = dir.file("book.epd");
        std::ofstream(book) << c.start << "\n";
        const auto fens = fens_of(one_shot("genfens 8 seed 5 book " + book), 8);
        std::set<uint64_t> keys;
        Position pos = test::fen(c.start);
        reachable(pos, 2, keys);
        reachable(pos, 3, keys);
        for (const std::string& fen : fens) {
            EXPECT_TRUE(keys.count(test::fen(fen).hash)) << fen;
            const std::string rights(split_white_space(fen)[2]);
            for (const char letter : rights)
                EXPECT_TRUE(letter == '-' || std::string(c.rights).find(letter) != std::string::npos) << fen;
        }
    }
}

// Bare kings have a few dozen positions within three plies: a request for
// more ends with an error, not in an endless search for new ones.
TEST(Genfens, ABookThatCannotMeetTheRequestIsAnError) {
    test::ScratchDir dir;
    const std::string book = dir.file("kings.epd");
    std::ofstream(book) << "k7/8/8/8/8/8/8/K7 w - -\n";
    const GenfensRun run = one_shot("genfens 1000 seed 1 book " + book);
    EXPECT_EQ(run.status, 1);
    EXPECT_GT(run.lines.size(), 0u);
    EXPECT_LT(run.lines.size(), 1000u);
    EXPECT_EQ(run.err.rfind(
                  "Error: genfens: found " + std::to_string(run.lines.size()) + " of 1000 positions\n", 0),
              0u)
        << run.err;
}

TEST(Genfens, BadRequestsAreErrorsAndChangeNothing) {
    const std::string usage = "Error: usage: genfens N seed S book <None|file>\n";
    struct Case {
        std::string command, err;
    } cases[] = {
        {"genfens", usage},
        {"genfens 10 seed 1", usage},
        {"genfens 10 sed 1 book None", usage},
        {"genfens ten seed 1 book None",
         "Error: genfens: invalid count ten\n\nCaused by:\n    invalid digit found in string\n"},
        {"genfens 10 seed -1 book None",
         "Error: genfens: invalid seed -1\n\nCaused by:\n    invalid digit found in string\n"},
        {"genfens 10 seed 1 book /no/such/book.epd",
         "Error: cannot read opening book /no/such/book.epd\n\nCaused by:\n    No such file or directory\n"},
        {"genfens 2 seed 1 book /dev/zero",
         "Error: cannot read opening book /dev/zero\n\nCaused by:\n    not a regular file\n"},
    };
    for (const Case& c : cases) {
        const GenfensRun run = one_shot(c.command);
        EXPECT_EQ(run.status, 1) << c.command;
        EXPECT_EQ(run.err, c.err) << c.command;
        EXPECT_TRUE(run.lines.empty()) << c.command;
    }
    // In the loop the engine goes on, its position untouched; the GUI is
    // told too.
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("position startpos moves e2e4\ngenfens 3 seed 1\nzobrist\n");
    EXPECT_EQ(engine.line(), "info string " + usage.substr(0, usage.size() - 1));
    const auto key = engine.line();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, "Zobrist hash: b3e368b4625b92f0");  // the position after e2e4
    EXPECT_EQ(engine.errors(), usage);
}

// In the command loop genfens runs as a search does: the same positions as
// in one-shot mode, "isready" answered meanwhile, the commands that need the
// engine refused, and "stop" or "quit" end it, however many positions were
// asked for.
TEST(Genfens, InTheLoopItIsStoppedLikeASearch) {
    const GenfensRun reference = one_shot("genfens 3 seed 99 book None");
    Engine engine;
    ASSERT_TRUE(engine.line());
    engine.send("genfens 3 seed 99 book None\nisready\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(engine.until("readyok", &lines));
    // "readyok" may come before, between or after the positions.
    while (lines.size() < reference.lines.size()) {
        const auto l = engine.line();
        ASSERT_TRUE(l);
        lines.push_back(*l);
    }
    EXPECT_EQ(lines, reference.lines);

    const std::string endless = "genfens 18446744073709551615 seed 1 book None\n";
    engine.send(endless + "isready\n");
    ASSERT_TRUE(engine.until("readyok", nullptr, milliseconds(5000)));
    engine.send("go depth 1\nstop\nposition startpos moves e2e4\nzobrist\n");
    ASSERT_TRUE(engine.until("Zobrist hash: b3e368b4625b92f0", nullptr, milliseconds(5000)));
    // The "go" found the engine busy; a book that is no regular file is
    // refused.
    const std::string errors =
        "Error: Failed to lock search manager\n"
        "Error: cannot read opening book /dev/zero\n\nCaused by:\n    not a regular file\n";
    engine.send("genfens 2 seed 1 book /dev/zero\n");
    for (int i = 0; i < 500 && engine.errors() != errors; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(engine.errors(), errors);
    engine.send(endless + "quit\n");
    ASSERT_TRUE(engine.until("Exiting...", nullptr, milliseconds(5000)));
    EXPECT_EQ(engine.wait_exit(), 0);
    EXPECT_EQ(engine.errors(), errors);
}

}  // namespace
}  // namespace tarvix
