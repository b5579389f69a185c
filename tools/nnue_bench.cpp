// Cost of the network's steps in the search: the fused update of a move's
// hidden sums (vector and plain paths), a whole make-evaluate-unmake of a
// quiet move through the accumulator, the output layer, and loading.
// Run: build/tools/nnue_bench
//
// The updates walk a realistic spread of features (pieces all over the board)
// so that the weight reads are not all the same few cache lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/eval/nnue.h"
#include "engine/eval/nnue/forward.h"
#include "engine/eval/nnue/update.h"

namespace {

using namespace tarvix;

struct Update {
    Piece piece;
    Square square;
};

std::vector<Update> random_updates(std::size_t n) {
    std::mt19937 rng(12345);
    std::vector<Update> out(n);
    for (auto& u : out) {
        u.piece = make_piece(static_cast<Color>(rng() % 2), static_cast<Role>(rng() % 6));
        u.square = static_cast<Square>(rng() % 64);
    }
    return out;
}

const PerspectiveNet& network() {
    static const std::unique_ptr<PerspectiveNet> net = [] {
        auto r = PerspectiveNet::load();
        return std::move(r.value());
    }();
    return *net;
}

// A quiet move's update of both perspectives: the parent's sums minus one
// row plus another, into the child's sums.
template <bool Vector>
void BM_QuietMoveUpdate(benchmark::State& state) {
    alignas(64) int16_t parent[2][NNUE_HIDDEN] = {};
    alignas(64) int16_t child[2][NNUE_HIDDEN] = {};
    const auto updates = random_updates(1024);
    const PerspectiveNet& net = network();
    std::size_t i = 0;
    for (auto _ : state) {
        const Update& from = updates[i++ & 1023];
        const Update& to = updates[i & 1023];
        for (int side = 0; side < 2; ++side) {
            const int16_t* sub = net.feature_row(side == 0 ? feature_index_white(from.piece, from.square)
                                                           : feature_index_black(from.piece, from.square));
            const int16_t* add = net.feature_row(side == 0 ? feature_index_white(to.piece, to.square)
                                                           : feature_index_black(to.piece, to.square));
#ifdef TARVIX_NNUE_VECTOR
            if constexpr (Vector)
                nnue::vector::apply_changes<1, 1>(child[side], parent[side], &sub, &add);
            else
#endif
                nnue::portable::apply_changes<1, 1>(child[side], parent[side], &sub, &add);
        }
        benchmark::DoNotOptimize(child);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuietMoveUpdate<false>)->Name("BM_QuietMoveUpdatePortable");
#ifdef TARVIX_NNUE_VECTOR
BENCHMARK(BM_QuietMoveUpdate<true>)->Name("BM_QuietMoveUpdateVector");
#endif

// Push, a quiet move's changes, the evaluation that works them out, pop.
void BM_MoveEvaluateUnmove(benchmark::State& state) {
    NNUEAccumulator acc(network(), Position{});
    const auto updates = random_updates(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        const Update& u = updates[i++ & 1023];
        acc.push();
        acc.remove_piece(u.piece, u.square);
        acc.add_piece(u.piece, static_cast<Square>(u.square ^ 9));
        benchmark::DoNotOptimize(acc.evaluate(White));
        acc.pop();
    }
}
BENCHMARK(BM_MoveEvaluateUnmove);

template <bool Vector>
void BM_OutputLayer(benchmark::State& state) {
    const PerspectiveNet& net = network();
    const NNUEAccumulator acc(net, Position{});
    const Accumulation& sums = acc.current();
    for (auto _ : state) {
#ifdef TARVIX_NNUE_VECTOR
        if constexpr (Vector)
            benchmark::DoNotOptimize(nnue::vector::output_sum(sums.rows[0], sums.rows[1],
                                                              net.output_weights[0], net.output_weights[1]));
        else
#endif
            benchmark::DoNotOptimize(nnue::portable::output_sum(
                sums.rows[0], sums.rows[1], net.output_weights[0], net.output_weights[1]));
    }
}
BENCHMARK(BM_OutputLayer<false>)->Name("BM_OutputLayerPortable");
#ifdef TARVIX_NNUE_VECTOR
BENCHMARK(BM_OutputLayer<true>)->Name("BM_OutputLayerVector");
#endif

// Start-up cost of the network: checking and reading the built-in file.
void BM_LoadBuiltInNetwork(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PerspectiveNet::load());
}
BENCHMARK(BM_LoadBuiltInNetwork)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
