// The network's hidden sums as they follow make and unmake, and the forward
// pass (nnue/format.h) that turns them into a score. Everything here is
// float32 in a fixed order of operations, so a score is the same on every
// build and thread.
#include <cstring>

#include "engine/eval/nnue.h"
#include "engine/eval/nnue/update.h"

namespace tarvix {

NNUEAccumulator::NNUEAccumulator(const PerspectiveNet& network, const Position& pos) : net(&network) {
    // Room for any realistic search line, so that the search never reallocates
    // in its first moves; deeper lines still grow the list.
    stack.reserve(128);
    reset(pos);
}

void NNUEAccumulator::reset(const Position& pos) {
    for (int p = 0; p < 2; ++p) std::memcpy(accumulation[p], net->feature_bias, sizeof accumulation[p]);
    for (Square s = 0; s < 64; ++s) {
        const Piece piece = pos.mailbox[s];
        if (piece.is_none()) continue;
        nnue::update_row<nnue::Op::Add>(accumulation[0], *net, feature_index_white(piece, s));
        nnue::update_row<nnue::Op::Add>(accumulation[1], *net, feature_index_black(piece, s));
    }
}

void NNUEAccumulator::push() {
    Accumulation& saved = stack.emplace_back();
    std::memcpy(saved.data(), accumulation, sizeof accumulation);
}

void NNUEAccumulator::pop() {
    if (stack.empty()) fatal("Stack underflow on unmake move");
    std::memcpy(accumulation, stack.back().data(), sizeof accumulation);
    stack.pop_back();
}

void NNUEAccumulator::add_piece(Piece p, Square s) {
    nnue::update_row<nnue::Op::Add>(accumulation[0], *net, feature_index_white(p, s));
    nnue::update_row<nnue::Op::Add>(accumulation[1], *net, feature_index_black(p, s));
}

void NNUEAccumulator::remove_piece(Piece p, Square s) {
    nnue::update_row<nnue::Op::Sub>(accumulation[0], *net, feature_index_white(p, s));
    nnue::update_row<nnue::Op::Sub>(accumulation[1], *net, feature_index_black(p, s));
}

float PerspectiveNet::forward(const NNUEAccumulator& acc, Color side_to_move) const {
    return nnue::forward(
        acc.accumulation[side_to_move], acc.accumulation[~side_to_move],
        [this](int unit, int side) { return output_weights[unit][side]; }, output_bias);
}

int16_t NNUEAccumulator::evaluate(Color side_to_move) const {
    return scale_output(net->forward(*this, side_to_move));
}

}  // namespace tarvix
