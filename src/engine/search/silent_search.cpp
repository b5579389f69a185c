/*
 * Runs a single worker, index 0, to its end on the caller's stack, under a control built for this
 * call, so no stop state carries over between searches.
 */
#include "engine/search/silent_search.h"

#include "engine/search/control.h"
#include "engine/search/limits.h"

namespace tarvix {

WorkerOutput silent_search(const Position& pos, uint64_t nodes, TranspositionTable& table, History& history,
                           const PerspectiveNet& network) {
    SearchControl control;
    Limits limits;
    limits.nodes = nodes;
    const SearchRoot root(pos, limits, DEFAULT_MOVE_OVERHEAD_MS, table, control);
    return search_worker(root, 0, pos, history, network, nullptr);
}

}  // namespace tarvix
