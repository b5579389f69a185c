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

#include "engine/search/held_back.h"
#include "engine/search/movepicker.h"
#include "engine/search/root.h"
#include "engine/search/threads.h"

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

// What the workers of a search left: each one's output and how it ended,
// of the `started` that could be started.
struct Workers {
    std::vector<WorkerOutput> outputs;
    std::vector<WorkerEnd> ends;
    std::size_t started = 0;
};

// Runs `count` workers over the root, each on a thread of its own, and
// waits for them all, enforcing the hard time limit meanwhile. A worker that
// cannot be started is reported as a trouble, and the others search.
Workers run_workers(const SearchInputs& inputs, const SearchRoot& root, std::size_t count,
                    SearchReporter* reporter) {
    Workers workers{std::vector<WorkerOutput>(count), std::vector<WorkerEnd>(count, WorkerEnd::Searched)};
    std::vector<std::unique_ptr<StackThread>> threads;
    threads.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            History& history = inputs.histories.of(i);
            auto thread = std::make_unique<StackThread>(
                [&, i, position = inputs.position]() mutable {
                    try {
                        // Worker 0 reports its iterations.
                        workers.outputs[i] = search_worker(root, i, std::move(position), history,
                                                           inputs.network, i == 0 ? reporter : nullptr);
                    } catch (const std::bad_alloc&) {
                        workers.ends[i] = WorkerEnd::NoMemory;
                    } catch (...) {
                        workers.ends[i] = WorkerEnd::Failed;
                    }
                    root.control().worker_finished();
                },
                SEARCH_STACK_SIZE);
            threads.push_back(std::move(thread));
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
    workers.started = threads.size();
    root.control().wait_for_workers(workers.started, root.budget().hard_limit);
    for (auto& t : threads) t->join();
    return workers;
}

// The workers that searched, by index: a worker that failed is an error, one
// that ran out of memory is told and left out.
std::vector<std::size_t> searched_workers(const Workers& workers, SearchReporter* reporter) {
    std::vector<std::size_t> searched;
    for (std::size_t i = 0; i < workers.started; ++i) {
        if (workers.ends[i] == WorkerEnd::Failed) throw std::runtime_error("a search thread failed");
        if (workers.ends[i] == WorkerEnd::NoMemory) {
            if (reporter)
                reporter->trouble("Error: search thread " + std::to_string(i + 1) + " ran out of memory");
            continue;
        }
        searched.push_back(i);
    }
    return searched;
}

// What a worker's output makes the search play: its result and line, or
// for a held-back search one of its lines, drawn by their scores (at a
// ranked root one of those that keep the result, which come first).
struct Played {
    SearchResult result;
    std::vector<Move> line;
    std::size_t rank = 0;  // of `line` among the worker's lines, best first
};

Played played_line(const WorkerOutput& out, const SearchRoot& root) {
    Played played{out.result, out.pv};
    const std::optional<HeldBack>& held_back = root.limits().held_back;
    if (!held_back || out.lines.empty()) return played;
    const RootRanking* ranking = root.ranking();
    std::vector<int32_t> scores;
    for (const RootLine& l : out.lines) {
        if (ranking && !ranking->keeps_result(l.pv[0])) break;
        scores.push_back(l.score);
    }
    played.rank = choose_line(scores, held_back->spread, held_back->seed);
    const RootLine& drawn = out.lines[played.rank];
    played.result.best_move = drawn.pv.empty() ? NO_MOVE : drawn.pv[0];
    played.result.score = drawn.score;
    played.line = drawn.pv;
    return played;
}

// A GUI shows the last line it read before "bestmove": that must be a
// finished iteration's whole line, starting with the move played, with its
// exact score. Worker 0 printed its finished iterations, the first lines
// shown of each, and a search stopped inside an iteration plays the one
// before, already out: then nothing new is printed, unless a bound or a root
// move came out after it, or the stopped iteration's better move is played
// (shown with the finished iteration's depth and score, which it beat).
// Another worker's result, or a held-back search's line that was not shown,
// follows whole, with its rank. A search stopped before any iteration has
// finished has no line to show.
void report_closing_line(const Workers& workers, std::size_t chosen, const Played& played,
                         const SearchRoot& root, SearchReporter& reporter) {
    const SearchResult& result = played.result;
    if (result.depth == 0 || played.line.empty()) return;
    const std::size_t shown = std::max<uint32_t>(root.limits().multipv, 1);
    const WorkerOutput& printed = workers.outputs[0];
    const bool printed_last = !printed.reported_since_lines &&
                              ((chosen == 0 && played.rank < shown) ||
                               (workers.ends[0] == WorkerEnd::Searched && played.rank == 0 &&
                                printed.result.depth == result.depth &&
                                printed.result.score == result.score && printed.pv == played.line));
    if (printed_last) return;
    const WorkerOutput& out = workers.outputs[chosen];
    reporter.iteration(root.report(ReportedLine{result.depth, out.seldepth, result.score, Bound::Exact,
                                                played.line, root.shown_rank(played.rank), out.stats.start}));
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
    const std::optional<TableEntry> entry = table.probe(position.hash, 0);
    MovePicker picker(position, entry ? entry->move : NO_MOVE, OrderingContext::none());
    for (Move m = picker.next(position); !m.is_none(); m = picker.next(position))
        if (allowed_move(allowed, m)) return m;
    return NO_MOVE;
}

SearchOutcome run_search(const SearchInputs& inputs, const Limits& limits, SearchControl& control,
                         SearchReporter* reporter) {
    // A held-back search is one worker's: more would play stronger, and
    // differently from one run to the next.
    const std::size_t count = limits.held_back ? 1 : std::max<uint64_t>(inputs.thread_count, 1);
    control.begin(count);
    // The entries of earlier searches become the first to be replaced.
    inputs.table.new_search();
    const Clock::time_point began = Clock::now();
    const SearchRoot root(inputs.position, limits, inputs.move_overhead_ms, inputs.table, control,
                          &inputs.tablebases, inputs.tablebase_settings);
    if (reporter)
        reporter->note("search: " + std::to_string(count) + (count == 1 ? " thread" : " threads") +
                       ", soft limit " + limit_text(root.budget().soft_limit) + ", hard limit " +
                       limit_text(root.budget().hard_limit));

    const Workers workers = run_workers(inputs, root, count, reporter);
    const std::vector<std::size_t> searched = searched_workers(workers, reporter);
    const uint64_t total_nodes = control.total_nodes();

    SearchResult result;
    Move move = NO_MOVE;
    Move ponder = NO_MOVE;
    std::optional<std::size_t> chosen_thread;
    if (searched.empty()) {
        move = playable_move(inputs.position, inputs.table, NO_MOVE, root.playable_moves());
    } else {
        std::vector<SearchResult> results;
        for (const std::size_t i : searched) results.push_back(workers.outputs[i].result);
        const std::size_t chosen = searched[choose_result(results)];
        chosen_thread = chosen;
        const Played played = played_line(workers.outputs[chosen], root);
        result = played.result;
        move = playable_move(inputs.position, inputs.table, result.best_move, root.playable_moves());
        ponder = expected_reply(inputs.position, move, played.line);
        if (reporter) report_closing_line(workers, chosen, played, root, *reporter);
    }

    // A table file that failed when the search first read it is told once.
    if (reporter)
        for (const Error& e : inputs.tablebases.take_problems())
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
