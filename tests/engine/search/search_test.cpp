// The searcher: node tests, mate and draw scores, the table entries it
// leaves, the iteration cap, the info line, and the choice of the result.
#include "engine/search/search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../chess/test_util.h"
#include "chess/movegen.h"
#include "chess/rules.h"
#include "engine/engine_state.h"
#include "engine/search/run_search.h"
#include "uci/lines.h"
#include "uci/output.h"
#include "uci/reporter.h"

namespace tarvix {
namespace {

using test::fen;
using test::mv;

const PerspectiveNet& network() {
    static const std::unique_ptr<PerspectiveNet> net = std::move(PerspectiveNet::load().value());
    return *net;
}

// One worker's node searcher on a position, with a table of its own.
struct OnePosition {
    std::unique_ptr<TranspositionTable> table;
    std::unique_ptr<History> history = std::make_unique<History>();
    SearchControl control;
    std::unique_ptr<Searcher> s;

    explicit OnePosition(const std::string& text, uint64_t slots = 1 << 16) {
        table = TranspositionTable::create(slots);
        s = std::make_unique<Searcher>(fen(text), network(), *table, *history, control, 0);
    }
    OnePosition& play(std::initializer_list<const char*> moves) {
        for (const char* m : moves) {
            EXPECT_TRUE(is_legal_move(s->position, mv(m))) << m;
            s->position.make_move_with(mv(m), s->accumulator);
        }
        return *this;
    }
};

// Captures the search's output lines for the length of a test.
struct Capture {
    std::string out, err;
    Capture() { set_output_capture(&out, &err); }
    ~Capture() { set_output_capture(nullptr, nullptr); }
};

std::unique_ptr<EngineState> state_for(const std::string& text, uint64_t threads = 1) {
    auto m = EngineState::create(fen(text));
    m->thread_count = threads;
    return m;
}

SearchOutcome run_search(EngineState& m, const Limits& limits, bool stop_first = false) {
    SearchControl control;
    if (stop_first) control.request_stop();
    UciReporter reporter;
    return run_search(m.search_inputs(), limits, control, &reporter);
}

Limits depth(uint8_t d) {
    Limits l;
    l.depth = d;
    return l;
}

TEST(Reductions, Values) {
    struct {
        int quiet, d, m, r;
    } cases[] = {{1, 3, 5, 1},  {1, 10, 5, 2}, {1, 10, 20, 3}, {1, 63, 255, 11},
                 {1, 0, 40, 0}, {1, 40, 0, 0}, {1, 1, 255, 0}, {0, 10, 20, 2}};
    for (auto c : cases) EXPECT_EQ(REDUCTIONS[c.quiet][c.d][c.m], c.r) << c.quiet << " " << c.d << " " << c.m;
}

TEST(Search, MateInOneIsFoundAndShownAsMate) {
    Capture cap;
    auto m = state_for("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1");
    const SearchOutcome out = run_search(*m, depth(3));
    EXPECT_EQ(out.result.score, 31999);
    EXPECT_EQ(bestmove_line(out.best_move, out.ponder_move), "bestmove a1a8");
    EXPECT_NE(cap.out.find("info depth 3 seldepth 1 score mate 1 "), std::string::npos) << cap.out;
}

TEST(Search, RootWithoutMovesPlaysTheNullMove) {
    Capture cap;
    struct {
        const char* fen;
        int32_t score;
    } cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0},          // stalemate
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", -32000},  // checkmate
    };
    for (auto c : cases) {
        auto m = state_for(c.fen);
        const SearchOutcome out = run_search(*m, depth(2));
        EXPECT_EQ(out.result.score, c.score) << c.fen;
        EXPECT_EQ(bestmove_line(out.best_move, out.ponder_move), "bestmove 0000") << c.fen;
    }
}

TEST(Search, DrawTests) {
    constexpr int32_t MATED = -31990;
    constexpr int NO_DRAW = 99999;
    struct Case {
        const char* name;
        const char* fen;
        std::vector<const char*> moves;
        int ply;  // of the node: the last this many moves are the search's
        int expected;
    };
    const std::vector<Case> cases = {
        {"fifty moves, checkmated", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80", {}, 0, MATED},
        {"fifty moves, in check with a move", "R5k1/5pp1/8/8/8/8/8/6K1 b - - 100 80", {}, 0, 0},
        {"fifty moves, not in check", "6k1/5ppp/8/8/8/8/8/R5K1 b - - 100 80", {}, 0, 0},
        {"99 halfmoves is no draw", "6k1/5ppp/8/8/8/8/8/R5K1 b - - 99 80", {}, 0, NO_DRAW},
        {"bare kings", "8/8/4k3/8/8/2K5/8/8 w - - 0 1", {}, 0, 0},
        {"king and knight", "8/8/4k3/8/8/2K5/5N2/8 w - - 0 1", {}, 0, 0},
        {"king and rook", "8/8/4k3/8/8/2K5/5R2/8 w - - 0 1", {}, 0, NO_DRAW},
        {"bishops on one colour", "8/8/4k3/3b4/8/2K5/8/7B w - - 0 1", {}, 0, 0},
        {"bishops on opposite colours", "8/8/4k3/4b3/8/2K5/8/7B w - - 0 1", {}, 0, NO_DRAW},
        // A return to a position: a draw when its first occurrence lies
        // within the search, not when it lies before the root.
        {"a return within the search", START_FEN, {"e2e4", "e7e5", "g1f3", "g8f6", "f3g1", "f6g8"}, 5, 0},
        {"a return to the root", START_FEN, {"g1f3", "g8f6", "f3g1", "f6g8"}, 4, 0},
        {"a return to a position before the root", START_FEN, {"g1f3", "g8f6", "f3g1", "f6g8"}, 3, NO_DRAW},
        {"a return to the game before the search", START_FEN, {"g1f3", "g8f6", "f3g1", "f6g8"}, 0, NO_DRAW},
        {"a threefold repetition, all before the root",
         START_FEN,
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
         0,
         0},
    };
    for (const Case& c : cases) {
        OnePosition t(c.fen);
        for (const char* m : c.moves) t.play({m});
        int32_t score = 12345;
        const bool ends = t.s->draw_score(c.ply, MATED, score);
        EXPECT_EQ(ends ? int{score} : NO_DRAW, c.expected) << c.name;
    }
}

TEST(Search, StaticEvaluationStaysInsideTheMateRange) {
    // Eight queens against a bare king, both sides to move.
    for (const char* f : {"7k/8/8/8/8/QQK5/QQQ5/QQQ5 w - - 0 1", "7k/8/8/8/8/QQK5/QQQ5/QQQ5 b - - 0 1"}) {
        OnePosition t(f);
        EXPECT_LE(std::abs(int{t.s->static_eval()}), EVAL_LIMIT) << f;
        Capture cap;
        auto m = state_for(f);
        const SearchOutcome out = run_search(*m, depth(1));  // used to hang in the aspiration loop
        EXPECT_EQ(out.result.depth, 1) << f;
    }
}

// A network whose output saturates the 16-bit range in every position: the
// search must still settle (negating -32768 would overflow).
TEST(Search, SaturatedNetworkScoresStillSettle) {
    for (int32_t bias : {1900000000, -1900000000}) {
        Capture cap;
        auto m = state_for(START_FEN);
        auto net = PerspectiveNet::load();
        ASSERT_TRUE(net.ok());
        for (int32_t& b : net.value()->output_bias) b = bias;
        m->network = std::move(net.value());
        NNUEAccumulator acc(*m->network, m->position);
        EXPECT_EQ(std::abs(int{acc.evaluate(m->position)}), bias > 0 ? 32767 : 32768);
        const SearchOutcome out = run_search(*m, depth(3));
        EXPECT_EQ(out.result.depth, 3) << bias;
        EXPECT_LE(std::abs(int{out.result.score}), EVAL_LIMIT) << bias;
    }
}

TEST(Search, FailLowAtPvNodeIsStoredAsUpperBound) {
    struct {
        int32_t alpha, beta;
        Bound bound;
    } cases[] = {{30000, 30001, Bound::Upper},
                 {-SCORE_INFINITE, SCORE_INFINITE, Bound::Exact},
                 {-30001, -30000, Bound::Lower}};
    for (auto c : cases) {
        OnePosition t(START_FEN);
        t.s->search<NodeType::Root>(4, c.alpha, c.beta, 0);
        const auto entry = t.table->probe(t.s->position.hash, 0);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->bound, c.bound) << c.alpha;
    }
}

// A singular-extension search runs the node again without its table move,
// at half its depth and a zero window at singular_beta, below the table's
// score. What it finds is the score of a smaller node, the position without
// that move: the move is never searched nor shown as the node's line, and
// nothing is stored over the node's own entry, which the node's later
// searches and its transpositions read for their move, bound and cut-offs.
// A node whose only legal move is the excluded one fails low at alpha, the
// move singular by the least margin: neither mated nor stalemated.
TEST(Search, SingularSearchLeavesTheExcludedMoveOut) {
    constexpr int32_t DEPTH = 4;  // the singular search of a node 9 deep
    constexpr Ply PLY = 3;
    const struct {
        const char* name;
        const char* fen;
        const char* excluded;  // the table move
        int32_t singular_beta;
        bool only;  // the excluded move is the only legal one
    } cases[] = {
        // Rxd5 wins the queen; any other move leaves the rook to it.
        {"the move that wins the queen", "4k3/8/8/3q4/8/8/8/3RK3 w - - 0 1", "d1d5", 100, false},
        // Qxf7 mates; without it white is not winning.
        {"the mate in one", "r1bqkbnr/1ppp1ppp/p1n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 4", "h5f7",
         1000, false},
        // The king takes the checking queen: a bare-kings draw, above the
        // window, had the move been searched or the tables' draw taken for
        // the node's. A mate's score would read as singular by far, worth a
        // double extension.
        {"the only evasion", "7k/8/8/8/8/8/6q1/7K w - - 0 1", "h1g2", -300, true},
        // Not in check, and the pawn's step its only move: a stalemate's 0
        // would fail high, the only move taken for one good move of several
        // (or the node cut without it, by multi-cut).
        {"the only move, not in check", "7k/8/8/8/8/7P/2q5/K7 w - - 0 1", "h3h4", -300, true},
    };
    // The committed tables of three pieces, which know the position of the
    // only evasion but not the node without its move.
    Tablebases tables;
    ASSERT_EQ(tables.init({std::string(TARVIX_TEST_DATA) + "/engine/tablebase/syzygy"}).max_pieces, 3);
    for (const auto& c : cases) {
        OnePosition t(c.fen);
        t.s->tablebases = &tables;
        t.s->tablebase_pieces = 3;
        const Move excluded = mv(c.excluded);
        ASSERT_TRUE(is_legal_move(t.s->position, excluded)) << c.name;
        // The node's own entry, as its earlier search left it: the table
        // move's lower bound, singular_beta plus the margin at depth 9, and
        // shallow enough for a store of this search to replace it.
        const TableEntry real{excluded, c.singular_beta + 18, SCORE_NONE, 6, Bound::Lower, false};
        t.table->store(t.s->position.hash, PLY, real);
        t.s->frame(PLY).excluded = excluded;
        const int32_t v = t.s->search<NodeType::NonPV>(DEPTH, c.singular_beta - 1, c.singular_beta, PLY);
        t.s->frame(PLY).excluded = NO_MOVE;
        if (c.only)
            EXPECT_EQ(v, c.singular_beta - 1) << c.name;
        else
            EXPECT_LT(v, c.singular_beta) << c.name;
        if (t.s->pv_length[PLY] > PLY) {
            EXPECT_NE(t.s->pv_table[PLY][PLY], excluded) << c.name;
        }
        const std::optional<TableEntry> entry = t.table->probe(t.s->position.hash, PLY);
        ASSERT_TRUE(entry) << c.name;
        EXPECT_EQ(entry->move, real.move) << c.name;
        EXPECT_EQ(entry->score, real.score) << c.name;
        EXPECT_EQ(entry->static_eval, real.static_eval) << c.name;
        EXPECT_EQ(entry->depth, real.depth) << c.name;
        EXPECT_EQ(entry->bound, real.bound) << c.name;
        // Searched whole, the node fails high: the case tells whether the
        // move was left out.
        if (!c.only) {
            OnePosition whole(c.fen);
            EXPECT_GE(whole.s->search<NodeType::NonPV>(DEPTH, c.singular_beta - 1, c.singular_beta, PLY),
                      c.singular_beta)
                << c.name;
        }
    }
}

TEST(Search, NothingIsStoredOnceTheNodeLimitIsReached) {
    // 1000 slots: hashfull counts every one of them.
    OnePosition t(START_FEN, 1000);
    t.s->stops.armed = true;  // past the first iteration, which nothing stops
    t.s->stops.nodes = 1;
    t.s->search<NodeType::Root>(5, -SCORE_INFINITE, SCORE_INFINITE, 0);
    EXPECT_FALSE(t.control.stopped());  // other workers go on
    EXPECT_EQ(t.table->hashfull(), 0);
}

TEST(Search, QuiescenceReadsMateScoresByItsPly) {
    const char* quiet = "4k3/8/8/8/8/8/8/R3K3 w - - 0 1";
    struct {
        int32_t stored;
        int ply;
        int32_t expected;
    } cases[] = {{31990, 5, 31985}, {-31990, 5, -31985}, {31990, 20, 31970}, {500, 20, 500}};
    for (auto c : cases) {
        OnePosition t(quiet);
        t.table->store(t.s->position.hash, 0, TableEntry{NO_MOVE, c.stored, SCORE_NONE, 3, Bound::Exact});
        EXPECT_EQ(t.s->quiescence_search<NodeType::NonPV>(-32000, 32000, c.ply), c.expected)
            << c.stored << " " << c.ply;
    }
}

TEST(Search, IterationsStopAtDepth63) {
    Capture cap;
    auto m = state_for("8/8/4k3/8/8/2K5/8/8 w - - 0 1");
    EXPECT_EQ(run_search(*m, depth(255)).result.depth, 63);
    EXPECT_EQ(cap.out.find("info depth 64"), std::string::npos);
}

// Nothing stops the first iteration: a node limit of zero or one, or the
// stop flag up before the search starts, still end with a searched move.
TEST(Search, EveryStopComesAfterTheFirstIteration) {
    Capture cap;
    auto m = state_for(START_FEN);
    Limits none;
    none.nodes = 0;
    Limits one;
    one.nodes = 1;
    for (const Limits& l : {none, one}) {
        const SearchOutcome out = run_search(*m, l);
        EXPECT_EQ(out.result.depth, 1);
        EXPECT_TRUE(is_legal_move(m->position, out.best_move));
        EXPECT_EQ(bestmove_line(out.best_move, NO_MOVE), "bestmove " + move_name(out.best_move));
    }
    // The stop flag is the caller's: a flag already up ends the search after
    // its first iteration.
    const SearchOutcome out = run_search(*m, depth(5), true);
    EXPECT_EQ(out.result.depth, 1);
    EXPECT_TRUE(is_legal_move(m->position, out.best_move));
}

// A movetime that the move overhead eats whole still gets a searched move:
// the first iteration, and no more.
TEST(Search, MovetimeWithinTheOverheadAnswersAfterTheFirstIteration) {
    Capture cap;
    for (const int32_t ms : {0, 1, 30}) {
        auto m = state_for(START_FEN);
        Limits l;
        l.movetime = ms;
        const SearchOutcome out = run_search(*m, l);
        EXPECT_EQ(out.result.depth, 1) << ms;
        EXPECT_TRUE(is_legal_move(m->position, out.best_move)) << ms;
    }
}

TEST(Search, ResultChoice) {
    struct Case {
        const char* name;
        std::vector<SearchResult> results;
        std::size_t chosen;
    };
    const Move a = mv("e2e4"), b = mv("d2d4");
    const std::vector<Case> cases = {
        {"highest score", {{5, a, 10, false}, {5, b, 30, false}, {4, a, 20, false}}, 1},
        {"later worker on equal scores", {{5, a, 30, false}, {5, b, 30, false}, {5, a, 10, false}}, 1},
        {"a worker without an iteration never wins",
         {{3, a, -50, false}, {0, NO_MOVE, 0, false}, {2, b, -80, false}},
         0},
        {"all without an iteration", {{0, a, 0, true}, {0, b, 0, true}}, 1},
        {"one worker", {{0, NO_MOVE, 0, false}}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_result(c.results), c.chosen) << c.name;
}

TEST(Search, InfoLineForms) {
    using std::chrono::microseconds;
    // The line of moves as the protocol writes it.
    const auto report = [](int32_t depth, int32_t seldepth, int32_t score, microseconds elapsed,
                           uint64_t nodes, int hashfull, const std::vector<Move>& pv) {
        IterationReport r;
        r.depth = depth;
        r.seldepth = seldepth;
        r.score = score;
        r.material = 78;
        r.elapsed = elapsed;
        r.nodes = nodes;
        r.hashfull = hashfull;
        r.pv = pv;
        return info_line(r);
    };
    EXPECT_EQ(report(3, 5, 31999, microseconds(400), 1000, 5, {mv("a1a8")}),
              "info depth 3 seldepth 5 score mate 1 time 1 nodes 1000 nps 1000000 hashfull 5 pv a1a8");
    EXPECT_EQ(report(7, 12, -31998, microseconds(2500), 10, 0, {mv("e2e4"), mv("e7e5")}),
              "info depth 7 seldepth 12 score mate -1 time 3 nodes 10 nps 3333 hashfull 0 pv e2e4 e7e5");
    // No line (a mate or a stalemate on the board): no "pv" at all, and at
    // depth 0, where nothing was searched, no "seldepth".
    EXPECT_EQ(report(0, 0, -32000, microseconds(0), 0, 0, {}),
              "info depth 0 score mate 0 time 1 nodes 0 nps 0 hashfull 0");
    EXPECT_EQ(report(2, 2, 31997, microseconds(0), 0, 0, {}).substr(0, 37),
              "info depth 2 seldepth 2 score mate 2 ");
    EXPECT_EQ(report(2, 3, -31996, microseconds(0), 0, 0, {}).substr(0, 38),
              "info depth 2 seldepth 3 score mate -2 ");
    // The rank before the score, a bound right after it, then the expected
    // result.
    IterationReport r;
    r.depth = 4;
    r.seldepth = 6;
    r.score = 0;
    r.bound = Bound::Lower;
    r.material = 40;
    r.elapsed = microseconds(1500);
    r.nodes = 10;
    r.hashfull = 3;
    const std::vector<Move> line{mv("e2e4")};
    r.pv = line;
    r.multipv = 2;
    r.wdl = Wdl{120, 800, 80};
    EXPECT_EQ(
        info_line(r),
        "info depth 4 seldepth 6 multipv 2 score cp 0 lowerbound wdl 120 800 80 time 2 nodes 10 nps 5000 "
        "hashfull 3 pv e2e4");
    r.bound = Bound::Upper;
    EXPECT_NE(info_line(r).find(" score cp 0 upperbound wdl "), std::string::npos) << info_line(r);
    EXPECT_EQ(current_move_line(12, mv("g1f3"), 3), "info depth 12 currmove g1f3 currmovenumber 3");
}

TEST(Search, DepthLimitedSearchPrintsOneLinePerIteration) {
    Capture cap;
    auto m = state_for(START_FEN);
    const SearchOutcome out = run_search(*m, depth(3));
    EXPECT_EQ(out.result.depth, 3);
    EXPECT_FALSE(out.result.interrupted);
    std::vector<std::string> lines;
    for (std::size_t p = 0, q; (q = cap.out.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(cap.out.substr(p, q - p));
    ASSERT_EQ(lines.size(), 3u) << cap.out;  // the caller prints "bestmove"
    for (int d = 0; d < 3; ++d) {
        const std::string head = "info depth " + std::to_string(d + 1) + " seldepth ";
        ASSERT_EQ(lines[d].rfind(head, 0), 0u) << lines[d];
        // The quiescence search goes beyond the iteration's depth.
        EXPECT_GE(std::stoi(lines[d].substr(head.size())), d + 1) << lines[d];
        EXPECT_NE(lines[d].find(" score cp "), std::string::npos) << lines[d];
    }
}

// Mates are found at their exact distance within a node budget, and the
// distance survives the table: the search is asked for a mate in the
// shortest number of moves (as Debian's stockfish gives it at depth 30), so
// it must report that number, and the line it reports must end in mate
// after exactly that many moves.
TEST(Search, MateDistancesWithinANodeBudget) {
    const struct {
        const char* fen;
        uint32_t moves;
    } cases[] = {
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 10", 2},  // Legal's mate
        {"1k6/8/2K5/8/8/8/8/6Q1 w - - 0 1", 2},
        {"5R2/8/R7/7K/8/7k/8/8 w - - 0 1", 3},
        {"4K3/R7/8/8/7R/8/5k2/8 w - - 0 1", 4},
        {"8/8/8/8/8/4k3/8/3QK3 w - - 0 1", 5},
    };
    for (const auto& c : cases) {
        Capture cap;
        auto m = state_for(c.fen);
        Limits limits;
        limits.mate = c.moves;
        limits.nodes = 3000000;
        const SearchOutcome out = run_search(*m, limits);
        ASSERT_EQ(mate_in_moves(out.result.score), std::optional<int>(static_cast<int>(c.moves))) << c.fen;
        // The last line's moves, played out, mate in as many moves.
        const std::size_t pv_at = cap.out.rfind(" pv ");
        ASSERT_NE(pv_at, std::string::npos) << cap.out;
        std::istringstream words(cap.out.substr(pv_at + 4, cap.out.find('\n', pv_at) - pv_at - 4));
        Position pos = m->position;
        NoAccumulator none;
        std::size_t plies = 0;
        for (std::string w; words >> w; ++plies) {
            ASSERT_TRUE(is_legal_move(pos, mv(w.c_str()))) << c.fen << ": " << w;
            pos.make_move_with(mv(w.c_str()), none);
        }
        EXPECT_EQ(plies, 2 * c.moves - 1) << c.fen;
        EXPECT_TRUE(is_checkmate(pos)) << c.fen;
    }
}

// A mate or a check just past the horizon: the quiescence search searches
// every evasion in check, so a depth-1 search sees a mate that a capture
// delivers, and the quiescence search itself scores a position with no
// evasion as mate at its ply.
TEST(Search, MatesJustPastTheHorizon) {
    const char* scholar = "r1bqkbnr/pppp1ppp/2n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 3 3";
    const struct {
        const char* fen;
        const char* searchmove;  // "" for every move
        int32_t score;
    } cases[] = {
        {scholar, "a7a6", -MATE + 2},  // Qxf7# follows
        {"r1bqkbnr/1ppp1ppp/p1n5/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 0 4", "", MATE - 1},  // Qxf7#
        {"r5k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", "", MATE - 1},                               // Rxa8#
    };
    Capture cap;
    for (const auto& c : cases) {
        auto m = state_for(c.fen);
        Limits limits = depth(1);
        if (*c.searchmove) limits.searchmoves = {mv(c.searchmove)};
        const SearchOutcome out = run_search(*m, limits);
        EXPECT_EQ(out.result.score, c.score) << c.fen << " " << c.searchmove;
    }
    // The quiescence search in check: mate at its own ply when there is no
    // evasion, a real evasion's score otherwise (never the stand pat of a
    // side in check).
    OnePosition mated("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    EXPECT_EQ(mated.s->quiescence_search<NodeType::NonPV>(-SCORE_INFINITE, SCORE_INFINITE, 3), -MATE + 3);
    OnePosition escapes("R5k1/6pp/8/8/8/8/8/6K1 b - - 0 1");
    EXPECT_GT(escapes.s->quiescence_search<NodeType::NonPV>(-SCORE_INFINITE, SCORE_INFINITE, 3), -MATE_BOUND);
}

// A weak evaluation may make a search slow, never unbounded. This network,
// trained on 5,000 positions, scores so erratically that the re-searches a
// ply deeper after a reduction and the check extensions once kept lines
// from ever reaching the horizon: depth 8 here ran for tens of millions of
// nodes. With every extension bounded by the iteration's depth, depth 12
// takes a few hundred thousand.
TEST(Search, ExtensionsStayBoundedUnderAWeakNetwork) {
    auto net = PerspectiveNet::load_file(std::string(TARVIX_TEST_DATA) + "/engine/search/data/runaway.nnue");
    ASSERT_TRUE(net.ok()) << format_error_report(net.error());
    auto m =
        EngineState::create(fen("r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10"),
                            std::shared_ptr<const PerspectiveNet>(std::move(net.value())));
    Capture cap;
    Limits limits = depth(12);
    limits.nodes = 5000000;
    const SearchOutcome out = run_search(*m, limits);
    EXPECT_EQ(out.result.depth, 12) << cap.out;
}

// The pruning of the move loop never takes a node's last moves: a position
// in check with a single evasion, quiet or a capture, plays it at every
// depth, and one with a few moves never reads as lost.
TEST(Search, PruningLeavesTheOnlyMovesAndTheEvasions) {
    const struct {
        const char* fen;
        const char* only;  // the one legal move, or "" when there are several
    } cases[] = {
        {"7k/8/8/8/8/8/6q1/7K w - - 0 1", "h1g2"},   // the checking queen taken
        {"6kr/8/8/8/8/8/6P1/7K w - - 0 1", "h1g1"},  // a quiet king step
        {"4k3/8/8/8/8/8/3q4/R3K2R w KQ - 0 1", ""},  // take the queen or step aside
        {"4k3/8/8/8/1b6/8/8/R3K2r w Q - 0 1", ""},   // two quiet steps out of check
    };
    Capture cap;
    for (const auto& c : cases) {
        for (uint8_t d = 1; d <= 12; ++d) {
            auto m = state_for(c.fen);
            const SearchOutcome out = run_search(*m, depth(d));
            ASSERT_TRUE(is_legal_move(m->position, out.best_move)) << c.fen << " depth " << int{d};
            if (*c.only) {
                EXPECT_EQ(move_name(out.best_move), c.only) << c.fen << " depth " << int{d};
            }
            EXPECT_GT(out.result.score, -MATE_BOUND) << c.fen << " depth " << int{d};
        }
    }
}

// The histories' update rule keeps every entry within its bound however
// often the same bonus or malus comes (up to the largest bonus the tuner may
// set), and the tables are indexed apart.
TEST(History, BoundsAndIndexing) {
    for (const int32_t bonus : {150, 2500, -2500, 4000}) {
        int16_t entry = 0;
        for (int i = 0; i < 10000; ++i) History::update(entry, bonus);
        EXPECT_LE(std::abs(int{entry}), History::LIMIT) << bonus;
        EXPECT_GT(std::abs(int{entry}), History::LIMIT / 2) << bonus;
    }
    int16_t swinging = 0;
    for (int i = 0; i < 1000; ++i) History::update(swinging, i % 2 ? 2500 : -2500);
    EXPECT_LE(std::abs(int{swinging}), History::LIMIT);

    std::set<int> indices;
    for (uint8_t color = 0; color < 2; ++color)
        for (uint8_t role = 0; role < ROLE_COUNT; ++role) indices.insert(piece_index(Piece{color, role}));
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    const auto h = std::make_unique<History>();
    std::set<const History::PieceTo*> tables;
    for (uint8_t color = 0; color < 2; ++color)
        for (uint8_t role = 0; role < ROLE_COUNT; ++role)
            for (Square to = 0; to < 64; ++to)
                tables.insert(h->continuation_after(Piece{color, role}, Move(0, to)));
    EXPECT_EQ(tables.size(), 12u * 64u);
    EXPECT_EQ(tables.count(h->no_continuation()), 0u);
}

// The correction histories: however large the errors, the correction stays
// within its bound; it is learnt for the side to move alone, and a position
// with the same pawns but other pieces shares the pawn part of it.
TEST(History, CorrectionBoundsAndIndexing) {
    const auto h = std::make_unique<History>();
    h->clear();
    const Position pos = fen("r3k2r/pp3ppp/2n5/8/3P4/2N5/PP3PPP/R3K2R w KQkq - 0 1");
    for (int i = 0; i < 1000; ++i) h->update_correction(pos, NO_PIECE, 0, 20, 30000);
    const int32_t most = h->correction(pos, NO_PIECE, 0);
    EXPECT_GT(most, 100);
    EXPECT_LE(most, 2 * History::CORRECTION_LIMIT / History::CORRECTION_GRAIN);
    for (int i = 0; i < 1000; ++i) h->update_correction(pos, NO_PIECE, 0, 20, -30000);
    EXPECT_LT(h->correction(pos, NO_PIECE, 0), -100);
    EXPECT_GE(h->correction(pos, NO_PIECE, 0), -2 * History::CORRECTION_LIMIT / History::CORRECTION_GRAIN);

    h->clear();
    h->update_correction(pos, NO_PIECE, 0, 15, 80);  // weight 16 of 256
    const Position other_side = fen("r3k2r/pp3ppp/2n5/8/3P4/2N5/PP3PPP/R3K2R b KQkq - 0 1");
    const Position same_pawns = fen("4k3/pp3ppp/8/8/3P4/8/PP3PPP/4K3 w - - 0 1");
    EXPECT_GT(h->correction(pos, NO_PIECE, 0), 0);
    EXPECT_EQ(h->correction(other_side, NO_PIECE, 0), 0);
    EXPECT_GT(h->correction(same_pawns, NO_PIECE, 0), 0);
    EXPECT_LT(h->correction(same_pawns, NO_PIECE, 0), h->correction(pos, NO_PIECE, 0));

    // The last move's part: learnt for that piece and target alone.
    h->clear();
    const Piece knight = make_piece(Black, Knight);
    for (int i = 0; i < 100; ++i) h->update_correction(pos, knight, 45, 10, 60);
    const int32_t with_it = h->correction(pos, knight, 45);
    EXPECT_GT(with_it, h->correction(pos, knight, 44));
    EXPECT_GT(with_it, h->correction(pos, make_piece(Black, Bishop), 45));
    EXPECT_GT(with_it, h->correction(pos, NO_PIECE, 0));
    EXPECT_LE(with_it, 5 * History::CORRECTION_LIMIT / (2 * History::CORRECTION_GRAIN));
}

// Several workers share the table without locks; the ThreadSanitizer build
// runs this test to check that nothing else is shared.
TEST(Search, MultiThreadedSearch) {
    Capture cap;
    auto m = state_for("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNB1KB1R w KQkq - 2 3", 4);
    const SearchOutcome out = run_search(*m, depth(7));
    EXPECT_EQ(out.result.depth, 7);
    EXPECT_TRUE(is_legal_move(m->position, out.best_move));
    // Worker 0 prints its iterations; when another worker's result is played
    // one closing line shows it. Either way the last line starts with the move.
    std::vector<std::string> lines;
    for (std::size_t p = 0, q; (q = cap.out.find('\n', p)) != std::string::npos; p = q + 1)
        lines.push_back(cap.out.substr(p, q - p));
    ASSERT_GE(lines.size(), 7u);
    ASSERT_LE(lines.size(), 8u);
    const std::string last = lines.back();
    EXPECT_NE(last.find(" pv " + move_name(out.best_move)), std::string::npos) << last;
    EXPECT_EQ(last.substr(last.find(" pv ") + 4, 4), move_name(out.best_move)) << last;
}

}  // namespace
}  // namespace tarvix
