// Running one search on the search manager: the worker threads, the choice
// of their result and the closing lines. The caller holds the manager's lock
// for the whole call and prints the returned "bestmove" line only after it
// has let the manager go, so that a GUI answering "bestmove" at once with
// "position" and "go" always finds the manager free.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/limits.h"
#include "engine/search.h"
#include "engine/search_manager.h"

namespace tarvix {

struct ThinkOutput {
    SearchResult result;        // the chosen worker's
    uint64_t total_nodes;       // all workers together
    Move best_move;             // what "bestmove" plays; NO_MOVE when the root has no legal move
    std::string bestmove_line;  // "bestmove e2e4", or "bestmove 0000" without a legal move
};

// Runs `thread_count` workers on the manager's position until the limits or
// the stop flag end them, prints the "info" lines (worker 0) and the closing
// "info" line of an interrupted result. The stop flag is not cleared here:
// the "go" command clears it when it starts a search, so a "stop" sent right
// after "go" is never lost. A search with "infinite" and neither a depth nor
// a node limit that ends by itself waits for the stop flag before returning.
ThinkOutput think_with_stop(SearchManager& manager, const Limits& limits,
                            const std::shared_ptr<std::atomic<bool>>& stop);

// The index of the result to play: the highest score, the later worker on
// equal scores, among the workers that completed an iteration whenever one did.
std::size_t choose_result(std::span<const SearchResult> results);

// The move to play from `position`: `chosen` when it is legal there, else the
// first move of the root's move ordering; NO_MOVE when there is no legal move.
Move playable_move(const Position& position, const Table& table, Move chosen);

}  // namespace tarvix
