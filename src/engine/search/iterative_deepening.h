// Iterative deepening: one worker's sequence of ever deeper root searches,
// each with an aspiration window around the score of the one before, the
// lines of MultiPV, the held-back strength's first whole iteration, and the
// rules between iterations that end the search (depth, mate, the clock). Each
// finished iteration is reported.
#pragma once

#include <cstdint>
#include <optional>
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

// A line of a MultiPV iteration: its score and its moves.
struct RootLine {
    int32_t score;
    std::vector<Move> pv;
};

struct WorkerOutput {
    SearchResult result;
    Stats stats;
    std::vector<Move> pv;         // of the last completed iteration
    std::vector<RootLine> lines;  // of the last completed iteration, best first, when it searched several
    int32_t seldepth = 0;         // of the last completed iteration
    // The worker reported a bound or a root move after the lines of its last
    // completed iteration: those are no longer the last lines out.
    bool reported_since_lines = false;
};

// The endgame tables a search uses: the tables (null for none) with their
// settings, and the root's moves ranked by them when they know the root. A
// ranked root searches only its best moves, and each MultiPV line the best
// of those left; its lines show the tables' results unless they mate.
struct TablebaseUse {
    const Tablebases* tables = nullptr;
    TablebaseSettings settings;
    std::optional<RootRanking> root;
};

// The body of one worker thread: iterative deepening with aspiration windows,
// and a report of each completed iteration (with the nodes of all workers) to
// `reporter` when there is one: the search gives one worker a reporter. The
// budget comes from the clock in `limits`; the controls say when that clock
// starts counting. A held-back search (`limits.held_back`) searches a few
// lines on the nodes of its strength and reports as many as MultiPV asks.
// With `tablebases` the search probes the tables it holds.
WorkerOutput run_worker(const Limits& limits, const TimeBudget& budget, uint64_t thread_index,
                        Position position, TranspositionTable& table, History& history,
                        const PerspectiveNet& network, SearchControl& control, SearchReporter* reporter,
                        const TablebaseUse* tablebases = nullptr);

}  // namespace tarvix
