// The engine with endgame tables, through its pipes, on the committed 3-piece
// tables (and two 4-piece ones, KBNvK and KQvKR): the Syzygy options and
// their errors, the moves that keep a won or drawn result where a shallow
// search alone goes wrong, the fifty-move rule, the tables probed inside the
// search, MultiPV, searchmoves and the held-back strength at a ranked root,
// the shortest way to the next zeroing move from a won root, and won endings
// played out to mate by the engine on both sides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../engine/engine_process.h"
#include "chess/movegen.h"
#include "chess/position/fen.h"
#include "chess/rules.h"
#include "engine/eval/wdl.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;
using test::move_of;

const std::string TABLES = std::string(TARVIX_TEST_DATA) + "/engine/tablebase/syzygy";
// With KBNvK and KQvKR, the 4-piece wins that take longest to convert.
const std::string TABLES_TO_4 = TABLES + ":" + TARVIX_TEST_DATA + "/engine/tablebase/syzygy4";

// The same tables in the test, to judge the engine's moves by.
const Tablebases& judge() {
    static Tablebases tables;
    static const bool ready = tables.init(Tablebases::split_path(TABLES_TO_4)).max_pieces == 4;
    EXPECT_TRUE(ready);
    return tables;
}

// The plies from `pos` by `m` to the next capture, pawn move or mate as the
// tables read them (1 for a move that is one; a rounded distance read a ply
// longer), when `m` keeps a win of the side to move (under the fifty-move
// rule when `rule`), else nothing.
std::optional<int> plies_to_zeroing(Position pos, Move m, bool rule = true) {
    NoAccumulator none;
    pos.make_move_with(m, none);
    if (is_checkmate(pos)) return 1;
    const std::optional<Dtz> dtz = judge().probe_dtz(pos);
    if (!dtz || dtz->plies >= 0) return std::nullopt;
    const int distance = -dtz->plies + (dtz->rounded ? 1 : 0);
    if (rule && pos.halfmove_clock + distance > 100) return std::nullopt;
    return pos.halfmove_clock == 0 ? 1 : 1 + distance;
}

// The lines the engine answers `commands` with, up to the "readyok" of an
// "isready" sent after them.
std::vector<std::string> answer(Engine& engine, const std::string& commands) {
    engine.send(commands + "isready\n");
    std::vector<std::string> lines;
    EXPECT_TRUE(engine.until("readyok", &lines)) << commands;
    return lines;
}

// The number after `word` in an info line.
std::optional<long> field(const std::string& line, const std::string& word) {
    const std::size_t at = line.find(" " + word + " ");
    if (at == std::string::npos) return std::nullopt;
    return std::stol(line.substr(at + word.size() + 2));
}

// A search's last info line and its move.
struct Searched {
    std::string last_info;
    std::string best;
};

Searched search(Engine& engine, const std::string& commands) {
    engine.send(commands);
    std::vector<std::string> lines;
    const auto best = engine.until("bestmove", &lines);
    EXPECT_TRUE(best) << commands;
    Searched s;
    for (const std::string& l : lines)
        if (l.rfind("info depth", 0) == 0) s.last_info = l;
    s.best = best ? move_of(*best) : "";
    const std::size_t space = s.best.find(' ');
    if (space != std::string::npos) s.best.resize(space);
    return s;
}

// A score cp in the tables' band: a win that is no mate.
bool table_win(const std::string& info) {
    const auto cp = field(info, "score cp");
    return cp && *cp > TB_WIN_CP - 200 && *cp < TB_WIN_CP;
}

// A folder of its own, removed at the end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "tarvix_tables_XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(TablebaseSearch, SyzygyPathSaysWhatItFoundAndKeepsWorkingOnBadPaths) {
    // A truncated KQvK beside a good KRvK.
    TempFolder bad;
    {
        std::ifstream in(TABLES + "/KQvK.rtbw", std::ios::binary);
        std::string bytes(100, '\0');
        in.read(bytes.data(), 100);
        std::ofstream(bad.path / "KQvK.rtbw", std::ios::binary) << bytes;
        std::filesystem::copy_file(TABLES + "/KRvK.rtbw", bad.path / "KRvK.rtbw");
    }
    const std::string truncated = (bad.path / "KQvK.rtbw").string();
    const std::string kept = " names no folder that exists; the tables in use are kept";
    const struct {
        std::string path;
        std::vector<std::string> out;
        std::string err;
        bool krk, kqk;  // what a search of KRvK and KQvK finds in the tables then
    } steps[] = {
        {TABLES, {"info string found 5 tablebases"}, "", true, true},
        {"<empty>", {}, "", false, false},
        {TABLES + ":/no/such/folder",
         {"info string Error: SyzygyPath: no folder /no/such/folder", "info string found 5 tablebases"},
         "Error: SyzygyPath: no folder /no/such/folder\n",
         true,
         true},
        {bad.path.string(),
         {"info string Error: SyzygyPath: refused " + truncated +
              ": the file is shorter than its tables (100 bytes)",
          "info string found 1 tablebases"},
         "Error: SyzygyPath: refused " + truncated +
             "\n\nCaused by:\n    the file is shorter than its tables (100 bytes)\n",
         true,
         false},
        // Refused: the tables found before stay in use.
        {"/no/such/folder",
         {"info string Error: SyzygyPath /no/such/folder" + kept},
         "Error: SyzygyPath /no/such/folder" + kept + "\n",
         true,
         false},
        {"::",
         {"info string Error: SyzygyPath :: names no folder; the tables in use are kept"},
         "Error: SyzygyPath :: names no folder; the tables in use are kept\n",
         true,
         false},
        {"", {}, "", false, false},
    };
    Engine engine;
    ASSERT_TRUE(engine.line());
    std::size_t err_seen = 0;
    for (const auto& s : steps) {
        EXPECT_EQ(answer(engine, "setoption name SyzygyPath value " + s.path + "\n"), s.out) << s.path;
        const std::string err = engine.errors();
        EXPECT_EQ(err.substr(err_seen), s.err) << s.path;
        err_seen = err.size();
        for (const auto& [fen, known] : {std::pair{"8/8/8/3k4/8/8/8/R3K3 w - - 0 1", s.krk},
                                         std::pair{"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", s.kqk}}) {
            const Searched found = search(engine, std::string("position fen ") + fen + "\ngo depth 3\n");
            EXPECT_EQ(table_win(found.last_info), known) << s.path << ": " << found.last_info;
            EXPECT_EQ(field(found.last_info, "tbhits").value_or(0) > 0, known) << s.path;
            // No tables, no tbhits at all: the lines are as without the option.
            if (s.out.empty() && !s.krk) {
                EXPECT_EQ(found.last_info.find("tbhits"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(engine.errors().substr(err_seen), "");
}

// A table that goes bad after SyzygyPath found it (a file cut short, say by
// a copy that failed): the search that first reads it goes on without it
// and says so once, before its move.
TEST(TablebaseSearch, ATableThatFailsInASearchIsReportedOnce) {
    TempFolder folder;
    for (const auto& f : std::filesystem::directory_iterator(TABLES))
        std::filesystem::copy_file(f.path(), folder.path / f.path().filename());
    Engine engine;
    ASSERT_TRUE(engine.line());
    EXPECT_EQ(answer(engine, "setoption name SyzygyPath value " + folder.path.string() + "\n"),
              std::vector<std::string>{"info string found 5 tablebases"});
    const std::string cut = (folder.path / "KRvK.rtbw").string();
    std::filesystem::resize_file(cut, 100);
    const std::string report = "Error: an endgame table is not used: refused " + cut +
                               ": the file is shorter than its tables (100 bytes)";
    for (int search = 0; search < 2; ++search) {
        engine.send("position fen 8/8/8/3k4/8/8/8/R3K3 w - - 0 1\ngo depth 4\n");
        std::vector<std::string> lines;
        ASSERT_TRUE(engine.until("bestmove", &lines));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "info string " + report), search == 0 ? 1 : 0);
        EXPECT_FALSE(table_win(lines.back())) << lines.back();
    }
    EXPECT_EQ(engine.errors(), report + "\n");
}

// Positions where a shallow search alone plays a move that spoils the result
// (all but the first KPvK case), and what the tables make of them: with the
// DTZ files, and with the WDL files alone, whose ranking knows no distance
// and so no fifty-move count.
TEST(TablebaseSearch, TheRootKeepsTheResultItHas) {
    TempFolder wdl_only;
    for (const char* table : {"KQvK", "KRvK", "KBvK", "KNvK", "KPvK"})
        std::filesystem::copy_file(TABLES + "/" + table + ".rtbw",
                                   wdl_only.path / (std::string(table) + ".rtbw"));
    const struct {
        const char* options;
        const char* position;
        const char* go;
        std::vector<std::string> moves;  // the moves that keep the result
        bool win;                        // else a score of 0
        bool needs_distance = false;
    } cases[] = {
        // Only the king's step to f3 / f4 wins (the pawn's moves draw).
        {"", "8/8/8/5k2/8/8/4P1K1/8 w - - 0 1", "go nodes 1", {"g2f3"}, true},
        {"", "8/8/4k3/8/8/6K1/4P3/8 w - - 0 1", "go nodes 1", {"g3f4"}, true},
        // Black holds the draw with Kc4 alone.
        {"", "8/8/8/8/8/1k2P3/8/4K3 b - - 0 1", "go nodes 1", {"b3c4"}, false},
        // A bishop alone cannot win.
        {"", "8/8/8/4k3/8/8/8/KB6 w - - 0 1", "go depth 6", {}, false},
        // searchmoves: the best of the moves allowed, both of them draws.
        {"", "8/8/8/5k2/8/8/4P1K1/8 w - - 0 1", "go nodes 1 searchmoves e2e3 e2e4", {"e2e3", "e2e4"}, false},
        // The mate takes 31 plies: with the count at 75 the rule draws it,
        // without the rule it is a win.
        {"", "R7/8/8/3k4/8/8/8/7K w - - 75 1", "go depth 5", {}, false, true},
        {"setoption name Syzygy50MoveRule value false\n",
         "R7/8/8/3k4/8/8/8/7K w - - 75 1",
         "go depth 5",
         {},
         true},
    };
    for (const std::string& folder : {TABLES, wdl_only.path.string()})
        for (const auto& c : cases) {
            if (c.needs_distance && folder != TABLES) continue;
            Engine engine;
            ASSERT_TRUE(engine.line());
            answer(engine, "setoption name SyzygyPath value " + folder + "\n" + c.options);
            const Searched s = search(engine, std::string("position fen ") + c.position + "\n" + c.go + "\n");
            if (!c.moves.empty()) {
                EXPECT_NE(std::find(c.moves.begin(), c.moves.end(), s.best), c.moves.end())
                    << folder << ": " << c.position << " " << c.go;
            }
            EXPECT_EQ(table_win(s.last_info), c.win) << folder << ": " << c.position << ": " << s.last_info;
            if (!c.win) {
                EXPECT_EQ(field(s.last_info, "score cp"), 0)
                    << folder << ": " << c.position << ": " << s.last_info;
            }
            EXPECT_GT(field(s.last_info, "tbhits").value_or(0), 0) << c.position;
            EXPECT_EQ(engine.errors(), "") << c.position;
        }
}

// A knight that can be taken: the positions after the capture are in the
// tables (the root, of four pieces, is not), as long as the settings let the
// search probe them.
TEST(TablebaseSearch, TheSearchProbesAfterCapturesWithinItsSettings) {
    const struct {
        const char* options;
        bool probed;
    } cases[] = {
        {"", true},
        {"setoption name SyzygyProbeLimit value 0\n", false},
        // Nodes of as many pieces as the largest tables wait for this depth.
        {"setoption name SyzygyProbeDepth value 100\n", false},
        // Every thread probes, and counts its probes (the ThreadSanitizer
        // run watches them).
        {"setoption name Threads value 4\n", true},
    };
    for (const auto& c : cases) {
        Engine engine;
        ASSERT_TRUE(engine.line());
        answer(engine, "setoption name SyzygyPath value " + TABLES + "\n" + c.options);
        const Searched s = search(engine, "position fen 8/8/8/4k3/1n6/8/8/KQ6 w - - 0 1\ngo depth 8\n");
        EXPECT_EQ(s.best, "b1b4") << c.options;
        EXPECT_EQ(table_win(s.last_info), c.probed) << c.options << s.last_info;
        EXPECT_EQ(field(s.last_info, "tbhits").value_or(0) > 0, c.probed) << c.options << s.last_info;
        EXPECT_EQ(engine.errors(), "") << c.options;
    }
}

// From a won root the engine plays a move with the fewest plies to the next
// capture, pawn move or mate, on a budget of nodes that sees none of them:
// the evaluation has no say among the wins. KBNvK, whose mate takes up to 65
// plies, is where an evaluation without a plan walked the wins to the
// fifty-move limit; KQvKR takes the rook as soon as it can be won. Near the
// limit only these moves still win; without the rule and past it, they are
// still the ones played. MultiPV's first line, the held-back strength and
// Chess960's notation do the same.
TEST(TablebaseSearch, AWonRootTakesTheShortestWayToItsNextZeroingMove) {
    const std::string held_back =
        "setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1350\n";
    const struct {
        const char* fen;
        std::string options;
        bool rule = true;
    } cases[] = {
        {"8/8/B2k2K1/8/N7/8/8/8 w - - 0 1", ""},
        {"2K5/2N5/2B4k/8/8/8/8/8 w - - 0 1", ""},
        {"8/8/8/5k2/1B6/8/K7/7N w - - 0 1", ""},
        {"8/8/B2k2K1/8/N7/8/8/8 w - - 0 1", "setoption name MultiPV value 3\n"},
        {"8/8/B2k2K1/8/N7/8/8/8 w - - 0 1", held_back},
        // 50 plies to the mate as the file reads them, maybe one more: from
        // a count of 49 the rule leaves no ply to spare.
        {"8/6k1/8/8/4N1B1/3K4/8/8 w - - 49 1", ""},
        {"8/8/B2k2K1/8/N7/8/8/8 w - - 70 1", "setoption name Syzygy50MoveRule value false\n", false},
        {"1Q5K/8/8/8/8/2k5/8/5r2 w - - 0 1", ""},
        {"3k4/8/8/8/8/8/K3r3/Q7 w - - 0 1", ""},
        {"3k4/8/8/8/8/8/K3r3/Q7 w - - 0 1", "setoption name UCI_Chess960 value true\n"},
        // The queen pinned on the first rank takes the rook that pins it.
        {"8/8/8/8/8/2k5/8/K2Q3r w - - 0 1", ""},
    };
    for (const auto& c : cases) {
        Engine engine;
        ASSERT_TRUE(engine.line());
        answer(engine, "setoption name SyzygyPath value " + TABLES_TO_4 + "\n" + c.options);
        const Searched s = search(engine, std::string("position fen ") + c.fen + "\ngo nodes 2000\n");
        const Position pos = Fen::parse(c.fen).value();
        std::optional<int> fewest;
        for (const Move m : MoveList(pos))
            if (const auto plies = plies_to_zeroing(pos, m, c.rule); plies && (!fewest || *plies < *fewest))
                fewest = plies;
        ASSERT_TRUE(fewest) << c.fen;
        const auto played = parse_move(s.best);
        ASSERT_TRUE(played.ok()) << s.best;
        EXPECT_EQ(plies_to_zeroing(pos, played.value(), c.rule), fewest)
            << c.fen << c.options << ": " << s.best;
        EXPECT_TRUE(table_win(s.last_info) || s.last_info.find(" score mate ") != std::string::npos)
            << c.fen << c.options << ": " << s.last_info;
        EXPECT_EQ(engine.errors(), "") << c.fen;
    }
}

// MultiPV lists the ranked moves, the one win first; a held-back search
// plays only a move that keeps the result, however its draw falls.
TEST(TablebaseSearch, MultiPVAndTheHeldBackStrengthFollowTheRanking) {
    const std::string win_by_one = "position fen 8/8/8/5k2/8/8/4P1K1/8 w - - 0 1\n";
    {
        Engine engine;
        ASSERT_TRUE(engine.line());
        answer(engine, "setoption name SyzygyPath value " + TABLES + "\nsetoption name MultiPV value 3\n");
        engine.send(win_by_one + "go depth 4\n");
        std::vector<std::string> lines;
        const auto best = engine.until("bestmove", &lines);
        ASSERT_TRUE(best);
        EXPECT_EQ(move_of(*best), "g2f3");
        std::vector<std::string> last;
        for (const std::string& l : lines)
            if (l.rfind("info depth 4 ", 0) == 0) last.push_back(l);
        ASSERT_EQ(last.size(), 3u);
        EXPECT_NE(last[0].find(" multipv 1 "), std::string::npos);
        EXPECT_NE(last[0].find(" pv g2f3"), std::string::npos) << last[0];
        EXPECT_TRUE(table_win(last[0])) << last[0];
        for (int k : {1, 2}) EXPECT_EQ(field(last[k], "score cp"), 0) << last[k];
    }
    Engine engine;
    ASSERT_TRUE(engine.line());
    answer(engine, "setoption name SyzygyPath value " + TABLES +
                       "\nsetoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1350\n");
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(search(engine, win_by_one + "go depth 3\n").best, "g2f3");
        EXPECT_EQ(search(engine, "position fen 8/8/8/8/8/1k2P3/8/4K3 b - - 0 1\ngo depth 3\n").best, "b3c4");
    }
}

// The engine plays both sides of a won ending on a few hundred nodes a move:
// the winner mates before the fifty-move rule draws, with no position three
// times on the board, and every move of the winner's brings the next capture,
// pawn move or mate nearer. The tight cases start with the count at 100 less
// the mate's distance, which only the shortest way meets: there the
// held-back strength, whose search sees neither the mate nor the rule, must
// still choose among the shortest ways only, in every one of a few games (its
// choices are drawn anew each search). KBNvK and KQvKR start from their
// longest wins, with the loser to move: 66 and 62 plies to the mate or the
// rook's capture when both sides play as the tables say, which the winner
// must not exceed however the loser defends.
TEST(TablebaseSearch, WonEndingsArePlayedOutToMate) {
    const std::string held_back =
        "setoption name UCI_LimitStrength value true\nsetoption name UCI_Elo value 1350\n";
    const struct {
        const char* fen;
        std::string options;
        int games = 1;
        int most_plies = 400;  // to the mate
    } cases[] = {
        {"R7/8/8/3k4/8/8/8/7K w - - 0 1", ""},
        {"R7/8/8/3k4/8/8/8/7K w - - 69 1", ""},  // mate in 31 plies
        {"R7/8/8/3k4/8/8/8/7K w - - 69 1", held_back, 4},
        {"K7/Q7/8/4k3/8/8/8/8 w - - 83 1", ""},  // mate in 17 plies
        // The pawn promotes on the way.
        {"8/8/8/5k2/8/8/4P1K1/8 w - - 0 1", ""},
        {"8/8/8/6B1/8/8/4k3/1K5N b - - 0 1", "", 1, 66},
        {"8/8/8/6B1/8/8/4k3/1K5N b - - 0 1", held_back, 1, 66},
        // After the rook's capture KQvK's mate takes at most 20 plies.
        {"8/8/2k5/1r6/8/8/8/2KQ4 b - - 0 1", "", 1, 62 + 20},
    };
    for (const auto& c : cases)
        for (int game = 0; game < c.games; ++game) {
            Engine engine;
            ASSERT_TRUE(engine.line());
            answer(engine, "setoption name SyzygyPath value " + TABLES_TO_4 + "\n" + c.options);
            Position pos = Fen::parse(c.fen).value();
            const std::optional<TablebaseWdl> start = judge().probe_wdl(pos);
            ASSERT_TRUE(start == TablebaseWdl::Win || start == TablebaseWdl::Loss) << c.fen;
            const Color winner = start == TablebaseWdl::Win ? pos.side_to_move : ~pos.side_to_move;
            std::string moves;
            int plies = 0;
            bool drifted = false;
            for (; plies < 400; ++plies) {
                if (MoveList(pos).empty()) break;
                ASSERT_LT(pos.halfmove_clock, 100) << c.fen << " moves" << moves;
                ASSERT_FALSE(repeated(pos, 2)) << c.fen << " moves" << moves;
                const Searched s =
                    search(engine, std::string("position fen ") + c.fen +
                                       (moves.empty() ? "" : " moves" + moves) + "\ngo nodes 500\n");
                const auto parsed = parse_move(s.best);
                ASSERT_TRUE(parsed.ok()) << s.best;
                const Move m = parsed.value();
                ASSERT_TRUE(is_legal_move(pos, m)) << s.best << " in " << c.fen << " moves" << moves;
                const std::optional<Dtz> before =
                    pos.side_to_move == winner ? judge().probe_dtz(pos) : std::optional<Dtz>{};
                NoAccumulator none;
                pos.make_move_with(m, none);
                moves += " " + s.best;
                // The winner's quiet move leaves a loss whose distance is
                // shorter than the win's was (read a ply short if rounded).
                if (before && pos.halfmove_clock > 0 && !is_checkmate(pos)) {
                    const std::optional<Dtz> after = judge().probe_dtz(pos);
                    ASSERT_TRUE(after && after->plies < 0) << c.fen << " moves" << moves;
                    if (-after->plies > before->plies + (before->rounded ? 1 : 0) - 1) {
                        ADD_FAILURE()
                            << "no nearer the next zeroing move: " << c.fen << c.options << " moves" << moves;
                        drifted = true;
                        break;
                    }
                }
            }
            if (drifted) continue;
            EXPECT_LE(plies, c.most_plies) << c.fen << c.options << " moves" << moves;
            EXPECT_TRUE(is_checkmate(pos)) << c.fen << c.options << " moves" << moves;
            EXPECT_NE(pos.side_to_move, winner) << c.fen << c.options << " moves" << moves;
        }
}

}  // namespace
}  // namespace tarvix
