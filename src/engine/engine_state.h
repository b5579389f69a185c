// The engine's lasting state: what lasts from one search to the next (the
// current position, the transposition table, each worker's histories, the
// thread count, the move overhead, the network and the endgame tables). The engine object keeps
// one behind its try-lock (try_mutex.h) for the whole run; a search holds
// that lock while it runs, so nothing here changes under the workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "chess/position.h"
#include "engine/eval/nnue.h"
#include "engine/search/history.h"
#include "engine/search/time_manager.h"
#include "engine/search/tt.h"
#include "engine/tablebase/settings.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

// What a new state starts with, and the options' defaults.
constexpr uint64_t DEFAULT_TABLE_MB = 16;
constexpr uint64_t DEFAULT_THREAD_COUNT = 1;

struct SearchInputs;  // search/run_search.h

struct EngineState {
    Position position;
    std::unique_ptr<TranspositionTable> table;
    uint64_t thread_count = DEFAULT_THREAD_COUNT;
    uint32_t move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;  // what each move costs outside the search
    // The network in use; shared with the states of bench and genfens, which
    // search with it too.
    std::shared_ptr<const PerspectiveNet> network;
    // Each worker's histories, kept from one search of the game to the next.
    WorkerHistories histories;
    // The tables SyzygyPath names (none while it is empty) and how they are
    // used. Never null.
    std::unique_ptr<Tablebases> tablebases;
    TablebaseSettings tablebase_settings;

    // An empty table of DEFAULT_TABLE_MB, DEFAULT_THREAD_COUNT threads,
    // `network` and no endgame tables.
    static std::unique_ptr<EngineState> create(Position pos, std::shared_ptr<const PerspectiveNet> network);
    // The same with the built-in network (a program that cannot load it stops).
    static std::unique_ptr<EngineState> create(Position pos);

    // Replaces the table by a new empty one of mb MiB, its memory committed
    // before this returns (the old table's given back first). If the address
    // space cannot be had the old table stays installed and false is returned.
    bool set_tt_size_mb(uint64_t mb);
    // Empties the table in place, on table_threads() threads.
    void clear_table();

    // What a search of the position runs on: all of the above, lent to it
    // while it holds the state.
    SearchInputs search_inputs();
    // A new game: the table and every worker's histories emptied.
    void clear_memory();

private:
    // The threads that zero table `t`: the search's own, and at least one per
    // 256 MiB, at most the machine's cores.
    unsigned table_threads(const TranspositionTable& t) const;
};

}  // namespace tarvix
