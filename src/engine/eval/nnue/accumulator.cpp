// The network's hidden sums as they follow make and unmake, and the forward
// pass that turns them into a score. Everything here is float32 in a fixed
// order of operations, so a score is the same on every build and thread.
#include <cmath>
#include <cstring>

#include "engine/eval/nnue.h"
#include "engine/eval/nnue/update.h"

namespace tarvix {

namespace {

// The rectifier; a NaN counts as 0. No upper clip.
inline float relu(float x) { return x > 0.0f ? x : 0.0f; }

}  // namespace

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

// The order of operations is fixed (interleaved side to move / other side, one
// rounding per product and per sum, no fused multiply-add) so that every build
// gives the same score to the bit.
float PerspectiveNet::forward(const NNUEAccumulator& acc, Color side_to_move) const {
    const float* own = acc.accumulation[side_to_move];
    const float* other = acc.accumulation[~side_to_move];
    float result = output_bias;
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        result = result + output_weights[i][0] * relu(own[i]);
        result = result + output_weights[i][1] * relu(other[i]);
    }
    return result;
}

int16_t scale_output(float output) {
    const float x = output * NNUE_SCALE;
    if (std::isnan(x)) return 0;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(x));  // truncates toward zero
}

int16_t NNUEAccumulator::evaluate(Color side_to_move) const {
    return scale_output(net->forward(*this, side_to_move));
}

}  // namespace tarvix
