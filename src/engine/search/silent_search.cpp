#include "engine/search/silent_search.h"

#include "engine/search/control.h"
#include "engine/search/limits.h"
#include "engine/search/time_manager.h"

namespace tarvix {

WorkerOutput silent_search(const Position& pos, uint64_t nodes, TranspositionTable& table, History& history,
                           const PerspectiveNet& network) {
    SearchControl control;
    Limits limits;
    limits.nodes = nodes;
    return run_worker(limits, TimeBudget{}, 0, pos, table, history, network, control, nullptr);
}

}  // namespace tarvix
