// Running one search on what the engine's state lends it: the worker
// threads over one root (root.h), the choice of their result and the closing
// lines. The caller holds the state's lock for the whole call and prints the
// "bestmove" line only after it has let the state go, so that a GUI
// answering "bestmove" at once with "position" and "go" always finds the
// state free.
#pragma once

#include <cstdint>
#include <span>

#include "chess/position.h"
#include "engine/eval/nnue.h"
#include "engine/search/control.h"
#include "engine/search/history.h"
#include "engine/search/limits.h"
#include "engine/search/report.h"
#include "engine/search/root.h"
#include "engine/search/time_manager.h"
#include "engine/search/tt.h"
#include "engine/tablebase/settings.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

// What a search runs on, lent by its owner (the engine's lasting state) for
// the length of the search: the root, the table, the network, the workers'
// histories, how many workers, what a move costs outside the search, and
// the endgame tables with their settings.
struct SearchInputs {
    const Position& position;
    TranspositionTable& table;
    const PerspectiveNet& network;
    WorkerHistories& histories;
    uint64_t thread_count = 1;
    uint32_t move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;
    const Tablebases& tablebases;
    TablebaseSettings tablebase_settings;
};

struct SearchOutcome {
    SearchResult result;   // the chosen worker's
    uint64_t total_nodes;  // all workers together
    Move best_move;        // the move to play; NO_MOVE when the root has no legal move
    Move ponder_move;      // the reply the line expects; NO_MOVE when it has none
};

// Runs one search on `thread_count` worker threads over the inputs' position
// until the limits or the stop flag end them. Worker 0 reports its iterations
// (with the nodes of all workers) to `reporter`, if any; the last line before
// the move is always the exact line of the result played, which follows,
// whole, when it is not the last one out. The thread that runs this enforces
// the hard time limit itself, with a deadline, so that many threads on few
// cores still end on time. A worker that cannot be started is reported to
// `reporter` as a trouble and the others search; with none the first ordered
// move is played. The controls are not armed here: the "go" command arms them when
// it starts a search, so a "stop" sent right after it is never lost. An
// infinite search that ends by itself (a depth, nodes or mate limit beside
// "infinite") waits for "stop"; a pondering one waits for "stop" or
// "ponderhit".
SearchOutcome run_search(const SearchInputs& inputs, const Limits& limits, SearchControl& control,
                         SearchReporter* reporter);

// The index of the result to play: the highest score, the later worker on
// equal scores, among the workers that completed an iteration whenever one did.
std::size_t choose_result(std::span<const SearchResult> results);

// The move to play from `position`: `chosen` when it is legal there (and one
// of `allowed`, when that is not empty), else the first such move of the
// root's move ordering; NO_MOVE when there is none.
Move playable_move(const Position& position, const TranspositionTable& table, Move chosen,
                   std::span<const Move> allowed = {});

}  // namespace tarvix
