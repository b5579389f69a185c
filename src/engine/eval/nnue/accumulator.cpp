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

NNUEAccumulator::NNUEAccumulator(const PerspectiveNet& network, const Position& pos)
    : net_(&network), cache_(2 * nnue::INPUT_SETS) {
    plies_.resize(INITIAL_PLIES);
    // Every entry starts as the sums of an empty board: the biases alone.
    for (CacheEntry& entry : cache_) {
        std::memcpy(entry.sums, net_->feature_bias, sizeof entry.sums);
        std::memset(entry.pieces, 0, sizeof entry.pieces);
    }
    reset(pos);
}

void NNUEAccumulator::reserve(std::size_t plies) {
    if (plies_.size() < top_ + 1 + plies) plies_.resize(top_ + 1 + plies);
}

void NNUEAccumulator::reset(const Position& pos) {
    Ply& ply = plies_[top_];
    if constexpr (nnue::KING_INPUTS) {
        for (const Color c : {White, Black}) ply.views[c] = nnue::view_of(c, pos.king_square(c));
    }
    ply.state = 0;
    for (int side = 0; side < 2; ++side) refresh(top_, side, pos);
    ply.changes.removed_count = ply.changes.added_count = 0;
}

void NNUEAccumulator::grow() { plies_.resize(2 * plies_.size()); }

void NNUEAccumulator::apply_now(Piece p, Square s, bool add) {
    // Outside a move (a ply with sums of its own, or a third change in one
    // ply): applied in place at once to each perspective that has its sums;
    // one that waits for a refresh gets the change from the board then.
    Ply& ply = plies_[top_];
    for (int side = 0; side < 2; ++side) {
        if (!update(side, nullptr)) continue;
        int16_t* row = ply.sums.rows[side];
        const int16_t* weights =
            net_->feature_row(nnue::feature_index(static_cast<Color>(side), view(ply, side), p, s));
        if (add)
            nnue::apply_changes<0, 1>(row, row, nullptr, &weights);
        else
            nnue::apply_changes<1, 0>(row, row, &weights, nullptr);
    }
}

void NNUEAccumulator::compute_from_parent(std::size_t at, int side) const {
    Ply& ply = plies_[at];
    const Changes& c = ply.changes;
    const int16_t* sub[2] = {nullptr, nullptr};
    const int16_t* add[2] = {nullptr, nullptr};
    for (int k = 0; k < c.removed_count; ++k) sub[k] = net_->feature_row(c.removed[k][side]);
    for (int k = 0; k < c.added_count; ++k) add[k] = net_->feature_row(c.added[k][side]);
    int16_t* out = ply.sums.rows[side];
    const int16_t* in = plies_[at - 1].sums.rows[side];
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
    ply.state |= static_cast<uint8_t>(COMPUTED << side);
}

void NNUEAccumulator::refresh(std::size_t at, int side, const Position& pos) const {
    Ply& ply = plies_[at];
    const nnue::View v = view(ply, side);
    const auto perspective = static_cast<Color>(side);
    CacheEntry& entry = cache_[std::size_t(side) * nnue::INPUT_SETS + v.set];
    // No more pieces can leave or arrive than there are squares.
    const int16_t* sub[64];
    const int16_t* add[64];
    int subs = 0, adds = 0;
    for (const Color c : {White, Black}) {
        for (int r = Pawn; r <= King; ++r) {
            const Bitboard now = pos.pieces(c, static_cast<Role>(r));
            const Piece piece = make_piece(c, static_cast<Role>(r));
            for (Bitboard gone = entry.pieces[c][r] & ~now; gone;)
                sub[subs++] = net_->feature_row(nnue::feature_index(perspective, v, piece, pop_lsb(gone)));
            for (Bitboard came = now & ~entry.pieces[c][r]; came;)
                add[adds++] = net_->feature_row(nnue::feature_index(perspective, v, piece, pop_lsb(came)));
            entry.pieces[c][r] = now;
        }
    }
    nnue::apply_rows(entry.sums, sub, subs, add, adds);
    std::memcpy(ply.sums.rows[side], entry.sums, sizeof entry.sums);
    ply.state |= static_cast<uint8_t>(COMPUTED << side);
}

bool NNUEAccumulator::update(int side, const Position* pos) const {
    std::size_t from = top_;
    // The root always has its sums or waits for a refresh.
    while (!(plies_[from].state & ((COMPUTED | REFRESH) << side))) --from;
    if (plies_[from].state & (COMPUTED << side)) {
        for (std::size_t at = from + 1; at <= top_; ++at) compute_from_parent(at, side);
        return true;
    }
    if (!pos) {
        plies_[top_].state |= static_cast<uint8_t>(REFRESH << side);
        return false;
    }
    refresh(top_, side, *pos);
    return true;
}

const Accumulation& NNUEAccumulator::current(const Position& pos) const {
    update(White, &pos);
    update(Black, &pos);
    return plies_[top_].sums;
}

int32_t PerspectiveNet::forward(const int16_t* own, const int16_t* other, int bucket) const {
    const int32_t sum = nnue::output_sum(own, other, output_weights[bucket][0], output_weights[bucket][1]);
    return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(output_bias[bucket]));
}

int16_t NNUEAccumulator::evaluate(const Position& pos) const {
    const Accumulation& sums = current(pos);
    const Color us = pos.side_to_move;
    const int bucket = nnue::OUTPUT_BUCKETS == 1 ? 0 : nnue::output_bucket(popcount(pos.occupied));
    return nnue::score_of(net_->forward(sums.rows[us], sums.rows[~us], bucket));
}

}  // namespace tarvix
