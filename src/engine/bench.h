// The benchmark: fifty fixed positions searched to a fixed depth, one after
// the other, on a state of its own with one thread and a 16 MiB table,
// whatever the options say, with the network in use. Its node total depends
// only on the search and the network, so it is the engine's signature.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "chess/error.h"
#include "engine/eval/nnue.h"
#include "engine/search/report.h"

namespace tarvix {

// The fifty positions of the benchmark, searched in this order.
extern const std::string_view BENCH_POSITIONS[50];
constexpr uint8_t BENCH_DEPTH = 12;

struct BenchResult {
    uint64_t nodes = 0;       // all positions together
    uint64_t elapsed_ns = 0;  // the whole run
};

// Searches every position with `network`, calling `starting` with its FEN
// before and reporting the search and its move to `reporter`.
Result<BenchResult, Error> run_bench(SearchReporter& reporter,
                                     const std::function<void(std::string_view fen)>& starting,
                                     std::shared_ptr<const PerspectiveNet> network);

}  // namespace tarvix
