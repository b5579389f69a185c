// A search nobody hears of: one worker on the calling thread, with no
// reporter, no clock and no stop but its node limit. genfens's balance check
// and the training-data generator's labeller.
#pragma once

#include <cstdint>

#include "chess/position.h"
#include "engine/eval/nnue.h"
#include "engine/search/history.h"
#include "engine/search/root.h"
#include "engine/search/tt.h"

namespace tarvix {

// Searches `pos` for `nodes` nodes (a few more when the first iteration
// needs them) with the caller's table and histories, fresh or kept as the
// caller wants. The calling thread's stack must hold a search
// (SEARCH_STACK_SIZE, threads.h). Throws std::bad_alloc when the worker
// cannot be had.
WorkerOutput silent_search(const Position& pos, uint64_t nodes, TranspositionTable& table, History& history,
                           const PerspectiveNet& network);

}  // namespace tarvix
