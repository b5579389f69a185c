/*
 * Feeds a node's moves to the search one at a time through a stage machine that does each piece of
 * work only when the moves before it have not ended the node. The table move goes out before
 * anything is scored. Captures then fill the front of one array and quiet moves are appended
 * behind them, so losing captures can wait in place until the quiets are done. Each call picks the
 * best entry left instead of sorting, and a later meeting with the table move is skipped.
 */
#include "engine/search/movepicker.h"

#include <utility>

#include "chess/score.h"
#include "engine/search/see.h"

namespace tarvix {

namespace {

// Good captures and the quiet moves' first three are told apart from the
// rest by these offsets, far beyond anything the histories add up to.
constexpr int32_t GOOD_CAPTURE = 1 << 28;
constexpr int32_t FIRST_KILLER = 1 << 27;
constexpr int32_t SECOND_KILLER = FIRST_KILLER - 1;
constexpr int32_t COUNTER_MOVE = FIRST_KILLER - 2;

// A victim's weight in the order of captures, against the capture history.
constexpr int32_t VICTIM_WEIGHT = 8;

// Read by pickers that have no history of their own; all zero.
const History NO_HISTORY{};

}  // namespace

// The continuation and pawn pointers all get a table here, because score_quiets dereferences them
// without a null test.
OrderingContext OrderingContext::history_only(const History& history) {
    OrderingContext context{&history, {}, {NO_MOVE, NO_MOVE}, NO_MOVE, 0, history.no_continuation()};
    for (const History::PieceTo*& c : context.continuation) c = history.no_continuation();
    return context;
}

OrderingContext OrderingContext::none() { return history_only(NO_HISTORY); }

MovePicker::MovePicker(const Position& pos, Move tt, const OrderingContext& context)
    : tt_move_(tt), context_(context), move_gen_(MoveGen::captures(pos)) {
    if (!tt_move_.is_none() && !move_gen_.holds(tt_move_)) tt_move_ = NO_MOVE;
}

MovePicker::MovePicker(const Position& pos, Move tt, int32_t threshold, const OrderingContext& context,
                       QuiescenceTag)
    : captures_only_(true),
      tt_move_(tt),
      see_threshold_(threshold),
      context_(context),
      move_gen_(MoveGen::captures(pos)) {
    // Castling, whose target may hold the king's own rook, is no capture.
    if (!tt_move_.is_none() && (!pos.is_capture(tt_move_) || !move_gen_.holds(tt_move_))) tt_move_ = NO_MOVE;
}

MovePicker MovePicker::for_quiescence(const Position& pos, Move tt, int32_t threshold,
                                      const OrderingContext& context) {
    return MovePicker(pos, tt, threshold, context, QuiescenceTag{});
}

void MovePicker::score_captures(const Position& pos) {
    for (Move m = move_gen_.next(); !m.is_none(); m = move_gen_.next()) moves_[len_++] = ScoredMove{0, m.raw};
    capture_end_ = len_;
    for (uint32_t i = 0; i < len_; ++i) {
        const Move m(moves_[i].move);
        const Piece moved = pos.mailbox[m.from()];
        // An en passant capture lands on an empty square, so the mailbox there cannot name its
        // victim.
        const Role victim = pos.is_en_passant(m) ? Pawn : pos.mailbox[m.to()].kind();
        const int32_t score = VICTIM_WEIGHT * MATERIAL_MG[victim] +
                              context_.history->capture[piece_index(moved)][m.to()][victim];
        // The exchange test runs once per capture, here; next() later reads its verdict from the
        // size of the score alone.
        moves_[i].score = see_passes(pos, m, see_threshold_) ? GOOD_CAPTURE + score : score;
    }
}

void MovePicker::score_quiets(const Position& pos) {
    // The generator handed out its captures; the quiet moves follow them.
    move_gen_.include_quiets();
    const uint32_t first = len_;
    for (Move m = move_gen_.next(); !m.is_none(); m = move_gen_.next()) moves_[len_++] = ScoredMove{0, m.raw};
    const Color us = pos.side_to_move;
    const History& h = *context_.history;
    for (uint32_t i = first; i < len_; ++i) {
        const Move m(moves_[i].move);
        int32_t score;
        // Only moves the generator produced are compared, so a killer or counter move that is not
        // legal here never comes out. A move that is both killer and counter move takes the
        // killer's score.
        if (m == context_.killers[0]) {
            score = FIRST_KILLER;
        } else if (m == context_.killers[1]) {
            score = SECOND_KILLER;
        } else if (m == context_.counter) {
            score = COUNTER_MOVE;
        } else {
            const int p = piece_index(pos.mailbox[m.from()]);
            score = h.quiet(us, context_.threats, m) + (*context_.pawn)[p][m.to()];
            for (const History::PieceTo* c : context_.continuation) score += (*c)[p][m.to()];
        }
        moves_[i].score = score;
    }
}

// One step of a selection sort: entries before `from` are already handed out and stay put. With
// scores 5, 9, 9 and `from` 0, the second entry wins the tie and the array becomes 9, 5, 9.
Move MovePicker::pick_best(uint32_t from, uint32_t end) {
    if (from >= end) return NO_MOVE;
    uint32_t best = from;
    for (uint32_t i = from + 1; i < end; ++i)
        if (moves_[i].score > moves_[best].score) best = i;
    std::swap(moves_[best], moves_[from]);
    return Move(moves_[from].move);
}

Move MovePicker::next(const Position& pos) {
    while (true) {
        switch (stage_) {
            case TtMove:
                // Each stage names its successor before working, so generation happens once even
                // though the loop re-enters the switch.
                stage_ = GenerateCaptures;
                if (!tt_move_.is_none()) return tt_move_;
                break;
            case GenerateCaptures:
                stage_ = GoodCaptures;
                score_captures(pos);
                next_index_ = 0;
                break;
            case GoodCaptures: {
                if (next_index_ < capture_end_) {
                    const Move m = pick_best(next_index_, capture_end_);
                    // The best entry left is below the band, so the rest are too. The index does
                    // not advance: with two good captures out of three it stays at 2, and [2, 3)
                    // is kept for BadCaptures.
                    if (moves_[next_index_].score >= GOOD_CAPTURE) {
                        ++next_index_;
                        if (m != tt_move_) return m;
                        break;
                    }
                }
                // What is left loses material.
                bad_index_ = next_index_;
                if (captures_only_) {
                    stage_ = Done;
                    return NO_MOVE;
                }
                stage_ = GenerateQuiets;
                break;
            }
            case GenerateQuiets:
                stage_ = Quiets;
                // Must precede score_quiets, which raises len_: after 3 captures and 30 quiets,
                // the quiets are [3, 33).
                next_index_ = len_;
                score_quiets(pos);
                break;
            case Quiets: {
                // The flag is read at every pick, so skip_quiets() also takes effect partway
                // through this stage.
                const Move m = skip_quiets_ ? NO_MOVE : pick_best(next_index_, len_);
                if (m.is_none()) {
                    stage_ = BadCaptures;
                    next_index_ = bad_index_;
                    break;
                }
                ++next_index_;
                if (m != tt_move_) return m;
                break;
            }
            case BadCaptures: {
                // Bounded by capture_end_, not len_, since the quiet moves lie beyond it.
                const Move m = pick_best(next_index_, capture_end_);
                if (m.is_none()) {
                    stage_ = Done;
                    return NO_MOVE;
                }
                ++next_index_;
                if (m != tt_move_) return m;
                break;
            }
            case Done:
                return NO_MOVE;
        }
    }
}

}  // namespace tarvix
