// Total search speed of every worker together: searches a position for a fixed
// time with 1, 2, 4, ... threads and the maximum itself (say, the core count),
// and prints the nodes per second of each run.
//
//   search_speed [milliseconds] [max threads] [fen]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chess/position/fen.h"
#include "engine/engine_state.h"
#include "engine/init.h"
#include "engine/search/run_search.h"
#include "engine/search/search.h"

using namespace tarvix;

int main(int argc, char** argv) {
    const int ms = argc > 1 ? std::atoi(argv[1]) : 5000;
    const uint64_t max_threads = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4;
    const std::string fen = argc > 3 ? argv[3] : START_FEN;
    init();

    std::vector<uint64_t> counts;
    for (uint64_t t = 1; t <= max_threads; t *= 2) counts.push_back(t);
    if (counts.empty() || counts.back() != max_threads) counts.push_back(max_threads);
    for (const uint64_t threads : counts) {
        auto position = Fen::parse(fen);
        if (!position.ok()) {
            std::fprintf(stderr, "bad FEN\n");
            return 1;
        }
        auto state = EngineState::create(std::move(position.value()));
        state->thread_count = threads;
        Limits limits;
        limits.movetime = ms;
        SearchControl control;
        const auto start = std::chrono::steady_clock::now();
        const SearchOutcome out = run_search(state->search_inputs(), limits, control, nullptr);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("threads %3llu  nodes %12llu  time %.3fs  nps %10.0f  depth %d\n",
                    static_cast<unsigned long long>(threads),
                    static_cast<unsigned long long>(out.total_nodes), seconds, out.total_nodes / seconds,
                    out.result.depth);
    }
}
