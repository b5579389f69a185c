// Cost of the accumulator's feature updates, the work of every make in the
// search. Run: build/tools/nnue_bench
//
// The updates walk a realistic spread of features (pieces all over the board)
// so that the weight reads are not all the same few cache lines. The
// "FeatureMajor" variant works on a separate copy of the weights in the
// network's own layout, as a check that the accumulator path costs no more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/eval/nnue.h"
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

// One add_piece and one remove_piece of the same piece, as a pair: the sums
// come back to where they were (up to rounding), so nothing drifts.
void BM_AddRemovePiece(benchmark::State& state) {
    NNUEAccumulator acc(network(), Position{});
    const auto updates = random_updates(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        const Update& u = updates[i++ & 1023];
        acc.add_piece(u.piece, u.square);
        acc.remove_piece(u.piece, u.square);
        benchmark::DoNotOptimize(acc.accumulation);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_AddRemovePiece);

template <bool Vector>
void BM_UpdateRow(benchmark::State& state) {
    alignas(64) float rows[2][NNUE_HIDDEN] = {};
    const auto updates = random_updates(1024);
    const PerspectiveNet& net = network();
    std::size_t i = 0;
    for (auto _ : state) {
        const Update& u = updates[i++ & 1023];
        const int wf = feature_index_white(u.piece, u.square);
        const int bf = feature_index_black(u.piece, u.square);
        if constexpr (Vector) {
            nnue::update_row_vector<nnue::Op::Add>(rows[0], net, wf);
            nnue::update_row_vector<nnue::Op::Add>(rows[1], net, bf);
        } else {
            nnue::update_row_scalar<nnue::Op::Add>(rows[0], net, wf);
            nnue::update_row_scalar<nnue::Op::Add>(rows[1], net, bf);
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateRow<false>)->Name("BM_UpdateRowScalar");
BENCHMARK(BM_UpdateRow<true>)->Name("BM_UpdateRowVector");

// The same update with the weights feature-major ([768][64]): one feature's
// 64 weights are contiguous, four cache lines instead of 64.
void BM_UpdateRowFeatureMajor(benchmark::State& state) {
    const PerspectiveNet& net = network();
    std::vector<float> transposed(std::size_t{NNUE_INPUTS} * NNUE_HIDDEN);
    for (int f = 0; f < NNUE_INPUTS; ++f)
        for (int j = 0; j < NNUE_HIDDEN; ++j)
            transposed[std::size_t(f) * NNUE_HIDDEN + j] = net.feature_weight(j, f);
    alignas(64) float rows[2][NNUE_HIDDEN] = {};
    const auto updates = random_updates(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        const Update& u = updates[i++ & 1023];
        const float* w0 = &transposed[std::size_t(feature_index_white(u.piece, u.square)) * NNUE_HIDDEN];
        const float* w1 = &transposed[std::size_t(feature_index_black(u.piece, u.square)) * NNUE_HIDDEN];
        for (int j = 0; j < NNUE_HIDDEN; ++j) rows[0][j] += w0[j];
        for (int j = 0; j < NNUE_HIDDEN; ++j) rows[1][j] += w1[j];
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateRowFeatureMajor);

void BM_PushPop(benchmark::State& state) {
    NNUEAccumulator acc(network(), Position{});
    for (auto _ : state) {
        acc.push();
        acc.pop();
        benchmark::DoNotOptimize(acc.accumulation);
    }
}
BENCHMARK(BM_PushPop);

void BM_Evaluate(benchmark::State& state) {
    NNUEAccumulator acc(network(), Position{});
    for (auto _ : state) benchmark::DoNotOptimize(acc.evaluate(White));
}
BENCHMARK(BM_Evaluate);

// Start-up cost of the network: reading and reordering the built-in file.
void BM_LoadBuiltInNetwork(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PerspectiveNet::load());
}
BENCHMARK(BM_LoadBuiltInNetwork)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
