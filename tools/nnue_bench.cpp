// Cost of the network's steps in the search: the fused update of a move's
// hidden sums (vector and plain paths), a whole make-evaluate-unmake of a
// quiet move through the accumulator, the same of a king move across the
// d/e line (a refresh from the cache with king buckets), the output layer,
// and loading. For the build's shape (build a directory per shape).
// Run: build/tools/nnue_bench
//
// The updates walk a realistic spread of features (pieces all over the board)
// so that the weight reads are not all the same few cache lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "chess/move.h"
#include "chess/position/fen.h"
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
        // No kings: a king set down elsewhere would change its bucket.
        u.piece = make_piece(static_cast<Color>(rng() % 2), static_cast<Role>(rng() % 5));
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
            const Color c = static_cast<Color>(side);
            const Square king = side == 0 ? 4 : 60;  // e1, e8
            const int16_t* sub = net.feature_row(nnue::feature_index(c, king, from.piece, from.square));
            const int16_t* add = net.feature_row(nnue::feature_index(c, king, to.piece, to.square));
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
    const Position pos = Fen::parse(START_FEN).value();
    NNUEAccumulator acc(network(), pos);
    const auto updates = random_updates(1024);
    std::size_t i = 0;
    for (auto _ : state) {
        const Update& u = updates[i++ & 1023];
        acc.push();
        acc.remove_piece(u.piece, u.square);
        acc.add_piece(u.piece, static_cast<Square>(u.square ^ 9));
        benchmark::DoNotOptimize(acc.evaluate(pos));
        acc.pop();
    }
}
BENCHMARK(BM_MoveEvaluateUnmove);

// A king move across the d/e line and back, each evaluated: with the mirror
// every one refreshes the king's perspective from the cache.
void BM_KingMoveAcrossEvaluateUnmove(benchmark::State& state) {
    Position pos = Fen::parse("r1bq1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2QK2R w - - 0 9").value();
    NNUEAccumulator acc(network(), pos);
    const Move to_d2 = parse_move("e1d2").value();
    const Move back = parse_move("d2e1").value();
    for (auto _ : state) {
        pos.make_move_with(to_d2, acc);
        benchmark::DoNotOptimize(acc.evaluate(pos));
        pos.make_null_move_with(acc);
        pos.make_move_with(back, acc);
        benchmark::DoNotOptimize(acc.evaluate(pos));
        pos.unmake_move_with(back, acc);
        pos.unmake_null_move_with(acc);
        pos.unmake_move_with(to_d2, acc);
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_KingMoveAcrossEvaluateUnmove);

template <bool Vector>
void BM_OutputLayer(benchmark::State& state) {
    const PerspectiveNet& net = network();
    const Position pos = Fen::parse(START_FEN).value();
    const NNUEAccumulator acc(net, pos);
    const Accumulation& sums = acc.current(pos);
    for (auto _ : state) {
#ifdef TARVIX_NNUE_VECTOR
        if constexpr (Vector)
            benchmark::DoNotOptimize(nnue::vector::output_sum(
                sums.rows[0], sums.rows[1], net.output_weights[0][0], net.output_weights[0][1]));
        else
#endif
            benchmark::DoNotOptimize(nnue::portable::output_sum(
                sums.rows[0], sums.rows[1], net.output_weights[0][0], net.output_weights[0][1]));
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
