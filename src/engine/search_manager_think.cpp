/*
 * Runs a whole search as one blocking call: the workers are started, joined, and their outputs
 * reduced to one result, one move and one closing line. choose_result picks the worker, and
 * playable_move then checks its move against the root position. The workers share the table, the
 * network and the stop flag, but each has its own copy of the position and its own output slot,
 * read only after the joins.
 */
#include "engine/search_manager_think.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/movepicker.h"
#include "engine/threads.h"
#include "engine/utils.h"

namespace tarvix {

std::size_t choose_result(std::span<const SearchResult> results) {
    // A worker that completed no iteration has no score worth comparing.
    bool any_completed = false;
    for (const SearchResult& r : results) any_completed |= r.depth > 0;
    std::size_t chosen = results.size();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (any_completed && results[i].depth == 0) continue;
        // `chosen` equal to the size means none picked yet. Depths 5, 0, 6 with scores 20, 90, 20
        // give index 2: the 90 is skipped and the later 20 wins the tie.
        if (chosen == results.size() || results[i].score >= results[chosen].score) chosen = i;
    }
    return chosen;
}

Move playable_move(const Position& position, const Table& table, Move chosen) {
    static const HistoryTable no_history = {};
    if (!chosen.is_none() && generator_holds(MoveGen(position), chosen)) return chosen;
    const std::optional<ProbeResult> entry = table.probe(position.hash);
    MovePicker picker(position, entry ? entry->best_move : NO_MOVE, NO_MOVE, NO_MOVE);
    return picker.next(position, no_history);
}

ThinkOutput think_with_stop(SearchManager& manager, const Limits& limits,
                            const std::shared_ptr<std::atomic<bool>>& stop) {
    const std::size_t count = manager.thread_count;
    // An empty result list would make choose_result return 0, an index to nothing.
    if (count == 0) throw std::runtime_error("should have at least one result");

    std::vector<WorkerOutput> outputs(count);
    // Chars rather than bools: vector<bool> packs its elements into shared words, and workers
    // setting neighbouring ones would race.
    std::vector<char> panicked(count, 0);
    std::vector<std::unique_ptr<StackThread>> workers;
    workers.reserve(count);
    Table& table = *manager.table;
    const PerspectiveNet& network = *manager.network;
    std::atomic<bool>& flag = *stop;
    for (std::size_t i = 0; i < count; ++i) {
        // `i` is captured by value because the loop goes on changing it; the locals captured by
        // reference must outlive the threads, hence the joins below.
        workers.push_back(std::make_unique<StackThread>(
            [&, i, position = manager.position]() mutable {
                try {
                    outputs[i] = run_worker(limits, i, std::move(position), table, network, flag);
                } catch (...) {
                    panicked[i] = 1;
                }
            },
            SEARCH_STACK_SIZE));
    }
    for (auto& w : workers) w->join();
    for (char p : panicked)
        if (p) throw std::runtime_error("Thread panicked");

    std::vector<SearchResult> results;
    results.reserve(count);
    uint64_t total_nodes = 0;
    for (const WorkerOutput& o : outputs) {
        results.push_back(o.result);
        total_nodes += o.stats->nodes;
    }
    const std::size_t chosen = choose_result(results);
    const SearchResult& result = results[chosen];
    const Move move = playable_move(manager.position, table, result.best_move);

    if (result.interrupted) {
        const Stats& stats = *outputs[chosen].stats;
        print_line(info_line(result.depth, result.score, Clock::now() - stats.start, stats.nodes,
                             table.hashfull(), move.is_none() ? std::string() : move_name(move)));
    }

    // The protocol wants an infinite search's move only after "stop".
    if (limits.infinite && !limits.depth && !limits.nodes) {
        // Another thread has to raise the flag; a bare atomic is polled here, once a millisecond.
        while (!stop->load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    return ThinkOutput{result, total_nodes, move,
                       "bestmove " + (move.is_none() ? std::string("0000") : move_name(move))};
}

}  // namespace tarvix
