// The commands that search: "go" (on a thread of its own) and "bench" (on a
// manager of its own). The front end parses their arguments and calls these.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "chess/error.h"
#include "engine/limits.h"
#include "engine/search_control.h"
#include "engine/search_manager.h"
#include "engine/threads.h"
#include "engine/utils.h"

namespace tarvix {

// Starts the search of a "go" on a thread of its own, which owns the manager
// (`guard`) until the search is over, lets it go, and only then prints the
// "bestmove" line (with its ponder move when `with_ponder`). `control` must
// be armed for this search. The thread is returned for the caller to join:
// "stop" waits for it. When the system refuses the thread, the search is
// answered at once with the first ordered move and the failure is returned.
Result<std::unique_ptr<StackThread>, Error> start_search(TryMutex<SearchManager>::Guard guard, Limits limits,
                                                         std::shared_ptr<SearchControl> control, bool with_ponder);

// The fifty positions of the benchmark, searched in this order.
extern const std::string_view BENCH_POSITIONS[50];

// Searches every benchmark position to depth 7 on a fresh manager with one
// thread and a 16 MiB table, printing the search output, the speed line and
// a last line "N nodes R nps" with the total and the speed as integers.
// Returns the node total.
Result<uint64_t, Error> run_bench();

}  // namespace tarvix
