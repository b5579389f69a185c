// The command layer driven in-process: every answer and error text is compared
// byte for byte, and every failing command must leave the state as it was.
#include "uci/uci.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "../chess/test_util.h"
#include "chess/movegen.h"
#include "chess/position/fen.h"
#include "engine/eval/nnue.h"
#include "engine/eval/wdl.h"
#include "uci/go_parser.h"
#include "uci/lines.h"
#include "uci/output.h"
#include "uci_answer.h"

namespace tarvix {
namespace {

const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

Position parse_fen(std::string_view fen) {
    auto p = Fen::parse(fen);
    EXPECT_TRUE(p.ok()) << fen;
    return std::move(p.value());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "output ends without a line feed";
    return lines;
}

class UciTest : public ::testing::Test {
protected:
    void SetUp() override {
        uci = std::make_unique<Uci>();
        set_output_capture(&out, &err);
    }
    void TearDown() override {
        uci->engine.stop();
        set_output_capture(nullptr, nullptr);
    }

    // Runs one input line; the output of earlier lines is discarded.
    CommandResult run(std::string_view line) {
        out.clear();
        err.clear();
        const Command cmd = tokenize(line);
        return handle_cmd(*uci, cmd.word, cmd.args);
    }
    // Runs a line that must succeed without quitting.
    void ok(std::string_view line) {
        auto r = run(line);
        ASSERT_TRUE(r.ok()) << line << ": " << r.error().message;
        EXPECT_EQ(r.value(), Flow::Continue) << line;
    }
    std::string fails(std::string_view line) {
        auto r = run(line);
        EXPECT_FALSE(r.ok()) << line;
        return r.ok() ? std::string() : r.error().message;
    }

    // The lines of a search left to end by itself (no "stop"), written by
    // its own thread.
    std::vector<std::string> finished_search() {
        uci->engine.wait_for_search();
        return lines_of(out);
    }

    EngineState& state() {
        auto guard = uci->engine.try_state();
        EXPECT_TRUE(guard);
        return **guard;
    }

    std::unique_ptr<Uci> uci;
    std::string out, err;
};

// ---------------------------------------------------------------------------
// Identification and options

using test::UCI_ANSWER;

// "id name" names the build: "Tarvix ", the text of the VERSION file and,
// from a git checkout, "-" and the commit built ("Tarvix 2.1-dev-1a2b3c4");
// none of it a copy kept elsewhere.
TEST(EngineNameTest, IsTheVersionFileAndTheCommitBuilt) {
    std::ifstream file(std::string(TARVIX_TEST_DATA) + "/../VERSION");
    std::string version;
    ASSERT_TRUE(file >> version);
    const std::string name = engine_name();
    ASSERT_EQ(name.rfind("Tarvix " + version, 0), 0u) << name;
    const std::string commit = name.substr(std::string("Tarvix ").size() + version.size());
    if (commit.empty()) return;  // built from an archive, or at the release's tag
    ASSERT_GE(commit.size(), 8u) << name;
    EXPECT_EQ(commit[0], '-') << name;
    EXPECT_TRUE(std::all_of(commit.begin() + 1, commit.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << name;
}

TEST_F(UciTest, HandshakeAnswersExactlyAndListsDefaultsAfterSetoption) {
    ok("uci extra tokens");
    EXPECT_EQ(out, UCI_ANSWER);
    ok("setoption name Hash value 2");
    ok("setoption name Threads value 3");
    ok("uci");
    EXPECT_EQ(out, UCI_ANSWER);
    ok("isready now");
    EXPECT_EQ(out, "readyok\n");
    EXPECT_EQ(err, "");
}

TEST(OptionSetTest, NamesIgnoreCaseAndValuesAreCheckedAndClamped) {
    const OptionSet set = default_option_set();
    ASSERT_TRUE(set.find("move OVERHEAD"));
    EXPECT_EQ(set.find("hash")->name, "Hash");
    EXPECT_FALSE(set.find("Hash "));
    EXPECT_FALSE(set.find("MoveOverhead"));

    const struct {
        const char* option;
        const char* text;
        std::optional<int64_t> value;  // none: refused
    } cases[] = {
        {"Hash", "+7", 7},
        {"Hash", "-0", 1},
        {"Hash", "0", 1},
        {"Hash", "99999", 16384},
        {"Hash", "-2147483649", 1},
        {"Hash", "99999999999999999999", 16384},  // beyond 64 bits, still a number
        {"Hash", "", std::nullopt},
        {"Hash", "abc", std::nullopt},
        {"Hash", "1e3", std::nullopt},
        {"Hash", "7 8", std::nullopt},
        {"Hash", "+-1", std::nullopt},
        {"Move Overhead", "0", 0},
        {"Move Overhead", "6000", 5000},
        {"Ponder", "true", 1},
        {"Ponder", "FALSE", 0},
        {"Ponder", "1", std::nullopt},
        {"Ponder", "", std::nullopt},
        {"UCI_Elo", "0", 1350},
        {"UCI_Elo", "3000", 2600},
        {"UCI_Elo", "2600", 2600},
        {"uci_limitstrength", "true", 1},
    };
    for (const auto& c : cases) {
        const auto r = parse_option_value(*set.find(c.option), c.text);
        if (c.value) {
            ASSERT_TRUE(r.ok()) << c.option << " '" << c.text << "'";
            EXPECT_EQ(r.value().number, *c.value) << c.option << " '" << c.text << "'";
        } else {
            ASSERT_FALSE(r.ok()) << c.option << " '" << c.text << "'";
            EXPECT_EQ(r.error().message, std::string("Invalid value for option ") + c.option + ": " + c.text);
        }
    }
    // A string takes any text as it is.
    for (const char* text : {"", "<built-in>", " two  spaces ", "value"}) {
        const auto r = parse_option_value(*set.find("evalfile"), text);
        ASSERT_TRUE(r.ok()) << text;
        EXPECT_EQ(r.value().text, text);
    }
}

// The options' defaults are what a new engine state has: nothing is applied
// at start-up, so the two must never drift apart.
TEST_F(UciTest, OptionDefaultsAreWhatANewEngineStateHas) {
    const OptionSet& options = uci->engine.options();
    EXPECT_EQ(state().table->size(), static_cast<uint64_t>(options.get(OptionId::Hash).default_value.number) *
                                         TranspositionTable::ENTRIES_PER_MIB);
    EXPECT_EQ(state().thread_count,
              static_cast<uint64_t>(options.get(OptionId::Threads).default_value.number));
    EXPECT_EQ(state().move_overhead_ms,
              static_cast<uint32_t>(options.get(OptionId::MoveOverhead).default_value.number));
    EXPECT_EQ(options.get(OptionId::EvalFile).default_value.text, "<built-in>");
}

TEST_F(UciTest, SetoptionAppliesOnlyTheOptionNamed) {
    const struct {
        const char* line;
        uint64_t slots;
        uint64_t threads;
        uint32_t overhead;
        bool emptied;  // the table was made anew
        const char* err = "";
    } steps[] = {
        {"setoption name Hash value 64", 64 * TranspositionTable::ENTRIES_PER_MIB, 1, 30, true},
        {"setoption name Threads value 4", 64 * TranspositionTable::ENTRIES_PER_MIB, 4, 30, false},
        {"setoption name hash value 64", 64 * TranspositionTable::ENTRIES_PER_MIB, 4, 30,
         false},  // the same size: the table stays
        {"setoption name HASH value 2", 2 * TranspositionTable::ENTRIES_PER_MIB, 4, 30, true},
        {"setoption value 3 name Hash", 3 * TranspositionTable::ENTRIES_PER_MIB, 4, 30,
         true},  // keywords in any order
        {"setoption name Threads value 0", 3 * TranspositionTable::ENTRIES_PER_MIB, 1, 30, false},
        {"setoption name threads value 1000", 3 * TranspositionTable::ENTRIES_PER_MIB, 128, 30, false},
        {"setoption name Move Overhead value 250", 3 * TranspositionTable::ENTRIES_PER_MIB, 128, 250, false},
        {"setoption name  move   overhead  value 6000", 3 * TranspositionTable::ENTRIES_PER_MIB, 128, 5000,
         false},
        {"setoption name Hash value 0", TranspositionTable::ENTRIES_PER_MIB, 128, 5000, true},
        {"setoption name Ponder value true", TranspositionTable::ENTRIES_PER_MIB, 128, 5000, false},
        // Refused: nothing changes.
        {"setoption name Big Hash value 5", TranspositionTable::ENTRIES_PER_MIB, 128, 5000, false,
         "No such option: Big Hash\n"},
        {"setoption name Overhead value 5", TranspositionTable::ENTRIES_PER_MIB, 128, 5000, false,
         "No such option: Overhead\n"},
    };
    for (const auto& s : steps) {
        state().table->store(0x1234, 0, TableEntry{Move(12, 28), 0, SCORE_NONE, 1, Bound::Exact});
        ok(s.line);
        EXPECT_EQ(err, s.err) << s.line;
        EXPECT_EQ(state().table->size(), s.slots) << s.line;
        EXPECT_EQ(state().thread_count, s.threads) << s.line;
        EXPECT_EQ(state().move_overhead_ms, s.overhead) << s.line;
        EXPECT_EQ(!state().table->probe(0x1234, 0), s.emptied) << s.line;
    }
    EXPECT_EQ(uci->engine.options().value(OptionId::Ponder), 1);

    // A button: it empties the table at once, whatever value text comes with it.
    for (const char* line : {"setoption name Clear Hash", "setoption name clear hash value 7"}) {
        state().table->store(0x1234, 0, TableEntry{Move(12, 28), 0, SCORE_NONE, 1, Bound::Exact});
        ok(line);
        EXPECT_FALSE(state().table->probe(0x1234, 0)) << line;
        EXPECT_EQ(state().table->size(), TranspositionTable::ENTRIES_PER_MIB) << line;
    }

    const struct {
        const char* line;
        const char* error;  // its start
    } refused[] = {
        {"setoption name Hash value abc", "Invalid value for option Hash: abc"},
        {"setoption name Hash value 1e3", "Invalid value for option Hash: 1e3"},
        {"setoption name Hash value", "Invalid value for option Hash: "},
        {"setoption name Ponder value yes", "Invalid value for option Ponder: yes"},
        {"setoption Threads value 2", "setoption needs 'name <option>'"},
        {"setoption name value 2", "setoption needs 'name <option>'"},
        {"setoption", "setoption needs 'name <option>'"},
    };
    for (const auto& [line, error] : refused) {
        state().table->store(0x1234, 0, TableEntry{Move(12, 28), 0, SCORE_NONE, 1, Bound::Exact});
        EXPECT_EQ(fails(line), error) << line;
        EXPECT_EQ(state().table->size(), TranspositionTable::ENTRIES_PER_MIB) << line;
        EXPECT_TRUE(state().table->probe(0x1234, 0)) << line;
    }
    EXPECT_EQ(uci->engine.options().value(OptionId::Ponder), 1);
    EXPECT_EQ(uci->engine.options().value(OptionId::Hash), 1);
}

// EvalFile loads a network file at run time and tells the GUI which, with
// its shape. Its value is the rest of the line, spaces and the word "value"
// kept; "eval" and the search use the network loaded; a file that cannot be
// used is refused (the loop reports it) and the network in use stays;
// <built-in>, or no value, brings the embedded network back.
TEST_F(UciTest, EvalFileLoadsANetworkAndKeepsTheOneInUseOnFailure) {
    const test::ScratchDir dir;
    std::filesystem::create_directories(dir.path / "a value  dir");
    const std::string path = dir.file("a value  dir/net value.nnue");
    std::filesystem::copy_file(std::string(TARVIX_TEST_DATA) + "/../tools/provisional.nnue", path);
    const std::span<const uint8_t> built_in = embedded_network();
    const auto write = [&](const std::string& name, std::vector<uint8_t> bytes) {
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir.file(name);
    };
    const auto changed = [&](std::size_t at, uint8_t value) {
        std::vector<uint8_t> bytes(built_in.begin(), built_in.end());
        bytes[at] = value;
        return bytes;
    };
    const std::string short_file = write("short.nnue", {built_in.begin(), built_in.begin() + 100});
    const std::string magic_file = write("magic.nnue", changed(0, 'X'));
    // The float format before integer inference, and a weight changed after
    // the checksum was taken.
    const std::string version_file = write("version1.nnue", changed(nnue::VERSION_AT, 1));
    const std::string damaged_file =
        write("damaged.nnue",
              changed(nnue::HEADER_SIZE + 5, static_cast<uint8_t>(built_in[nnue::HEADER_SIZE + 5] ^ 0x10)));
    // A network of another shape: the provisional one's header made to say
    // ten king buckets with the mirror.
    std::vector<uint8_t> bucketed;
    {
        std::ifstream in(path, std::ios::binary);
        bucketed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bucketed[nnue::KING_BUCKETS_AT] = 10;
    bucketed[nnue::MIRRORED_AT] = 1;
    const std::string shape_file = write("bucketed.nnue", bucketed);

    ok("position startpos moves e2e4");
    ok("eval");
    const std::string built_in_eval = out;
    // The GUI hears which network is in use now, and its shape.
    const std::string shape = ": 768 inputs, 256 hidden units per perspective, SCReLU\n";
    ok("setoption name EvalFile value " + path);
    EXPECT_EQ(out, "info string EvalFile " + path + " is loaded" + shape);
    EXPECT_EQ(err, "");
    ok("eval");
    const std::string file_eval = out;
    EXPECT_NE(file_eval, built_in_eval);

    const struct {
        std::string value;
        const char* cause;
    } refused[] = {
        {dir.file("missing.nnue"), "No such file or directory"},
        {dir.path.string(), "not a regular file"},
        {short_file, "network file too short"},
        {magic_file, "not a Tarvix network file (wrong magic)"},
        {version_file, "unsupported network format version 1"},
        {damaged_file, "network file damaged"},
        {shape_file,
         "network of another shape: king buckets 10 (this build: 1), mirrored 1 (this build: 0); the file's "
         "network is 768x10 (king buckets, mirrored) -> 2x256 SCReLU -> 1, this build's 768 -> 2x256 SCReLU "
         "-> 1"},
    };
    for (const auto& r : refused) {
        const std::string message = "EvalFile " + r.value + " is not loaded; the network in use is kept";
        const auto set = run("setoption name EvalFile value " + r.value);
        ASSERT_FALSE(set.ok()) << r.value;
        // The command loop reports it, on standard error and as an "info string".
        const std::string line = error_line(set.error());
        EXPECT_EQ(line.rfind("Error: " + message + ": cannot read network " + r.value + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(r.cause), std::string::npos) << line;
        EXPECT_EQ(out, "") << r.value;
        ok("eval");
        EXPECT_EQ(out, file_eval) << r.value;
    }
    EXPECT_EQ(uci->engine.options().text(OptionId::EvalFile), path);

    ok("go depth 2");
    EXPECT_EQ(finished_search().back().rfind("bestmove ", 0), 0u);
    // "<built-in>", or no value at all (a GUI's cleared field), bring the
    // built-in network back.
    for (const char* value : {" <built-in>", ""}) {
        ok("setoption name EvalFile value " + path);
        ok(std::string("setoption name EvalFile value") + value);
        EXPECT_EQ(out, "info string EvalFile: the built-in network is loaded" + shape) << value;
        ok("eval");
        EXPECT_EQ(out, built_in_eval) << value;
    }
}

TEST_F(UciTest, BusyOrPoisonedManagerRefusesEveryCommandThatNeedsIt) {
    const char* const needs_state[] = {
        "setoption name Hash value 8",
        "setoption name Threads value 3",
        "setoption name Clear Hash",
        "position startpos moves e2e4",
        "ucinewgame",
        "go perft 1",
        "eval",
        "zobrist",
        "d",
        "bench",
    };
    {
        auto held = uci->engine.try_state();
        ASSERT_TRUE(held);
        for (const char* line : needs_state) {
            EXPECT_EQ(fails(line), "Failed to lock search manager") << line;
            EXPECT_EQ(out, "") << line;
        }
        ok("isready");
        ok("uci");
        ok("stop");
        ok("debug on");
        EXPECT_EQ(fails("go depth 1"), "Failed to lock search manager");
    }
    // Nothing asked for during the "search" took effect.
    EXPECT_EQ(state().table->size(), 16 * TranspositionTable::ENTRIES_PER_MIB);
    EXPECT_EQ(state().thread_count, 1u);
    EXPECT_EQ(uci->engine.options().value(OptionId::Hash), 16);

    // A holder that dies by an exception poisons the lock for good.
    try {
        auto held = uci->engine.try_state();
        throw std::runtime_error("worker died");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(uci->engine.try_state());  // poisoned: nobody holds it
    for (const char* line : needs_state) EXPECT_EQ(fails(line), "Failed to lock search manager") << line;
    ok("isready");
}

// ---------------------------------------------------------------------------
// Dispatch

TEST_F(UciTest, CommandWordsAreWholeAndCaseSensitive) {
    auto quit = run("quit now");
    ASSERT_TRUE(quit.ok());
    EXPECT_EQ(quit.value(), Flow::Quit);
    for (const char* word : {"Quit", "ISREADY", "perft", "ucinew", "ucinewgamex", "\xC3\xA9"}) {
        auto r = run(std::string(word) + " 1");
        ASSERT_TRUE(r.ok()) << word;
        EXPECT_EQ(r.value(), Flow::Continue) << word;
        EXPECT_EQ(err, std::string("Unknown command: ") + word + "\n");
        EXPECT_EQ(out, std::string("info string Error: Unknown command: ") + word + "\n");
    }
    ok(" \t\r\n");
    EXPECT_EQ(out + err, "");
}

TEST_F(UciTest, TokenizerSplitsAtUnicodeWhiteSpace) {
    // Tab, no-break space (U+00A0), ideographic space (U+3000), CR LF.
    const Command cmd = tokenize(
        "\t go\xC2\xA0"
        "depth \xE3\x80\x80 5\r\n");
    ASSERT_TRUE(cmd.word);
    EXPECT_EQ(*cmd.word, "go");
    ASSERT_EQ(cmd.args.size(), 2u);
    EXPECT_EQ(cmd.args[0], "depth");
    EXPECT_EQ(cmd.args[1], "5");
    EXPECT_FALSE(tokenize("\xE2\x80\xA8 \x0B").word);
}

// The tuning build's "spsa" prints each tunable as OpenBench's SPSA input
// reads it, with the value in force; the default build has no such command.
#ifdef TARVIX_TUNE
TEST_F(UciTest, SpsaPrintsTheTunablesInOpenBenchsFormat) {
    ok("setoption name rfp_margin value 130");
    ok("spsa");
    const auto lines = lines_of(out);
    ok("setoption name rfp_margin value " + std::to_string(SearchParams{}.rfp_margin));
    ASSERT_EQ(lines.size(), std::size(TUNABLES));
    std::map<std::string, std::string> c_ends;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const EngineOption* o = uci->engine.options().find(TUNABLES[i].name);
        ASSERT_TRUE(o) << TUNABLES[i].name;
        const std::string head = o->name + ", int, " +
                                 std::to_string(o->name == "rfp_margin" ? 130 : o->value.number) + ", " +
                                 std::to_string(o->min) + ", " + std::to_string(o->max) + ", ";
        ASSERT_TRUE(lines[i].starts_with(head)) << lines[i] << " is not " << head << "…";
        ASSERT_TRUE(lines[i].ends_with(", 0.002")) << lines[i];
        c_ends[o->name] = lines[i].substr(head.size(), lines[i].size() - head.size() - 7);
    }
    // c_end: half a ply for a range under 20, else a twentieth of the range,
    // at least the step (10 from 50 to 250; 12.5 from -100 to 150, step 10).
    EXPECT_EQ(c_ends["iir_depth"], "0.5");
    EXPECT_EQ(c_ends["rfp_margin"], "10");
    EXPECT_EQ(c_ends["lmr_capture_base"], "12.5");
}
#else
TEST_F(UciTest, SpsaIsOnlyInTheTuningBuild) {
    ok("spsa");
    EXPECT_EQ(err, "Unknown command: spsa\n");
}
#endif

TEST_F(UciTest, StopWithoutASearchReturnsAtOnce) {
    ok("stop");
    EXPECT_EQ(out + err, "");
}

TEST(ErrorReportTest, CausesAreListedOutermostFirst) {
    EXPECT_EQ(format_error_report(Error("No depth provided")), "Error: No depth provided\n");
    EXPECT_EQ(format_error_report(Error("invalid square", {"invalid rank"})),
              "Error: invalid square\n\nCaused by:\n    invalid rank\n");
    EXPECT_EQ(
        format_error_report(Error("outer", {"middle", "inner", "a", "b", "c", "d", "e", "f", "g", "h", "i"})),
        "Error: outer\n\nCaused by:\n"
        "    0: middle\n    1: inner\n    2: a\n    3: b\n    4: c\n"
        "    5: d\n    6: e\n    7: f\n    8: g\n    9: h\n   10: i\n");
}

// ---------------------------------------------------------------------------
// position and ucinewgame

TEST_F(UciTest, PositionGrammar) {
    const struct {
        const char* line;
        const char* fen;  // the position it must give
        std::size_t history;
    } cases[] = {
        {"position startpos", START_FEN, 0},
        {"position startpos moves", START_FEN, 0},
        {"position startpos moves e2e4 e7e5", "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2",
         2},
        {"position startpos moves E2E4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
        {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8Q e8d7", "Q7/3k4/8/8/8/8/8/4K3 w - - 1 2", 2},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 3 9", "4k3/8/8/8/8/8/8/R3K2R w KQ - 3 9", 0},
        // Castling is the king's two-file step.
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 3 9 moves e1g1", "4k3/8/8/8/8/8/8/R4RK1 b - - 4 9", 1},
    };
    for (const auto& c : cases) {
        ok("position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1");  // something else first
        ok(c.line);
        const Position expected = parse_fen(c.fen);
        EXPECT_EQ(state().position.hash, expected.hash) << c.line;
        EXPECT_EQ(state().position.halfmove_clock, expected.halfmove_clock) << c.line;
        EXPECT_EQ(state().position.past_states.size(), c.history) << c.line;
        ok("zobrist");  // the incrementally kept key must equal the recomputed one
        const auto lines = lines_of(out);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], lines[1]) << c.line;
    }
}

// "d" shows the position as engine users know it: the board with White at
// the bottom, then its FEN, its hash key and the squares of the checkers.
TEST_F(UciTest, DShowsTheBoardItsFenKeyAndCheckers) {
    ok("position fen 4k3/8/8/8/8/5n2/8/r3K3 w - - 3 40");
    ok("d");
    const std::string empty_rank = " |   |   |   |   |   |   |   |   | ";
    const std::string border = " +---+---+---+---+---+---+---+---+\n";
    std::string board = border + " |   |   |   |   | k |   |   |   | 8\n" + border;
    for (int rank = 7; rank >= 4; --rank) board += empty_rank + std::to_string(rank) + "\n" + border;
    board += " |   |   |   |   |   | n |   |   | 3\n" + border + empty_rank + "2\n" + border +
             " | r |   |   |   | K |   |   |   | 1\n" + border + "   a   b   c   d   e   f   g   h\n\n";
    char key[32];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(state().position.hash));
    EXPECT_EQ(out, board + "Fen: 4k3/8/8/8/8/5n2/8/r3K3 w - - 3 40\nKey: " + key + "\nCheckers: a1 f3\n");

    // The key is the one "zobrist" prints, and a position out of check has
    // no checkers.
    ok("position startpos moves e2e4 e7e5 g1f3");
    ok("zobrist");
    const std::string zobrist = lines_of(out)[0].substr(14);
    ok("d");
    const auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[7], " |   |   |   |   | p |   |   |   | 5");
    EXPECT_EQ(lines[9], " |   |   |   |   | P |   |   |   | 4");
    EXPECT_EQ(lines[19], "Fen: rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
    EXPECT_EQ(
        lines[20], "Key: " + std::string(16 - zobrist.size(), '0') + [&] {
            std::string upper = zobrist;
            for (char& c : upper) c = static_cast<char>(std::toupper(c));
            return upper;
        }());
    EXPECT_EQ(lines[21], "Checkers:");
}

TEST_F(UciTest, ZobristPrintsRecomputedAndStoredKeysInHex) {
    ok("position startpos moves e2e4 e7e5 g1f3");
    ok("zobrist");
    char expected[64];
    std::snprintf(expected, sizeof expected, "%llx", static_cast<unsigned long long>(state().position.hash));
    EXPECT_EQ(out, "Zobrist hash: " + std::string(expected) + "\nZobrist hash: " + expected + "\n");
}

TEST_F(UciTest, RejectedPositionKeepsThePreviousPositionAndHistory) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"position startpos moves e2e4 e7e", "expected 4 or 5 characters, found 3"},
        {"position startpos moves e2e4 e7e5qq", "expected 4 or 5 characters, found 6"},
        {"position startpos moves e7e8x", "invalid role"},
        {"position startpos moves e9e4", "invalid square"},
        {"position startpos moves \xC3\xA9"
         "2e4",
         "invalid square"},
        {"position startpos moves e2e5", "illegal move: e2e5"},
        {"position startpos moves e2e4 e2e4", "illegal move: e2e4"},  // nothing on e2 any more
        {"position startpos moves e2e4 e7e5 e1g1", "illegal move: e1g1"},
        {"position startpos moves a1a1", "illegal move: a1a1"},
        {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8", "illegal move: a7a8"},
        {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8k", "illegal move: a7a8k"},
        {"position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves e1e2q", "illegal move: e1e2q"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 w - - 0", "found `5` parts in FEN string, expected 6"},
        {"position fen 8/8/8/8/3kK3/8/8/8 w - - 0 1", "the side not to move is in check"},
        {"position fen 4k3/8/8/8/8/8/8/R3K1N1 w KQ - 0 1", "castling rights 'KQ' do not fit the board"},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves e1h1", "illegal move: e1h1"},
        {"position fen 4k3/8/8/8/8/8/8/4K3 x - - 0 1", nullptr},  // whatever the colour error says
        // Not a position at all: nothing is guessed.
        {"position", "position needs 'startpos' or 'fen <fen>'"},
        {"position foo", "position needs 'startpos' or 'fen <fen>', not 'foo'"},
        {"position moves e2e4 e7e5", "position needs 'startpos' or 'fen <fen>', not 'moves'"},
        {"position fen", "position fen needs a FEN"},
        {"position fen moves e2e4", "position fen needs a FEN"},
        {"position startpos junk e2e4", "position: expected 'moves' after 'startpos', found 'junk'"},
        {"position startpos fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 3 9",
         "position: expected 'moves' after 'startpos', found 'fen'"},
        {"position fen 4k3/8/8/8/8/8/8/R3K2R w KQ - 3 9 startpos",
         "found `7` parts in FEN string, expected 6"},
    };
    ok("position startpos moves d2d4 d7d5");
    const uint64_t hash = state().position.hash;
    for (const auto& c : cases) {
        const std::string message = fails(c.line);
        if (c.error) {
            EXPECT_EQ(message, c.error) << c.line;
        }
        EXPECT_EQ(out, "") << c.line;
        EXPECT_EQ(state().position.hash, hash) << c.line;
        EXPECT_EQ(state().position.past_states.size(), 2u) << c.line;
    }
}

// Castling follows the FEN with the option on or off; the option decides
// how castling moves are read and written: the king taking its own rook when
// on, the king's step when off. A move in the other notation is refused and
// changes nothing.
TEST_F(UciTest, Chess960OptionChoosesHowCastlingIsWritten) {
    // Castling mates: the rook lands on f1 and checks along the open f-file.
    const std::string standard = "position fen 4rkr1/4p1p1/8/8/8/8/8/4K2R w K - 0 1";
    const std::string chess960 = "position fen 4rkr1/4p1p1/8/8/8/8/8/3K3R w H - 0 1";
    const uint64_t castled = parse_fen("4rkr1/4p1p1/8/8/8/8/8/5RK1 b - - 1 1").hash;
    struct Case {
        bool option;
        std::string position;
        const char* castling;  // castling as written with the option
        const char* other;     // castling in the other notation
        const char* step;      // a king's step, the other move searched
    } cases[] = {
        {false, standard, "e1g1", "e1h1", "e1d2"},
        {true, standard, "e1h1", "e1g1", "e1d2"},
        {false, chess960, "d1g1", "d1h1", "d1d2"},
        {true, chess960, "d1h1", "d1g1", "d1d2"},
    };
    for (const auto& c : cases) {
        ok(std::string("setoption name UCI_Chess960 value ") + (c.option ? "true" : "false"));
        ok(c.position + " moves " + c.castling);
        EXPECT_EQ(state().position.hash, castled) << c.position << " " << c.castling;
        EXPECT_EQ(fails(c.position + " moves " + c.other), std::string("illegal move: ") + c.other)
            << c.position;
        EXPECT_EQ(state().position.hash, castled) << c.position << " " << c.other;

        ok(c.position);
        ok("go perft 1");
        EXPECT_NE(out.find(std::string("\n") + c.castling + ": 1\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(std::string(c.other) + ":"), std::string::npos) << out;
        // The rook's own step to f1 mates too: the search is given castling
        // and a king's step.
        ok("go depth 3 searchmoves " + std::string(c.step) + " " + c.castling);
        const auto lines = finished_search();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines[lines.size() - 2].find(std::string(" pv ") + c.castling), std::string::npos) << out;
        EXPECT_EQ(lines.back(), std::string("bestmove ") + c.castling) << c.position;
    }
}

// A new game forgets the old one: the table and the histories are emptied,
// the table keeps its size.
TEST_F(UciTest, UcinewgameRestoresTheStartPositionAndClearsWhatWasLearned) {
    ok("setoption name Hash value 2");
    ok("position startpos moves e2e4");
    state().table->store(0x77, 0, TableEntry{Move(12, 28), 10, SCORE_NONE, 3, Bound::Lower});
    state().histories.of(0).quiet(White, 0, Move(12, 28)) = 100;
    ok("ucinewgame");
    EXPECT_EQ(state().position.hash, parse_fen(START_FEN).hash);
    EXPECT_TRUE(state().position.past_states.empty());
    EXPECT_FALSE(state().table->probe(0x77, 0));
    EXPECT_EQ(state().histories.of(0).quiet(White, 0, Move(12, 28)), 0);
    EXPECT_EQ(state().table->size(), 2 * TranspositionTable::ENTRIES_PER_MIB);
}

// ---------------------------------------------------------------------------
// go perft

// Whether `text` has the shape of `pattern`, where '#' stands for one or more
// digits, '9' for exactly one and '-' for an optional minus sign.
bool shaped(std::string_view text, std::string_view pattern) {
    std::size_t i = 0;
    auto digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (char p : pattern) {
        if (p == '#' || p == '9') {
            if (!digit()) return false;
            ++i;
            while (p == '#' && digit()) ++i;
        } else if (p == '-') {
            if (i < text.size() && text[i] == '-') ++i;
        } else if (i < text.size() && text[i] == p) {
            ++i;
        } else {
            return false;
        }
    }
    return i == text.size();
}

// The speed line of perft and bench with the node count `nodes`.
void expect_speed_line(const std::string& line, uint64_t nodes) {
    EXPECT_TRUE(shaped(line, "Nodes: #, Time: #s #ms, Nodes/s: #.99M")) << line;
    EXPECT_EQ(line.rfind("Nodes: " + std::to_string(nodes) + ",", 0), 0u) << line;
}

TEST_F(UciTest, PerftDividesInGeneratorOrder) {
    ok("go perft 1 ignored");
    auto lines = lines_of(out);
    const char* const order[] = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                 "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                 "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    ASSERT_EQ(lines.size(), 22u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[i], std::string(order[i]) + ": 1");
    EXPECT_EQ(lines[20], "");
    expect_speed_line(lines[21], 20);

    ok(std::string("position fen ") + KIWIPETE);
    const uint64_t hash = state().position.hash;
    ok("go perft 3");
    lines = lines_of(out);
    ASSERT_EQ(lines.size(), 48u + 2);
    uint64_t sum = 0;
    for (int i = 0; i < 48; ++i) sum += std::stoull(lines[i].substr(lines[i].find(": ") + 2));
    EXPECT_EQ(sum, 97862u);
    expect_speed_line(lines[49], 97862);
    EXPECT_EQ(state().position.hash, hash);
    EXPECT_TRUE(state().position.past_states.empty());
}

TEST_F(UciTest, PerftDepthZeroAndBadDepths) {
    ok("go perft 0");
    auto lines = lines_of(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    expect_speed_line(lines[1], 0);

    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"go perft", "No depth provided"},
        {"go perft 256", "number too large to fit in target type"},
        {"go perft -1", "invalid digit found in string"},
        {"go perft +", "invalid digit found in string"},
        {"go perft 3x", "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fails(c.line), c.error);
        EXPECT_EQ(out, "");
    }
}

TEST(SpeedReportTest, Layout) {
    EXPECT_EQ(speed_report_line(20, 1'234'567'891), "Nodes: 20, Time: 1s 234ms, Nodes/s: 0.00M");
    EXPECT_EQ(speed_report_line(5'000'000, 2'000'000'000), "Nodes: 5000000, Time: 2s 0ms, Nodes/s: 2.50M");
    EXPECT_EQ(speed_report_line(119'060'324, 1'500'000'000),
              "Nodes: 119060324, Time: 1s 500ms, Nodes/s: 79.37M");
    EXPECT_EQ(speed_report_line(0, 0), "Nodes: 0, Time: 0s 0ms, Nodes/s: 0.00M");
    // The shape check used by the perft tests rejects a malformed rate.
    EXPECT_FALSE(shaped("Nodes: 1, Time: 0s 0ms, Nodes/s: 1.0M", "Nodes: #, Time: #s #ms, Nodes/s: #.99M"));
}

// "debug on" adds a note on the budget before each search and one on its end
// after it; "debug off" takes them away again.
TEST_F(UciTest, DebugOnAddsNotesOnEachSearch) {
    ok("debug on");
    EXPECT_EQ(out + err, "");
    ok("go depth 2");
    auto lines = finished_search();
    ASSERT_EQ(lines.size(), 5u) << out;
    EXPECT_EQ(lines[0], "info string search: 1 thread, soft limit none, hard limit none");
    EXPECT_EQ(lines[1].rfind("info depth 1 ", 0), 0u) << lines[1];
    EXPECT_TRUE(shaped(lines[3], "info string search done after # ms: # nodes, depth 2 of thread 1"))
        << lines[3];
    EXPECT_EQ(lines[4].rfind("bestmove ", 0), 0u) << lines[4];
    ok("setoption name Threads value 2");
    ok("go movetime 50");
    EXPECT_EQ(finished_search()[0], "info string search: 2 threads, soft limit 20 ms, hard limit 20 ms");

    // One thread again: with two, the move of the other thread's search may
    // be played, and its line is then printed once more before "bestmove".
    ok("setoption name Threads value 1");
    ok("debug off");
    ok("go depth 2");
    lines = finished_search();
    ASSERT_EQ(lines.size(), 3u) << out;
    for (const auto& l : lines) EXPECT_EQ(l.find("info string"), std::string::npos) << l;
    for (const char* line : {"debug", "debug maybe", "debug On"})
        EXPECT_EQ(fails(line), "debug needs 'on' or 'off'");
}

// ---------------------------------------------------------------------------
// go limits

TEST(GoLimitsTest, KeywordsValuesAndWhatIsLeftOut) {
    auto parse = [](std::vector<std::string_view> args) { return parse_go_limits(args); };

    const GoRequest bare = parse({});
    EXPECT_TRUE(bare.limits.infinite);
    EXPECT_FALSE(bare.limits.depth || bare.limits.nodes || bare.limits.wtime || bare.limits.movetime);

    const GoRequest full = parse({"ponder", "wtime",      "-1000", "btime",    "+5",
                                  "winc",   "4294967295", "binc",  "0",        "movestogo",
                                  "40",     "movetime",   "250",   "nodes",    "18446744073709551615",
                                  "depth",  "5",          "7",     "infinite", "searchmoves",
                                  "e2e4",   "d2d4",       "mate",  "3"});
    EXPECT_TRUE(full.left_out.empty());
    const Limits& l = full.limits;
    EXPECT_TRUE(l.ponder);
    EXPECT_EQ(l.mate, 3u);
    EXPECT_EQ(l.searchmoves, (std::vector<Move>{test::mv("e2e4"), test::mv("d2d4")}));
    EXPECT_EQ(l.wtime, -1000);  // a clock already past zero: the little time there is
    EXPECT_EQ(l.btime, 5);
    EXPECT_EQ(l.winc, 4294967295u);
    EXPECT_EQ(l.binc, 0u);
    EXPECT_EQ(l.movestogo, 40u);
    EXPECT_EQ(l.movetime, 250);
    EXPECT_EQ(l.nodes, UINT64_MAX);
    EXPECT_EQ(l.depth, 7);  // a later value replaces the earlier one
    EXPECT_TRUE(l.infinite);

    const GoRequest depth_only = parse({"depth", "3"});
    EXPECT_FALSE(depth_only.limits.infinite);
    EXPECT_FALSE(depth_only.limits.ponder);
    EXPECT_TRUE(depth_only.limits.searchmoves.empty());

    // GUIs put "ponder" and "searchmoves" anywhere among the limits.
    const GoRequest mixed =
        parse({"wtime", "1000", "ponder", "btime", "900", "searchmoves", "a2a3", "depth", "6"});
    EXPECT_EQ(mixed.limits.wtime, 1000);
    EXPECT_EQ(mixed.limits.btime, 900);
    EXPECT_EQ(mixed.limits.depth, 6);
    EXPECT_TRUE(mixed.limits.ponder);
    EXPECT_EQ(mixed.limits.searchmoves.size(), 1u);

    // A number beyond what its limit holds is clamped to it; nothing is left out.
    const auto one = [&](std::vector<std::string_view> args) {
        const GoRequest r = parse(args);
        EXPECT_TRUE(r.left_out.empty()) << args[0] << " " << args[1];
        return r.limits;
    };
    EXPECT_EQ(one({"depth", "300"}).depth, 255);
    EXPECT_EQ(one({"depth", "-1"}).depth, 0);
    EXPECT_EQ(one({"mate", "-3"}).mate, 0u);
    EXPECT_EQ(one({"winc", "-1"}).winc, 0u);
    EXPECT_EQ(one({"movestogo", "99999999999999999999"}).movestogo, UINT32_MAX);
    EXPECT_EQ(one({"wtime", "99999999999999999999"}).wtime, INT32_MAX);
    EXPECT_EQ(one({"btime", "-2147483649"}).btime, INT32_MIN);
    EXPECT_EQ(one({"nodes", "18446744073709551616"}).nodes, UINT64_MAX);
    EXPECT_EQ(one({"nodes", "-5"}).nodes, 0u);
    EXPECT_EQ(one({"movetime", "99999999999999999999"}).movetime, INT32_MAX);
    EXPECT_EQ(one({"movetime", "-2147483648"}).movetime, 0);  // no time at all: at once

    // A word that cannot be read is left out, and said so; the rest stands.
    const struct {
        std::vector<std::string_view> args;
        std::vector<std::string> left_out;  // as one line each
        std::optional<uint8_t> depth;
        std::size_t searchmoves;
    } unreadable[] = {
        {{"depth", "x"}, {"Error: Invalid limit: depth x is left out: invalid digit found in string"}, {}, 0},
        {{"depth", "5", "1e3"},
         {"Error: Invalid limit: depth 1e3 is left out: invalid digit found in string"},
         5,
         0},
        {{"movetime", "+", "depth", "4"},
         {"Error: Invalid limit: movetime + is left out: invalid digit found in string"},
         4,
         0},
        {{"wtime", "btime", "100", "depth"},
         {"Error: Invalid limit: wtime has no value and is left out",
          "Error: Invalid limit: depth has no value and is left out"},
         {},
         0},
        {{"searchmoves", "e2e4", "e7e", "5", "d2d4"},
         {"Error: searchmoves: e7e is left out: expected 4 or 5 characters, found 3",
          "Error: searchmoves: 5 is left out: expected 4 or 5 characters, found 1"},
         {},
         2},
        {{"depth", "3", "searchmoves", "zz", "e2e9"},
         {"Error: searchmoves: zz is left out: expected 4 or 5 characters, found 2",
          "Error: searchmoves: e2e9 is left out: invalid square: invalid rank"},
         3,
         0},
    };
    for (const auto& c : unreadable) {
        const GoRequest r = parse(c.args);
        std::vector<std::string> told;
        for (const Error& e : r.left_out) told.push_back(error_line(e));
        EXPECT_EQ(told, c.left_out) << c.args[0];
        EXPECT_EQ(r.limits.depth, c.depth) << c.args[0];
        EXPECT_EQ(r.limits.searchmoves.size(), c.searchmoves) << c.args[0];
    }
}

TEST_F(UciTest, SearchmovesRestrictsTheRoot) {
    ok("position startpos");
    ok("go depth 6 searchmoves h2h4 a2a3");
    const auto lines = finished_search();
    ASSERT_EQ(lines.size(), 7u) << out;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string first = lines[i].substr(lines[i].find(" pv ") + 4, 4);
        EXPECT_TRUE(first == "h2h4" || first == "a2a3") << lines[i];
    }
    EXPECT_TRUE(lines.back() == "bestmove h2h4" || lines.back() == "bestmove a2a3") << lines.back();
}

// With MultiPV N every iteration reports N lines, ranked 1 to N in order of
// score, with N different first moves; "bestmove" plays line 1. There are
// never more lines than root moves to search.
TEST_F(UciTest, MultiPvReportsTheBestLinesInOrder) {
    const struct {
        const char* position;
        const char* go;
        int multipv;
        std::size_t lines;  // per iteration
    } cases[] = {
        {"position startpos", "go depth 5", 3, 3},
        {"position startpos moves e2e4", "go depth 4 searchmoves e7e5 c7c5", 4, 2},
        // In check from the queen, the king has two squares.
        {"position fen k7/8/8/8/8/8/8/K6q w - - 0 1", "go depth 4", 256, 2},
        {"position fen k7/8/8/8/8/8/8/K6q w - - 0 1", "go depth 4 searchmoves a1b2", 2, 1},
    };
    for (const auto& c : cases) {
        ok("setoption name MultiPV value " + std::to_string(c.multipv));
        ok(c.position);
        ok(c.go);
        const auto lines = finished_search();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ((lines.size() - 1) % c.lines, 0u) << out;
        for (std::size_t i = 0; i + 1 < lines.size(); i += c.lines) {
            std::vector<std::string> firsts;
            int previous_score = INT32_MAX;
            for (std::size_t k = 0; k < c.lines; ++k) {
                const std::string& l = lines[i + k];
                ASSERT_NE(l.find(" multipv " + std::to_string(k + 1) + " score cp "), std::string::npos) << l;
                const int score = std::stoi(l.substr(l.find(" score cp ") + 10));

                EXPECT_LE(score, previous_score) << l;
                previous_score = score;
                firsts.push_back(l.substr(l.find(" pv ") + 4, 4));
            }
            std::sort(firsts.begin(), firsts.end());
            EXPECT_EQ(std::adjacent_find(firsts.begin(), firsts.end()), firsts.end()) << c.go;
        }
        const std::string& best_line = lines[lines.size() - 1 - c.lines];
        EXPECT_EQ(lines.back(), "bestmove " + best_line.substr(best_line.find(" pv ") + 4, 4)) << out;
    }
    // One line again: the output has no "multipv" at all.
    ok("setoption name MultiPV value 1");
    ok("position startpos");
    ok("go depth 3");
    const auto lines = finished_search();
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) EXPECT_EQ(l.find("multipv"), std::string::npos) << l;
}

// With UCI_ShowWDL on, each report carries the expected result in per mille
// right after the score; a mate is certain. Off, nothing changes.
TEST_F(UciTest, ShowWdlAddsTheExpectedResult) {
    const struct {
        const char* position;
        bool mate;
    } cases[] = {
        {"position startpos", false},
        {"position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", true},
    };
    ok("setoption name UCI_ShowWDL value true");
    for (const auto& c : cases) {
        ok(c.position);
        ok("go depth 4");
        const auto lines = finished_search();
        ASSERT_GE(lines.size(), 2u);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string& l = lines[i];
            const std::size_t at = l.find(" wdl ");
            ASSERT_NE(at, std::string::npos) << l;
            EXPECT_EQ(l.rfind(" score ", at), l.find(" score ")) << l;  // the score comes first
            int w = -1, d = -1, lo = -1;
            ASSERT_EQ(std::sscanf(l.c_str() + at, " wdl %d %d %d", &w, &d, &lo), 3) << l;
            EXPECT_EQ(w + d + lo, 1000) << l;
            if (c.mate && l.find(" score mate ") != std::string::npos) {
                EXPECT_EQ(w, 1000) << l;
            }
        }
    }
    ok("setoption name UCI_ShowWDL value false");
    ok("go depth 2");
    for (const auto& l : finished_search()) EXPECT_EQ(l.find("wdl"), std::string::npos) << l;
}

// Held back, the engine plays a legal move that its search looked at (the
// last line before "bestmove" starts with it), at the least strength not
// always the same one (from the start position no move gets even half of
// the draws there, so 24 alike would be a broken draw), and still never
// passes up a mate in one, from the bottom of the range to its top (four
// lines, then between four and two, between two and one, and the full
// search). Its reports look as at full strength: MultiPV 1 shows one line
// without a rank, MultiPV 2 shows two.
TEST_F(UciTest, LimitedStrengthDrawsAmongSearchedLegalMoves) {
    ok("setoption name UCI_LimitStrength value true");
    const char* const open_game = "r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3";
    const char* const mate_in_one = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    // The clock of a game: the long one leaves the weak settings all their
    // nodes, the short one keeps the clock-bound top settings quick.
    const char* const slow = "go wtime 5000 btime 5000 winc 50 binc 50";
    const char* const quick = "go wtime 1000 btime 1000 winc 10 binc 10";
    const struct {
        const char* elo;
        const char* position;
        const char* fen;
        const char* go;
        const char* only_move;  // the one move to play, when there is one
        bool varies;            // more than one move is expected
    } cases[] = {
        {"1350", "position startpos", START_FEN, slow, nullptr, true},
        {"2000", "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4", open_game, slow, nullptr, false},
        {"1350", "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", mate_in_one, slow, "a1a8", false},
        {"2400", "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4", open_game, quick, nullptr, false},
        {"2500", "position startpos", START_FEN, quick, nullptr, false},
        {"2500", "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", mate_in_one, quick, "a1a8", false},
        {"2600", "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4", open_game, quick, nullptr, false},
        {"2600", "position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", mate_in_one, quick, "a1a8", false},
    };
    for (const auto& c : cases) {
        ok(std::string("setoption name UCI_Elo value ") + c.elo);
        ok(c.position);
        const Position pos = parse_fen(c.fen);
        std::set<std::string> played;
        for (int i = 0; i < 24; ++i) {
            ok(c.go);
            const auto lines = finished_search();
            ASSERT_GE(lines.size(), 2u) << out;
            ASSERT_EQ(lines.back().rfind("bestmove ", 0), 0u) << out;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("bestmove", 0) == 0; }),
                      1)
                << out;
            const std::string move = lines.back().substr(9, lines.back().find(' ', 9) - 9);
            const MoveList legal(pos);
            EXPECT_TRUE(std::any_of(legal.begin(), legal.end(), [&](Move m) { return move_name(m) == move; }))
                << c.elo << " " << move;
            const std::string& last = lines[lines.size() - 2];
            EXPECT_EQ(last.substr(last.find(" pv ") + 4, move.size()), move) << c.elo << "\n" << out;
            for (const auto& l : lines) EXPECT_EQ(l.find("multipv"), std::string::npos) << l;
            played.insert(move);
        }
        if (c.only_move) {
            EXPECT_EQ(played, std::set<std::string>{c.only_move}) << c.elo;
        }
        if (c.varies) {
            EXPECT_GE(played.size(), 2u) << c.position;
        }
    }

    ok("setoption name MultiPV value 2");
    ok("position startpos");
    ok("go wtime 5000 btime 5000");
    const auto lines = finished_search();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" multipv 1 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" multipv 2 "), std::string::npos) << lines[1];
}

// A search that runs a second or more also shows the root move it is on
// ("currmove … currmovenumber …") and its failed aspiration windows (a
// score with "lowerbound" or "upperbound"); a shorter one shows neither. The
// last line before "bestmove" is still an exact line starting with the move.
TEST_F(UciTest, ALongSearchShowsItsRootMovesAndBoundsAndEndsOnAnExactLine) {
    ok(std::string("position fen ") + KIWIPETE);
    ok("go movetime 2500");
    const auto lines = finished_search();
    ASSERT_GE(lines.size(), 2u);
    const Position pos = parse_fen(KIWIPETE);
    const auto time_of = [](const std::string& l) { return std::stoi(l.substr(l.find(" time ") + 6)); };
    std::size_t current_moves = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.find(" currmove ") != std::string::npos) {
            int depth = 0, number = 0;
            char move[8] = {};
            ASSERT_EQ(
                std::sscanf(l.c_str(), "info depth %d currmove %7s currmovenumber %d", &depth, move, &number),
                3)
                << l;
            EXPECT_EQ(l, "info depth " + std::to_string(depth) + " currmove " + move + " currmovenumber " +
                             std::to_string(number));
            EXPECT_TRUE(is_legal_move(pos, parse_move(move).value())) << l;
            // Counted from 1 in each root search.
            EXPECT_GE(number, 1) << l;
            EXPECT_LE(static_cast<std::size_t>(number), MoveList(pos).size()) << l;
            ++current_moves;
            // Only after the first second: every later line with a time has one beyond it.
            for (std::size_t j = i + 1; j + 1 < lines.size(); ++j) {
                if (lines[j].find(" time ") != std::string::npos) {
                    EXPECT_GE(time_of(lines[j]), 1000) << lines[j];
                }
            }
            continue;
        }
        ASSERT_NE(l.find(" pv "), std::string::npos) << l;
        if (l.find("bound ") != std::string::npos) {
            EXPECT_GE(time_of(l), 1000) << l;
            EXPECT_TRUE(l.find(" lowerbound ") != std::string::npos ||
                        l.find(" upperbound ") != std::string::npos)
                << l;
        }
    }
    // Two lines after the first second: the root search that printed the
    // second began after it, and showed its root moves. (Where the machine
    // is slow, one root move may fill the whole search after the first
    // second, and then there are none.)
    const auto late_lines = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(" pv ") != std::string::npos && time_of(l) >= 1000;
    });
    const bool iteration_after_a_second = late_lines >= 2;
    if (iteration_after_a_second) {
        EXPECT_GT(current_moves, 0u) << out;
    }
    const std::string& last = lines[lines.size() - 2];
    EXPECT_EQ(last.find("bound"), std::string::npos) << last;
    EXPECT_EQ(last.find("currmove"), std::string::npos) << last;
    const std::string played = lines.back().substr(9);
    EXPECT_EQ(last.substr(last.find(" pv ") + 4, played.size()), played) << last;
}

// A perpetual check: one legal move, and every line a repetition, so the
// iterations run to the deepest in a moment. The last one, with the root in
// check, still searches the move and shows its line, with one line or several.
TEST_F(UciTest, DeepestIterationInCheckKeepsItsLine) {
    const char* const perpetual =
        "position fen 8/5k2/p7/P4pQ1/5P1P/3q2PK/8/8 w - - 7 69 moves h4h5 d3f1 h3h2 f1f2 h2h1 f2f3 h1g1 f3e3 "
        "g1h1 e3f3 h1g1 f3d1 g1h2 d1e2 h2h3 e2f1 h3h2 f1e2 h2h1 e2f1";
    for (const char* setting : {"setoption name MultiPV value 1", "setoption name MultiPV value 3",
                                "setoption name UCI_LimitStrength value true"}) {
        ok(setting);
        ok(perpetual);
        ok("go depth 63");
        const auto lines = finished_search();
        ASSERT_GE(lines.size(), 2u) << setting;
        EXPECT_NE(lines[lines.size() - 2].find("info depth 63 "), std::string::npos) << setting;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_NE(lines[i].find(" pv h1h2"), std::string::npos) << setting << ": " << lines[i];
        EXPECT_EQ(lines.back(), "bestmove h1h2") << setting;
    }
}

TEST_F(UciTest, MateEndsTheSearchOnceAShortEnoughMateIsFound) {
    // A back-rank mate in one: a search for mates in up to two moves ends
    // there by itself instead of running on to depth 63.
    ok("position fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");
    ok("go mate 2");
    const auto lines = finished_search();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find(" score mate 1 "), std::string::npos) << out;
    EXPECT_EQ(lines.back(), "bestmove a1a8");
}

// ---------------------------------------------------------------------------
// eval

TEST_F(UciTest, EvalPrintsBothScoresAndRepeatsThem) {
    ok("position startpos moves e2e4");
    ok("eval");
    const std::string first = out;
    EXPECT_TRUE(shaped(first, "Eval: -#\nNNUE Eval: -#\nNormalised NNUE Eval: -# cp\n")) << first;
    ok("eval");
    EXPECT_EQ(out, first);
    // The normalised figure is the network's at this position's material.
    const auto lines = lines_of(first);
    const int network = std::stoi(lines[1].substr(11));
    EXPECT_EQ(std::stoi(lines[2].substr(22)),
              normalised_score(static_cast<int16_t>(network), wdl_material(state().position)));
}

}  // namespace
}  // namespace tarvix
