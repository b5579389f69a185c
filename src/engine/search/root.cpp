#include "engine/search/root.h"

#include <algorithm>
#include <memory>

#include "chess/movegen.h"
#include "engine/eval/wdl.h"
#include "engine/search/held_back.h"

namespace tarvix {

namespace {

// The root moves a search may play: the legal ones, or those of `only`.
std::size_t root_move_count(const Position& root, std::span<const Move> only) {
    const MoveList legal(root);
    if (only.empty()) return legal.size();
    return static_cast<std::size_t>(std::count_if(legal.begin(), legal.end(), [&](Move m) {
        return std::find(only.begin(), only.end(), m) != only.end();
    }));
}

}  // namespace

SearchRoot::SearchRoot(const Position& position, const Limits& limits, uint32_t move_overhead_ms,
                       TranspositionTable& table, SearchControl& control, const Tablebases* tables,
                       const TablebaseSettings& settings)
    : limits_(limits),
      budget_(time_budget(limits, position.side_to_move, move_overhead_ms)),
      table_(table),
      control_(control),
      searched_moves_(limits.searchmoves),
      playable_moves_(limits.searchmoves),
      mated_(position.in_check()),
      material_(wdl_material(position)) {
    if (tables && tables->max_pieces() > 0) {
        tables_ = tables;
        settings_ = settings;
        probed_pieces_ = std::min(settings.probe_limit, tables->max_pieces());
        // The root's moves ranked by the tables, when they know the root: its
        // probes count as worker 0's, which has not started yet.
        Position root = position;
        uint64_t probes = 0;
        ranking_ = RootRanking::rank(root, *tables, settings, limits.searchmoves, probes);
        for (uint64_t i = 0; i < probes; ++i) control.tb_hits(0).increment();
    }
    if (ranking_) {
        // A ranked root searches its best moves only (its MultiPV lines
        // choose their own), and plays one that keeps its result (a won
        // root one of its best moves).
        searched_moves_ = ranking_->best_moves();
        playable_moves_ = ranking_->result_keeping_moves();
        // A root ranked by distance has settled what each move keeps, and
        // its ranking makes a win progress at every move, so the search
        // below it probes nothing.
        // Probes below a won root would steer it to sooner zeroing moves,
        // but there every node after a pawn move or a capture probes, at
        // some 15 % of the search's speed, and the wins come as soon
        // without them. Ranked by WDL alone the root knows no distance: then
        // the probes are what makes the search progress.
        if (ranking_->by_distance()) probed_pieces_ = 0;
    }
    move_count_ = ranking_ ? ranking_->moves().size() : root_move_count(position, limits.searchmoves);

    // Whatever the limits say, the first iteration is finished: the move
    // played is always a searched one, "go depth 0" included.
    max_depth_ = std::clamp<int>(limits.depth.value_or(MAX_ITERATION_DEPTH), 1, MAX_ITERATION_DEPTH);
    // A held-back search searches its own lines to choose among, whatever
    // MultiPV shows.
    lines_wanted_ = std::max<std::size_t>(limits.multipv, limits.held_back ? limits.held_back->lines : 1);
    // MultiPV asks for that many lines, at most one per root move searched.
    line_count_ = std::min(lines_wanted_, move_count_);
    lines_shown_ = std::min<std::size_t>(line_count_, std::max<uint32_t>(limits.multipv, 1));
}

IterationReport SearchRoot::report(const ReportedLine& line) const {
    IterationReport r;
    r.depth = line.depth;
    r.seldepth = line.seldepth;
    r.score = ranking_ && !line.pv.empty() ? ranking_->shown_score(line.pv[0], line.score) : line.score;
    r.bound = line.bound;
    r.material = material_;
    r.elapsed = Clock::now() - line.start;
    r.nodes = control_.total_nodes();
    r.hashfull = table_.hashfull();
    r.pv = line.pv;
    r.multipv = line.rank;
    const bool over = move_count_ == 0;
    if (tables_ && !over) r.tbhits = control_.total_tb_hits();
    if (limits_.show_wdl) {
        const Wdl lost{0, 0, 1000};
        const Wdl drawn{0, 1000, 0};
        r.wdl = over ? (mated_ ? lost : drawn) : wdl_of(r.score, material_);
    }
    return r;
}

RootSearch::RootSearch(const SearchRoot& root, Searcher& searcher, SearchReporter* reporter)
    : root_(root), s_(searcher), reporter_(reporter), start_(Clock::now()) {
    s_.stops.nodes = root.limits().nodes;
    s_.stops.hard_limit = root.budget().hard_limit;
    s_.root_moves = root.searched_moves();
    s_.root_listener = this;
    s_.tablebases = root.probed_tables();
    s_.tablebase_pieces = root.probed_pieces();
    s_.tablebase_settings = root.tablebase_settings();
    pv_.reserve(MAX_PLY);
    iteration_pv_.reserve(MAX_PLY);
}

WorkerOutput RootSearch::run() {
    // Mate or stalemate: there is nothing to search and no line to show.
    if (root_.move_count() == 0) return game_over();
    for (int32_t depth = 1;; ++depth) {
        if (s_.should_stop())
            return finish(SearchResult{previous_depth_, best_move_, previous_score_, false});
        s_.seldepth = 0;
        const std::optional<int32_t> score = root_.several_lines() ? search_lines(depth) : search_line(depth);
        if (!score) return finish(SearchResult{previous_depth_, best_move_, previous_score_, true});
        iteration_done(depth);
        weigh_iteration(depth, *score);
        if (ends_after(depth, *score)) return finish(SearchResult{depth, best_move_, *score, false});
        previous_score_ = *score;
        previous_depth_ = depth;
    }
}

std::optional<int32_t> RootSearch::search_line(int32_t depth) {
    iteration_best_.reset();
    const int32_t v = aspiration_search(depth, previous_score_, true);
    if (s_.should_stop()) {
        // Stopped inside the iteration: a move it searched to the end that
        // beats the last finished iteration's score is the better guess,
        // with its line.
        if (iteration_best_ && iteration_best_->score > previous_score_) {
            best_move_ = iteration_best_->move;
            pv_ = iteration_pv_;
            // The lines out end with another move: the closing line shows
            // this one.
            reported_since_lines_ = true;
        }
        return std::nullopt;
    }
    best_move_ = s_.pv_table[0][0];
    const std::span<const Move> line = s_.root_line();
    pv_.assign(line.begin(), line.end());
    report(v, Bound::Exact, pv_, 0);
    return v;
}

// The best lines of one iteration, best first: each search leaves out the
// first moves of the lines found before it, and starts its window from the
// score its rank had in the iteration before (`lines_`, replaced by the new
// ones). A root the tables ranked searches each line among the best-ranked
// moves left, and orders the lines by rank first. The iteration counts only
// when all its lines are found.
std::optional<int32_t> RootSearch::search_lines(int32_t depth) {
    const std::size_t count = root_.line_count();
    const RootRanking* ranking = root_.ranking();
    std::vector<RootLine> found;
    found.reserve(count);
    std::vector<Move> excluded;
    excluded.reserve(count);  // never reallocated: the search reads it through a span
    std::vector<Move> ranked_moves;
    for (std::size_t k = 0; k < count; ++k) {
        s_.excluded_root_moves = excluded;
        if (ranking) {
            ranked_moves = ranking->best_moves(excluded);
            s_.root_moves = ranked_moves;
        }
        const int32_t previous = k < lines_.size() ? lines_[k].score : 0;
        // The lines are reported whole: no bounds on the way.
        const int32_t v = aspiration_search(depth, previous, false);
        if (s_.should_stop()) break;
        const std::span<const Move> line = s_.root_line();
        found.push_back({v, std::vector<Move>(line.begin(), line.end())});
        excluded.push_back(s_.pv_table[0][0]);
    }
    s_.excluded_root_moves = {};
    s_.root_moves = root_.searched_moves();
    if (found.size() < count) return std::nullopt;
    // A later line may come out better than an earlier one when the search
    // changes its mind: the report is in order of score (of rank first).
    std::stable_sort(found.begin(), found.end(), [&](const RootLine& a, const RootLine& b) {
        if (ranking && ranking->rank_of(a.pv[0]) != ranking->rank_of(b.pv[0]))
            return ranking->rank_of(a.pv[0]) > ranking->rank_of(b.pv[0]);
        return a.score > b.score;
    });
    lines_ = std::move(found);
    best_move_ = lines_[0].pv[0];
    pv_ = lines_[0].pv;
    for (std::size_t k = 0; k < root_.lines_shown(); ++k)
        report(lines_[k].score, Bound::Exact, lines_[k].pv, root_.shown_rank(k));
    return lines_[0].score;
}

int32_t RootSearch::aspiration_search(int32_t depth, int32_t previous, bool report_fails) {
    s_.root_depth = depth;
    int32_t alpha = -SCORE_INFINITE;
    int32_t beta = SCORE_INFINITE;
    int32_t delta = SEARCH_PARAMS.aspiration_window;
    if (depth >= SEARCH_PARAMS.aspiration_depth) {
        alpha = previous - SEARCH_PARAMS.aspiration_window;
        beta = previous + SEARCH_PARAMS.aspiration_window;
    }
    while (true) {
        if (s_.should_stop()) return 0;
        const int32_t v = s_.search<NodeType::Root>(depth, alpha, beta, 0);
        if ((v <= alpha || v >= beta) && !s_.stopped() && report_fails)
            report_fail(v, v <= alpha ? Bound::Upper : Bound::Lower);
        if (v <= alpha) {
            beta = alpha + (beta - alpha) / 2;
            alpha -= delta;
            if (alpha < -MATE) alpha = -SCORE_INFINITE;
        } else if (v >= beta) {
            beta += delta;
            if (beta >= SCORE_INFINITE) beta = SCORE_INFINITE;
        } else {
            return v;
        }
        delta += delta / 2;
        if (delta >= SEARCH_PARAMS.aspiration_full_width) {
            alpha = -SCORE_INFINITE;
            beta = SCORE_INFINITE;
        }
    }
}

void RootSearch::iteration_done(int32_t depth) {
    reported_since_lines_ = false;
    seldepth_ = s_.seldepth;
    if (depth != 1) return;
    // From now on "quit" need not wait for a move to answer with, and the
    // limits and the stop flag end the search.
    root_.control().mark_searched();
    s_.stops.armed = true;
    // The first iteration of a held-back search is whole, whatever its
    // nodes: the lines to choose among come from it at the least.
    if (const std::optional<HeldBack>& held_back = root_.limits().held_back; held_back && held_back->nodes)
        s_.stops.nodes = std::min(root_.limits().nodes.value_or(UINT64_MAX), *held_back->nodes);
}

void RootSearch::weigh_iteration(int32_t depth, int32_t score) {
    // How settled the search is: the best move's share of the nodes, how
    // long it has held, how the score moves.
    stable_iterations_ = best_move_ == last_best_ ? stable_iterations_ + 1 : 0;
    last_best_ = best_move_;
    if (root_.budget().time_managed)
        time_scale_ = next_time_scale({root_nodes_[best_move_.from()][best_move_.to()], s_.nodes.get(),
                                       stable_iterations_, depth == 1 ? 0 : previous_score_ - score});
}

bool RootSearch::ends_after(int32_t depth, int32_t score) {
    const Limits& limits = root_.limits();
    // "go mate N": a mate in N moves or fewer ends the search, every
    // worker's, once found. No search finds a mate in 0 moves: that limit is
    // reached at once, like a depth of 0, and ends the search after its
    // first iteration.
    const std::optional<int> mate = mate_in_moves(score);
    const bool mate_found =
        limits.mate &&
        (*limits.mate == 0 || (mate && *mate > 0 && static_cast<uint32_t>(*mate) <= *limits.mate));
    if (mate_found) root_.control().stop_flag().store(true, std::memory_order_relaxed);

    // While pondering the clock does not run: only the depth ends it.
    const Duration elapsed = root_.control().elapsed();
    const bool clock_runs = !root_.control().pondering();
    const TimeBudget& budget = root_.budget();
    return (clock_runs && (soft_limit_reached(budget.soft_limit, time_scale_, elapsed) ||
                           hard_limit_near(budget.hard_limit, elapsed))) ||
           depth >= root_.max_depth() || mate_found;
}

WorkerOutput RootSearch::finish(SearchResult result) {
    if (result.best_move.is_none()) result.best_move = s_.pv_table[0][0];
    return WorkerOutput{result,    Stats{s_.nodes.get(), start_}, std::move(pv_), std::move(lines_),
                        seldepth_, reported_since_lines_};
}

WorkerOutput RootSearch::game_over() {
    // The one report says what the position is, whatever the options ask for.
    const int32_t score = s_.position.in_check() ? -MATE : 0;
    report(score, Bound::Exact, {}, root_.limits().multipv <= 1 ? 0 : 1);
    return WorkerOutput{SearchResult{0, NO_MOVE, score, false}, Stats{s_.nodes.get(), start_}, {}, {}};
}

// A line of the worker's search, when it reports.
void RootSearch::report(int32_t score, Bound bound, std::span<const Move> line, int rank) {
    if (!reporter_) return;
    reporter_->iteration(
        root_.report(ReportedLine{s_.root_depth, s_.seldepth, score, bound, line, rank, start_}));
}

// A long search also shows its failed aspiration windows: a fail high with
// the line of the move that failed high, a fail low with the line of the
// last iteration, which it found nothing better than.
void RootSearch::report_fail(int32_t score, Bound bound) {
    if (!reporter_ || Clock::now() - start_ < REPORT_DETAILS_AFTER) return;
    report(score, bound, bound == Bound::Lower ? s_.root_line() : std::span<const Move>(pv_), 0);
    reported_since_lines_ = true;
}

void RootSearch::move_starting(Move m, int number) {
    // A long search shows the GUI the root move it is on.
    if (reporter_ && Clock::now() - start_ >= REPORT_DETAILS_AFTER) {
        reporter_->current_move(s_.root_depth, m, number);
        reported_since_lines_ = true;
    }
}

void RootSearch::move_searched(Move m, uint64_t nodes) {
    // The time manager weighs the best move's share of the whole search's nodes.
    root_nodes_[m.from()][m.to()] += nodes;
}

void RootSearch::new_best(Move m, int32_t score, std::span<const Move> line) {
    iteration_best_ = RootBest{m, score};
    iteration_pv_.assign(line.begin(), line.end());
}

WorkerOutput search_worker(const SearchRoot& root, uint64_t index, Position position, History& history,
                           const PerspectiveNet& network, SearchReporter* reporter) {
    auto searcher = std::make_unique<Searcher>(std::move(position), network, root.table(), history,
                                               root.control(), index);
    auto root_search = std::make_unique<RootSearch>(root, *searcher, reporter);
    return root_search->run();
}

}  // namespace tarvix
