#include "engine/search/iterative_deepening.h"

#include <algorithm>
#include <memory>

#include "chess/movegen.h"
#include "engine/strength.h"

namespace tarvix {

namespace {

// One iteration's root search with aspiration windows around the score of
// the iteration before; the window widens on each fail until it is full.
// Each fail that the search was not stopped in goes to `failed` with its
// score and what that score is (a lower bound for a fail high).
template <class Failed>
int16_t aspiration_search(SearchWorker& s, int32_t depth, int16_t previous_score, const Failed& failed) {
    s.root_depth = depth;
    int16_t alpha = -SCORE_INFINITE;
    int16_t beta = SCORE_INFINITE;
    int16_t delta = SEARCH_PARAMS.aspiration_window;
    if (depth >= SEARCH_PARAMS.aspiration_depth) {
        alpha = saturate16(previous_score - SEARCH_PARAMS.aspiration_window);
        beta = saturate16(previous_score + SEARCH_PARAMS.aspiration_window);
    }
    while (true) {
        if (s.should_stop()) return 0;
        const int16_t v = s.search<NodeType::Root>(depth, alpha, beta, 0);
        if ((v <= alpha || v >= beta) && !s.stopped())
            failed(v, v <= alpha ? ScoreBound::Upper : ScoreBound::Lower);
        if (v <= alpha) {
            beta = static_cast<int16_t>(alpha + (beta - alpha) / 2);
            alpha = saturate16(alpha - delta);
            if (alpha < -MATE) alpha = -SCORE_INFINITE;
        } else if (v >= beta) {
            beta = saturate16(beta + delta);
            if (beta >= SCORE_INFINITE) beta = SCORE_INFINITE;
        } else {
            return v;
        }
        delta = saturate16(delta + delta / 2);
        if (delta >= SEARCH_PARAMS.aspiration_full_width) {
            alpha = -SCORE_INFINITE;
            beta = SCORE_INFINITE;
        }
    }
}

// The root moves a search may play: the legal ones, or those of "searchmoves".
std::size_t root_move_count(const SearchWorker& s) {
    const MoveList legal(s.position);
    if (s.root_moves.empty()) return legal.size();
    return static_cast<std::size_t>(std::count_if(legal.begin(), legal.end(), [&](Move m) {
        return std::find(s.root_moves.begin(), s.root_moves.end(), m) != s.root_moves.end();
    }));
}

// The `count` best lines of one iteration, best first: each search leaves out
// the first moves of the lines found before it, and starts its window from
// the score its rank had in the iteration before (`lines`, replaced by the new
// ones). A root the tables ranked searches each line among the best-ranked
// moves left, and orders the lines by rank first. False when the search is
// stopped before all are found.
bool search_lines(SearchWorker& s, int32_t depth, std::size_t count, std::vector<RootLine>& lines,
                  const RootRanking* ranking) {
    std::vector<RootLine> found;
    found.reserve(count);
    std::vector<Move> excluded;
    excluded.reserve(count);  // never reallocated: the search reads it through a span
    const std::span<const Move> root_moves = s.root_moves;
    std::vector<Move> ranked_moves;
    for (std::size_t k = 0; k < count; ++k) {
        s.excluded_root_moves = excluded;
        if (ranking) {
            ranked_moves = ranking->best_moves(excluded);
            s.root_moves = ranked_moves;
        }
        const int16_t previous = k < lines.size() ? lines[k].score : 0;
        // The lines are reported whole: no bounds on the way.
        const int16_t v = aspiration_search(s, depth, previous, [](int16_t, ScoreBound) {});
        if (s.should_stop()) break;
        found.push_back({v, std::vector<Move>(&s.pv_table[0][0], &s.pv_table[0][0] + s.pv_length[0])});
        excluded.push_back(s.pv_table[0][0]);
    }
    s.excluded_root_moves = {};
    s.root_moves = root_moves;
    if (found.size() < count) return false;
    // A later line may come out better than an earlier one when the search
    // changes its mind: the report is in order of score (of rank first).
    std::stable_sort(found.begin(), found.end(), [&](const RootLine& a, const RootLine& b) {
        if (ranking && ranking->rank_of(a.pv[0]) != ranking->rank_of(b.pv[0]))
            return ranking->rank_of(a.pv[0]) > ranking->rank_of(b.pv[0]);
        return a.score > b.score;
    });
    lines = std::move(found);
    return true;
}

}  // namespace

WorkerOutput run_worker(const Limits& limits, const TimeBudget& budget, uint64_t thread_index,
                        Position position, TranspositionTable& table, History& history,
                        const PerspectiveNet& network, SearchControl& control, SearchReporter* reporter,
                        const TablebaseUse* tablebases) {
    auto s =
        std::make_unique<SearchWorker>(std::move(position), network, table, history, control, thread_index);
    s->root_moves = limits.searchmoves;
    const RootRanking* ranking = tablebases && tablebases->root ? &*tablebases->root : nullptr;
    if (tablebases && tablebases->tables && tablebases->tables->max_pieces() > 0) {
        s->tablebases = tablebases->tables;
        s->tablebase_settings = tablebases->settings;
        s->tablebase_pieces = std::min(tablebases->settings.probe_limit, tablebases->tables->max_pieces());
        // A root ranked by distance has settled what each move keeps, and
        // its ranking forces a win's progress once the fifty-move count runs
        // high or a position repeats, so the search below it probes nothing.
        // Probes below a won root would steer it to sooner zeroing moves,
        // but there every node after a pawn move or a capture probes, at
        // some 15 % of the search's speed, and the wins come as soon
        // without them. Ranked by WDL alone the root knows no distance: then
        // the probes are what makes the search progress.
        if (ranking && ranking->by_distance()) s->tablebase_pieces = 0;
    }
    s->node_limit = limits.nodes;
    s->soft_limit = budget.soft_limit;
    s->hard_limit = budget.hard_limit;
    s->time_managed = budget.time_managed;
    s->start = Clock::now();
    s->reporter = reporter;
    const int material = wdl_material(s->position);

    // Mate or stalemate: there is nothing to search and no line to show, so
    // the one report says what the position is, whatever the options ask for.
    const std::size_t root_moves = ranking ? ranking->moves().size() : root_move_count(*s);
    // A ranked root searches its best moves only (its MultiPV lines choose
    // their own).
    std::vector<Move> best_root_moves;
    if (ranking) {
        best_root_moves = ranking->best_moves();
        s->root_moves = best_root_moves;
    }
    if (root_moves == 0) {
        const bool mated = s->position.in_check();
        const int16_t score = mated ? static_cast<int16_t>(-MATE) : int16_t{0};
        if (reporter) {
            IterationReport report;
            report.score = score;
            report.material = material;
            report.elapsed = Clock::now() - s->start;
            report.nodes = control.total_nodes();
            report.hashfull = table.hashfull();
            report.multipv = limits.multipv <= 1 ? 0 : 1;
            if (limits.show_wdl) report.wdl = mated ? Wdl{0, 0, 1000} : Wdl{0, 1000, 0};
            reporter->iteration(report);
        }
        return WorkerOutput{SearchResult{0, NO_MOVE, score, false}, Stats{s->nodes.get(), s->start}, {}, {}};
    }

    // Whatever the limits say, the first iteration is finished: the move
    // played is always a searched one, "go depth 0" included.
    const int max_depth = std::clamp<int>(limits.depth.value_or(MAX_ITERATION_DEPTH), 1, MAX_ITERATION_DEPTH);
    // A held-back search chooses among a few lines whatever MultiPV shows.
    const bool held_back = limits.strength.has_value();
    const std::size_t lines_wanted =
        std::max<std::size_t>(limits.multipv, held_back ? LIMITED_STRENGTH_LINES : 1);
    // MultiPV asks for that many lines, at most one per root move searched.
    const std::size_t line_count = std::min(lines_wanted, root_moves);
    const std::size_t lines_shown = std::min<std::size_t>(line_count, std::max<uint32_t>(limits.multipv, 1));
    std::vector<RootLine> lines;
    SearchResult result;
    std::vector<Move> pv;
    pv.reserve(MAX_PLY);
    // A line of the worker's search, with the win/draw/loss figures of its
    // score when asked for.
    const auto report = [&](int16_t score, ScoreBound bound, std::span<const Move> line, int rank) {
        IterationReport r;
        r.depth = s->root_depth;
        r.seldepth = s->seldepth;
        r.score = ranking && !line.empty() ? ranking->shown_score(line[0], score) : score;
        r.bound = bound;
        r.material = material;
        r.elapsed = Clock::now() - s->start;
        r.nodes = control.total_nodes();
        r.hashfull = table.hashfull();
        r.pv = line;
        r.multipv = rank;
        if (s->tablebases) r.tbhits = control.total_tb_hits();
        if (limits.show_wdl) r.wdl = wdl_of(r.score, material);
        reporter->iteration(r);
    };
    // A long search also shows its failed aspiration windows: a fail high
    // with the line of the move that failed high, a fail low with the line
    // of the last iteration, which it found nothing better than.
    const auto report_fail = [&](int16_t score, ScoreBound bound) {
        if (!reporter || Clock::now() - s->start < REPORT_DETAILS_AFTER) return;
        const std::span<const Move> line = bound == ScoreBound::Lower
                                               ? std::span<const Move>(&s->pv_table[0][0], s->pv_length[0])
                                               : std::span<const Move>(pv);
        report(score, bound, line, 0);
        s->reported_since_lines = true;
    };

    int16_t previous_score = 0;
    int32_t previous_depth = 0;
    Move saved_move;
    Move last_best;
    int stable_iterations = 0;
    int32_t seldepth = 0;  // of the last finished iteration
    for (int32_t d = 1;; ++d) {
        if (s->should_stop()) {
            result = SearchResult{previous_depth, saved_move, previous_score, false};
            break;
        }
        s->seldepth = 0;

        int16_t v;
        if (lines_wanted <= 1) {
            v = aspiration_search(*s, d, previous_score, report_fail);
            if (s->should_stop()) {
                result = SearchResult{previous_depth, saved_move, previous_score, true};
                break;
            }
            saved_move = s->pv_table[0][0];
            pv.assign(&s->pv_table[0][0], &s->pv_table[0][0] + s->pv_length[0]);
            if (reporter) report(v, ScoreBound::Exact, pv, 0);
        } else {
            // MultiPV: the iteration counts only when all its lines are found.
            if (!search_lines(*s, d, line_count, lines, ranking)) {
                result = SearchResult{previous_depth, saved_move, previous_score, true};
                break;
            }
            v = lines[0].score;
            saved_move = lines[0].pv[0];
            pv = lines[0].pv;
            if (reporter) {
                // With MultiPV 1 the one line is reported as without MultiPV.
                for (std::size_t k = 0; k < lines_shown; ++k)
                    report(lines[k].score, ScoreBound::Exact, lines[k].pv,
                           limits.multipv <= 1 ? 0 : static_cast<int>(k + 1));
            }
        }
        s->reported_since_lines = false;
        seldepth = s->seldepth;
        // From now on "quit" need not wait for a move to answer with, and
        // the limits and the stop flag end the search.
        if (d == 1) {
            control.mark_searched();
            s->interruptible = true;
        }
        // The first iteration of a held-back search is whole, whatever its
        // nodes: the lines to choose among come from it at the least.
        if (held_back && d == 1)
            s->node_limit =
                std::min(limits.nodes.value_or(UINT64_MAX), strength_settings(limits.strength->elo).nodes);

        // How settled the search is: the best move's share of the nodes, how
        // long it has held, how the score moves.
        stable_iterations = saved_move == last_best ? stable_iterations + 1 : 0;
        last_best = saved_move;
        if (s->time_managed)
            s->time_scale =
                next_time_scale({s->root_nodes[saved_move.from()][saved_move.to()], s->nodes.get(),
                                 stable_iterations, d == 1 ? 0 : previous_score - v});

        // "go mate N": a mate in N moves or fewer ends the search, every
        // worker's, once found. No search finds a mate in 0 moves: that
        // limit is reached at once, like a depth of 0, and ends the search
        // after its first iteration.
        const std::optional<int> mate = mate_in_moves(v);
        const bool mate_found =
            limits.mate &&
            (*limits.mate == 0 || (mate && *mate > 0 && static_cast<uint32_t>(*mate) <= *limits.mate));
        if (mate_found) control.stop_flag().store(true, std::memory_order_relaxed);

        // While pondering the clock does not run: only the depth ends it.
        const Duration elapsed = control.elapsed();
        const bool clock_runs = !control.pondering();
        if ((clock_runs && (soft_limit_reached(s->soft_limit, s->time_scale, elapsed) ||
                            hard_limit_near(s->hard_limit, elapsed))) ||
            d >= max_depth || mate_found) {
            result = SearchResult{d, saved_move, v, false};
            break;
        }
        previous_score = v;
        previous_depth = d;
    }
    if (result.best_move.is_none()) result.best_move = s->pv_table[0][0];

    return WorkerOutput{result,   Stats{s->nodes.get(), s->start}, std::move(pv), std::move(lines),
                        seldepth, s->reported_since_lines};
}

}  // namespace tarvix
