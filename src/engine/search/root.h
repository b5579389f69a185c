// The root of a search. SearchRoot is what one search settles before its
// workers start and all of them read: the go limits, the time budget, the
// endgame tables' ranking of the root's moves, the moves searched and the
// lines wanted (MultiPV, a held-back search's), and the one function that
// builds a report line. RootSearch is one worker's root over its node
// searcher (search.h): ever deeper iterations, each in an aspiration window
// around the score of the one before or as MultiPV's lines, each reported as
// it finishes, until a rule between iterations (depth, mate, the clock, the
// nodes) ends the search.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chess/move.h"
#include "chess/position.h"
#include "engine/eval/nnue.h"
#include "engine/search/control.h"
#include "engine/search/history.h"
#include "engine/search/limits.h"
#include "engine/search/report.h"
#include "engine/search/search.h"
#include "engine/search/time_manager.h"
#include "engine/search/tt.h"
#include "engine/tablebase/root_ranking.h"
#include "engine/tablebase/settings.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

// Iterations stop one short of MAX_DEPTH: the root of a depth-64 iteration
// would be cut by the depth guard and return the static evaluation.
constexpr int MAX_ITERATION_DEPTH = 63;
// A search that has run this long also reports its failed aspiration
// windows and the root move it is on: sooner they would flood a fast game.
constexpr Duration REPORT_DETAILS_AFTER = std::chrono::seconds(1);

struct SearchResult {
    int32_t depth = 0;  // last completed iteration; 0 if none
    Move best_move;
    int32_t score = 0;
    bool interrupted = false;  // stopped inside an iteration after searching in it
};

// A line of a MultiPV iteration: its score and its moves.
struct RootLine {
    int32_t score;
    std::vector<Move> pv;
};

// A worker's counters, handed out when it ends.
struct Stats {
    uint64_t nodes;
    Clock::time_point start;
};

struct WorkerOutput {
    SearchResult result;
    Stats stats;
    std::vector<Move> pv;         // of the last completed iteration
    std::vector<RootLine> lines;  // of the last completed iteration, best first, when it searched several
    int32_t seldepth = 0;         // of the last completed iteration
    // The worker reported a bound or a root move after the lines of its last
    // completed iteration, or it plays a move of the iteration it was
    // stopped in: those lines are no longer the last out, or not the line
    // played.
    bool reported_since_lines = false;
};

// A line to report, as the worker whose line it is knows it.
struct ReportedLine {
    int32_t depth = 0;
    int32_t seldepth = 0;
    int32_t score = 0;  // as searched
    Bound bound = Bound::Exact;
    std::span<const Move> pv;
    int rank = 0;             // MultiPV's, from 1; 0 when one line is shown
    Clock::time_point start;  // of the worker
};

class SearchRoot {
public:
    // The root of a search of `position` under `limits`, a move costing
    // `move_overhead_ms` beyond it. With `tables` (null: none) the root's
    // moves are ranked by them when they know the root, the probes that
    // answered counted as worker 0's; the search's controls must have begun
    // (SearchControl::begin) and must outlive the root, as must the limits,
    // the table and the tables.
    SearchRoot(const Position& position, const Limits& limits, uint32_t move_overhead_ms,
               TranspositionTable& table, SearchControl& control, const Tablebases* tables = nullptr,
               const TablebaseSettings& settings = {});
    SearchRoot(const SearchRoot&) = delete;
    SearchRoot& operator=(const SearchRoot&) = delete;

    const Limits& limits() const { return limits_; }
    const TimeBudget& budget() const { return budget_; }
    TranspositionTable& table() const { return table_; }
    SearchControl& control() const { return control_; }
    // The ranking of the root's moves, when the tables know the root. A
    // ranked root searches only its best moves, and each MultiPV line the
    // best of those left; its lines show the tables' results unless they
    // mate.
    const RootRanking* ranking() const { return ranking_ ? &*ranking_ : nullptr; }
    // The tables a node probes (null: none), the most pieces it probes, and
    // their settings.
    const Tablebases* probed_tables() const { return tables_; }
    int probed_pieces() const { return probed_pieces_; }
    const TablebaseSettings& tablebase_settings() const { return settings_; }

    // The root moves searched, when not all of them are: "searchmoves", or
    // the best ranked ones.
    std::span<const Move> searched_moves() const { return searched_moves_; }
    // The moves the search may end up playing, when not all of them may:
    // with a ranked root those that keep its result, else "searchmoves".
    std::span<const Move> playable_moves() const { return playable_moves_; }
    // The root moves there are to search: none for a mate or a stalemate.
    std::size_t move_count() const { return move_count_; }

    // The deepest iteration the limits allow (the first always runs).
    int32_t max_depth() const { return max_depth_; }
    // Whether each iteration searches several lines (MultiPV, or a
    // held-back search), how many, and how many of them are shown.
    bool several_lines() const { return lines_wanted_ > 1; }
    std::size_t line_count() const { return line_count_; }
    std::size_t lines_shown() const { return lines_shown_; }
    // The rank a line is shown with: none with MultiPV 1.
    int shown_rank(std::size_t index) const { return limits_.multipv <= 1 ? 0 : static_cast<int>(index + 1); }

    // The report of `line`: the score as the tables rank its first move
    // (unless it mates), the nodes, table probes and table fill of the
    // whole search, the expected result when it is to be shown. A root
    // without a move reports the game's end: mated or stalemated.
    IterationReport report(const ReportedLine& line) const;

private:
    const Limits& limits_;
    const TimeBudget budget_;
    TranspositionTable& table_;
    SearchControl& control_;
    const Tablebases* tables_ = nullptr;
    TablebaseSettings settings_;
    int probed_pieces_ = 0;
    std::optional<RootRanking> ranking_;
    std::vector<Move> searched_moves_;
    std::vector<Move> playable_moves_;
    std::size_t move_count_ = 0;
    bool mated_ = false;
    int material_ = 0;  // the root's, as the WDL model counts it
    int32_t max_depth_ = 1;
    std::size_t lines_wanted_ = 1;
    std::size_t line_count_ = 1;
    std::size_t lines_shown_ = 1;
};

// One worker's root search over its searcher. The worker that reports (one
// per search) tells each finished iteration with the nodes of all workers
// to `reporter`, and in a long search also its failed aspiration windows and
// the root move it is on.
class RootSearch final : private RootListener {
public:
    RootSearch(const SearchRoot& root, Searcher& searcher, SearchReporter* reporter);
    RootSearch(const RootSearch&) = delete;
    RootSearch& operator=(const RootSearch&) = delete;

    // Iterates until the limits, the clock or the stop flag end the search.
    WorkerOutput run();

private:
    // One iteration: its score, or none when the search stopped inside it.
    std::optional<int32_t> search_line(int32_t depth);
    std::optional<int32_t> search_lines(int32_t depth);
    // One root search of `depth` in an aspiration window around `previous`,
    // widened on each fail until it is full; the fails the search was not
    // stopped in are reported when `report_fails`.
    int32_t aspiration_search(int32_t depth, int32_t previous, bool report_fails);
    // After a finished iteration: its lines are the last out, the search
    // may stop from the first one on, and a held-back one counts its nodes.
    void iteration_done(int32_t depth);
    // How settled the search is after iteration `depth` of score `score`:
    // the clock's scale for the next one.
    void weigh_iteration(int32_t depth, int32_t score);
    // Whether the search ends after iteration `depth` of score `score`.
    bool ends_after(int32_t depth, int32_t score);
    WorkerOutput finish(SearchResult result);
    // The root has no move: one report of the game's end.
    WorkerOutput game_over();
    void report(int32_t score, Bound bound, std::span<const Move> line, int rank);
    void report_fail(int32_t score, Bound bound);

    void move_starting(Move m, int number) override;
    void move_searched(Move m, uint64_t nodes) override;
    void new_best(Move m, int32_t score, std::span<const Move> line) override;

    const SearchRoot& root_;
    Searcher& s_;
    SearchReporter* reporter_;
    const Clock::time_point start_;
    // A bound or a root move has been reported since the last finished lines,
    // or the move played is no longer theirs (WorkerOutput).
    bool reported_since_lines_ = false;

    // The last finished iteration: its depth, score, best move, line, lines
    // and deepest ply.
    int32_t previous_depth_ = 0;
    int32_t previous_score_ = 0;
    Move best_move_;
    std::vector<Move> pv_;
    std::vector<RootLine> lines_;
    int32_t seldepth_ = 0;

    // The best root move of the running iteration whose search finished
    // above the window's floor, and its line (reserved: no allocation).
    struct RootBest {
        Move move;
        int32_t score = 0;
    };
    std::optional<RootBest> iteration_best_;
    std::vector<Move> iteration_pv_;

    // What the time manager weighs: each root move's nodes over the whole
    // search, how many iterations the best move has held, and the scale of
    // the soft limit it makes of them.
    uint64_t root_nodes_[64][64] = {};
    Move last_best_;
    int stable_iterations_ = 0;
    float time_scale_ = 1.0f;
};

// The body of one worker thread: its searcher over the root, worker `index`
// of the root's search, with `history`. Builds both on the heap (they are
// large); throws std::bad_alloc when they cannot be had.
WorkerOutput search_worker(const SearchRoot& root, uint64_t index, Position position, History& history,
                           const PerspectiveNet& network, SearchReporter* reporter);

}  // namespace tarvix
