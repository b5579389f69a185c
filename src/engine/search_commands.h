// The commands that search: "go" (on a thread of its own) and "bench" (on a
// manager of its own). The front end parses their arguments and calls these.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "chess/error.h"
#include "engine/limits.h"
#include "engine/uci.h"

namespace tarvix {

// Starts a search thread and returns once that thread has either taken the
// manager (and cleared the stop flag: the search now really starts) or found
// it busy (and reported so on standard error, leaving the flag alone). A
// "stop" read after this call returns therefore always reaches the search.
void start_search_thread(const SharedManager& manager, const Limits& limits,
                         const std::shared_ptr<std::atomic<bool>>& stop);

// The fifty positions of the benchmark, searched in this order.
extern const std::string_view BENCH_POSITIONS[50];

// Searches every benchmark position to depth 7 on a fresh manager with one
// thread and a 16 MiB table, printing the search output, the speed line and
// a last line "N nodes R nps" with the total and the speed as integers.
// Returns the node total.
Result<uint64_t, Error> run_bench();

}  // namespace tarvix
