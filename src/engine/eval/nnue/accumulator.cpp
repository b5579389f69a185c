// The network's hidden sums as they follow make and unmake, and the output
// layer that turns them into a score. Everything is integer (nnue/format.h),
// so a score is the same on every build, vector or not, and on every thread.
#include <cstring>

#include "engine/eval/nnue.h"
#include "engine/eval/nnue/forward.h"
#include "engine/eval/nnue/update.h"

namespace tarvix {

namespace {

// Room for any realistic search line, so that the search never reallocates
// in its first moves; deeper lines still grow the stack.
constexpr std::size_t INITIAL_PLIES = 128;

}  // namespace

NNUEAccumulator::NNUEAccumulator(const PerspectiveNet& network, const Position& pos) : net_(&network) {
    plies_.resize(INITIAL_PLIES);
    reset(pos);
}

void NNUEAccumulator::reserve(std::size_t plies) {
    if (plies_.size() < top_ + 1 + plies) plies_.resize(top_ + 1 + plies);
}

void NNUEAccumulator::reset(const Position& pos) {
    Ply& ply = plies_[top_];
    for (auto& row : ply.sums.rows) std::memcpy(row, net_->feature_bias, sizeof row);
    for (Square s = 0; s < 64; ++s) {
        const Piece piece = pos.mailbox[s];
        if (piece.is_none()) continue;
        const int16_t* white = net_->feature_row(feature_index_white(piece, s));
        const int16_t* black = net_->feature_row(feature_index_black(piece, s));
        nnue::apply_changes<0, 1>(ply.sums.rows[0], ply.sums.rows[0], nullptr, &white);
        nnue::apply_changes<0, 1>(ply.sums.rows[1], ply.sums.rows[1], nullptr, &black);
    }
    ply.changes.removed_count = ply.changes.added_count = 0;
    ply.computed = true;
}

void NNUEAccumulator::grow() { plies_.resize(2 * plies_.size()); }

void NNUEAccumulator::apply_now(Piece p, Square s, bool add) {
    // Outside a move (a ply with sums of its own, or a third change in one
    // ply): applied in place at once.
    bring_up_to_date();
    Ply& ply = plies_[top_];
    const int features[2] = {feature_index_white(p, s), feature_index_black(p, s)};
    for (int side = 0; side < 2; ++side) {
        int16_t* row = ply.sums.rows[side];
        const int16_t* weights = net_->feature_row(features[side]);
        if (add)
            nnue::apply_changes<0, 1>(row, row, nullptr, &weights);
        else
            nnue::apply_changes<1, 0>(row, row, &weights, nullptr);
    }
}

void NNUEAccumulator::compute_from_parent(std::size_t at) const {
    Ply& ply = plies_[at];
    const Accumulation& parent = plies_[at - 1].sums;
    const Changes& c = ply.changes;
    for (int side = 0; side < 2; ++side) {
        const int16_t* sub[2] = {nullptr, nullptr};
        const int16_t* add[2] = {nullptr, nullptr};
        for (int k = 0; k < c.removed_count; ++k) sub[k] = net_->feature_row(c.removed[k][side]);
        for (int k = 0; k < c.added_count; ++k) add[k] = net_->feature_row(c.added[k][side]);
        int16_t* out = ply.sums.rows[side];
        const int16_t* in = parent.rows[side];
        switch (c.removed_count * 3 + c.added_count) {
            case 1 * 3 + 1:  // a quiet move or a promotion
                nnue::apply_changes<1, 1>(out, in, sub, add);
                break;
            case 2 * 3 + 1:  // a capture, en passant, a promotion with capture
                nnue::apply_changes<2, 1>(out, in, sub, add);
                break;
            case 2 * 3 + 2:  // castling
                nnue::apply_changes<2, 2>(out, in, sub, add);
                break;
            case 0:  // a null move
                nnue::apply_changes<0, 0>(out, in, sub, add);
                break;
            default:  // changes made outside a move: the same sums in two passes
                nnue::apply_changes<0, 0>(out, in, sub, add);
                for (int k = 0; k < c.removed_count; ++k) nnue::apply_changes<1, 0>(out, out, &sub[k], add);
                for (int k = 0; k < c.added_count; ++k) nnue::apply_changes<0, 1>(out, out, sub, &add[k]);
                break;
        }
    }
    ply.computed = true;
}

void NNUEAccumulator::bring_up_to_date() const {
    std::size_t from = top_;
    while (!plies_[from].computed) --from;  // the root always has its sums
    for (std::size_t at = from + 1; at <= top_; ++at) compute_from_parent(at);
}

const Accumulation& NNUEAccumulator::current() const {
    bring_up_to_date();
    return plies_[top_].sums;
}

int32_t PerspectiveNet::forward(const int16_t* own, const int16_t* other) const {
    const int32_t sum = nnue::output_sum(own, other, output_weights[0], output_weights[1]);
    return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(output_bias));
}

int16_t NNUEAccumulator::evaluate(Color side_to_move) const {
    const Accumulation& sums = current();
    return nnue::score_of(net_->forward(sums.rows[side_to_move], sums.rows[~side_to_move]));
}

}  // namespace tarvix
