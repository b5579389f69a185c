#include "engine/search/run_search.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/search/iterative_deepening.h"
#include "engine/search/movepicker.h"
#include "engine/strength.h"
#include "engine/threads.h"

namespace tarvix {

namespace {

bool allowed_move(std::span<const Move> allowed, Move m) {
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), m) != allowed.end();
}

// The second move of `line` when its first is `move` and the reply is legal
// after it: what the engine expects the opponent to play.
Move expected_reply(const Position& position, Move move, const std::vector<Move>& line) {
    if (move.is_none() || line.size() < 2 || line[0] != move) return NO_MOVE;
    Position after = position;
    NoAccumulator none;
    after.make_move_with(move, none);
    return is_legal_move(after, line[1]) ? line[1] : NO_MOVE;
}

// How a worker ended.
enum class WorkerEnd : char { Searched, NoMemory, Failed };

uint64_t whole_ms(Clock::duration d) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string limit_text(const std::optional<Duration>& limit) {
    return limit ? std::to_string(whole_ms(*limit)) + " ms" : "none";
}

}  // namespace

std::size_t choose_result(std::span<const SearchResult> results) {
    // A worker that completed no iteration has no score worth comparing.
    bool any_completed = false;
    for (const SearchResult& r : results) any_completed |= r.depth > 0;
    std::size_t chosen = results.size();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (any_completed && results[i].depth == 0) continue;
        if (chosen == results.size() || results[i].score >= results[chosen].score) chosen = i;
    }
    return chosen;
}

Move playable_move(const Position& position, const TranspositionTable& table, Move chosen,
                   std::span<const Move> allowed) {
    if (!chosen.is_none() && allowed_move(allowed, chosen) && MoveGen(position).holds(chosen)) return chosen;
    const std::optional<ProbeResult> entry = table.probe(position.hash);
    MovePicker picker(position, entry ? entry->best_move : NO_MOVE, OrderingContext::none());
    for (Move m = picker.next(position); !m.is_none(); m = picker.next(position))
        if (allowed_move(allowed, m)) return m;
    return NO_MOVE;
}

SearchOutcome run_search(EngineState& state, const Limits& limits, SearchControl& control,
                         SearchReporter* reporter) {
    // A held-back search is one worker's: more would play stronger, and
    // differently from one run to the next.
    const std::size_t count = limits.strength ? 1 : std::max<uint64_t>(state.thread_count, 1);
    control.begin(count);
    // The entries of earlier searches become the first to be replaced.
    state.table->new_search();
    const TimeBudget budget = time_budget(limits, state.position.side_to_move, state.move_overhead_ms);
    const Clock::time_point began = Clock::now();

    // The endgame tables, and the root's moves ranked by them when they know
    // the root: its probes count as worker 0's, which has not started yet.
    TablebaseUse tablebases{state.tablebases.get(), state.tablebase_settings, std::nullopt};
    if (state.tablebases->max_pieces() > 0) {
        Position root = state.position;
        uint64_t probes = 0;
        tablebases.root =
            RootRanking::rank(root, *state.tablebases, state.tablebase_settings, limits.searchmoves, probes);
        for (uint64_t i = 0; i < probes; ++i) control.tb_hits(0).increment();
    }
    const RootRanking* ranking = tablebases.root ? &*tablebases.root : nullptr;
    // The moves the search may end up playing: with a ranked root those that
    // keep its result.
    const std::vector<Move> allowed = ranking ? ranking->result_keeping_moves() : limits.searchmoves;
    if (reporter)
        reporter->note("search: " + std::to_string(count) + (count == 1 ? " thread" : " threads") +
                       ", soft limit " + limit_text(budget.soft_limit) + ", hard limit " +
                       limit_text(budget.hard_limit));

    std::vector<WorkerOutput> outputs(count);
    std::vector<WorkerEnd> ends(count, WorkerEnd::Searched);
    std::vector<std::unique_ptr<StackThread>> workers;
    workers.reserve(count);
    TranspositionTable& table = *state.table;
    const PerspectiveNet& network = *state.network;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            History& history = state.history(i);
            auto worker = std::make_unique<StackThread>(
                [&, i, position = state.position]() mutable {
                    try {
                        // Worker 0 reports its iterations.
                        outputs[i] = run_worker(limits, budget, i, std::move(position), table, history,
                                                network, control, i == 0 ? reporter : nullptr, &tablebases);
                    } catch (const std::bad_alloc&) {
                        ends[i] = WorkerEnd::NoMemory;
                    } catch (...) {
                        ends[i] = WorkerEnd::Failed;
                    }
                    control.worker_finished();
                },
                SEARCH_STACK_SIZE);
            workers.push_back(std::move(worker));
        } catch (const std::exception& e) {
            // The system has no more threads or memory for a stack: search
            // with the workers that did start rather than not at all.
            if (reporter)
                reporter->trouble("Error: could not start search thread " + std::to_string(i + 1) + " of " +
                                  std::to_string(count) + " (" + e.what() + "); searching with " +
                                  std::to_string(i));
            break;
        }
    }
    const std::size_t started = workers.size();
    control.wait_for_workers(started, budget.hard_limit);
    for (auto& w : workers) w->join();

    std::vector<SearchResult> results;
    std::vector<std::size_t> searched;  // the worker of each result
    for (std::size_t i = 0; i < started; ++i) {
        if (ends[i] == WorkerEnd::Failed) throw std::runtime_error("a search thread failed");
        if (ends[i] == WorkerEnd::NoMemory) {
            if (reporter)
                reporter->trouble("Error: search thread " + std::to_string(i + 1) + " ran out of memory");
            continue;
        }
        results.push_back(outputs[i].result);
        searched.push_back(i);
    }
    const uint64_t total_nodes = control.total_nodes();

    SearchResult result;
    Move move = NO_MOVE;
    Move ponder = NO_MOVE;
    std::optional<std::size_t> chosen_thread;
    if (results.empty()) {
        move = playable_move(state.position, table, NO_MOVE, allowed);
    } else {
        const std::size_t chosen = searched[choose_result(results)];
        chosen_thread = chosen;
        const WorkerOutput& out = outputs[chosen];
        result = out.result;
        std::vector<Move> line = out.pv;
        std::size_t rank = 0;  // of `line` among the chosen worker's lines, best first
        // A held-back search plays one of its lines, drawn by their scores:
        // at a ranked root one of those that keep the result, which come
        // first.
        if (limits.strength && !out.lines.empty()) {
            std::vector<int16_t> scores;
            for (const RootLine& l : out.lines) {
                if (ranking && !ranking->keeps_result(l.pv[0])) break;
                scores.push_back(l.score);
            }
            const double spread = strength_settings(limits.strength->elo).spread;
            rank = choose_line(scores, spread, limits.strength->seed);
            const RootLine& drawn = out.lines[rank];
            result.best_move = drawn.pv.empty() ? NO_MOVE : drawn.pv[0];
            result.score = drawn.score;
            line = drawn.pv;
        }
        move = playable_move(state.position, table, result.best_move, allowed);
        ponder = expected_reply(state.position, move, line);

        // A GUI shows the last line it read before "bestmove": that must be
        // a finished iteration's whole line, starting with the move played,
        // with its exact score. Worker 0 printed its finished iterations, the
        // first `shown` lines of each, and a search stopped inside an
        // iteration plays the one before, already out: then nothing new is
        // printed, unless a bound or a root move came out after it. Another
        // worker's result, or a held-back search's line that was not shown,
        // follows whole, with its rank. A search stopped before any
        // iteration has finished has no line to show.
        const std::size_t shown = std::max<uint32_t>(limits.multipv, 1);
        const WorkerOutput& printed = outputs[0];
        const bool printed_last =
            !printed.reported_since_lines &&
            ((chosen == 0 && rank < shown) ||
             (ends[0] == WorkerEnd::Searched && rank == 0 && printed.result.depth == result.depth &&
              printed.result.score == result.score && printed.pv == line));
        if (reporter && result.depth > 0 && !line.empty() && !printed_last) {
            IterationReport closing;
            closing.depth = result.depth;
            closing.seldepth = out.seldepth;
            closing.score = ranking ? ranking->shown_score(line[0], result.score) : result.score;
            closing.material = wdl_material(state.position);
            closing.elapsed = Clock::now() - out.stats.start;
            closing.nodes = total_nodes;
            closing.hashfull = table.hashfull();
            closing.pv = line;
            if (state.tablebases->max_pieces() > 0) closing.tbhits = control.total_tb_hits();
            closing.multipv = limits.multipv <= 1 ? 0 : static_cast<int>(rank + 1);
            if (limits.show_wdl) closing.wdl = wdl_of(closing.score, closing.material);
            reporter->iteration(closing);
        }
    }

    // A table file that failed when the search first read it is told once.
    if (reporter)
        for (const Error& e : state.tablebases->take_problems())
            reporter->trouble("Error: an endgame table is not used: " + e.one_line());

    if (reporter)
        reporter->note("search done after " + std::to_string(whole_ms(Clock::now() - began)) +
                       " ms: " + std::to_string(total_nodes) + " nodes, depth " +
                       std::to_string(result.depth) + " of " +
                       (chosen_thread ? "thread " + std::to_string(*chosen_thread + 1) : "no thread"));

    // The protocol wants an infinite search's move only after "stop", and a
    // pondering search's only after "stop" or "ponderhit".
    if (limits.infinite) {
        control.wait_for_release(true);
    } else if (control.pondering()) {
        control.wait_for_release(false);
    }

    return SearchOutcome{result, total_nodes, move, ponder};
}

}  // namespace tarvix
