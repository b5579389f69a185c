/*
 * Runs a small state machine that yields one move per call, doing each stage's work only when the
 * caller gets that far. One array serves all stages: captures are scored and picked first, then
 * the quiet moves are appended behind them. Picking is a selection sort in place, so entries
 * before next_index are used up and the rest are still open.
 */
#include "engine/movepicker.h"

#include <utility>

#include "engine/movepicker/see.h"

namespace tarvix {

namespace {

// Bases that order unlike kinds of move in one array: the larger score is picked earlier, and a
// capture adds its MVV_LVA value to its base.
constexpr int32_t TT_MOVE_SCORE = 30000;
constexpr int32_t GOOD_CAPTURE_SCORE = 29000;
constexpr int32_t FIRST_KILLER_SCORE = 28001;
constexpr int32_t SECOND_KILLER_SCORE = 28000;
constexpr int32_t BAD_CAPTURE_SCORE = 27000;

}  // namespace

MovePicker::MovePicker(const Position& pos, Move tt, Move killer0, Move killer1)
    : tt_move(tt), killers{killer0, killer1}, move_gen(MoveGen::captures(pos)) {
    if (!tt_move.is_none() && !move_gen.holds(tt_move)) tt_move = NO_MOVE;
}

MovePicker::MovePicker(const Position& pos, Move tt, int32_t threshold, QuiescenceTag)
    : captures_only(true), tt_move(tt), see_threshold(threshold), move_gen(MoveGen::captures(pos)) {
    // The separate en passant test is needed because that capture lands on an empty square.
    if (!tt_move.is_none() &&
        (!(!pos.mailbox[tt_move.to()].is_none() || pos.is_en_passant(tt_move)) || !move_gen.holds(tt_move)))
        tt_move = NO_MOVE;
}

MovePicker MovePicker::for_quiescence(const Position& pos, Move tt, int32_t threshold) {
    return MovePicker(pos, tt, threshold, QuiescenceTag{});
}

void MovePicker::generate(const Position& pos, const HistoryTable& history, bool captures) {
    // The generator was built for the captures; the quiet moves come after.
    if (!captures) move_gen.include_quiets();
    for (Move m = move_gen.next(); !m.is_none(); m = move_gen.next()) moves[len++] = ScoredMove{0, m.raw};

    const Color us = pos.side_to_move;
    // Starts at scored, so that captures left over keep their scores: with 5 captures and 30 quiet
    // moves, the second call scores entries 5 to 34.
    for (uint32_t i = scored; i < len; ++i) {
        const Move m(moves[i].move);
        int32_t score;
        if (captures) {
            if (m == tt_move) {
                score = TT_MOVE_SCORE;
            } else {
                const Piece victim = pos.mailbox[m.to()];
                const int32_t mvv_lva = !victim.is_none() ? MVV_LVA[pos.mailbox[m.from()].role][victim.role]
                                        : pos.is_en_passant(m) ? MVV_LVA[pos.mailbox[m.from()].role][Pawn]
                                                               : 0;
                score =
                    (see_passes(pos, m, see_threshold) ? GOOD_CAPTURE_SCORE : BAD_CAPTURE_SCORE) + mvv_lva;
            }
        } else if (m == killers[0]) {
            // Killers are only matched against generated moves, so one that cannot be played here
            // is never returned.
            score = FIRST_KILLER_SCORE;
        } else if (m == killers[1]) {
            score = SECOND_KILLER_SCORE;
        } else {
            score = history[us][m.from()][m.to()];
        }
        moves[i].score = score;
    }
    scored = len;
}

uint32_t MovePicker::best_remaining() const {
    uint32_t best = len;
    int32_t best_score = 0;
    for (uint32_t i = next_index; i < len; ++i) {
        // While best == len nothing is chosen yet, so the first entry is taken even when its
        // history score is negative.
        if (best == len || moves[i].score > best_score) {
            best = i;
            best_score = moves[i].score;
        }
    }
    return best;
}

Move MovePicker::next(const Position& pos, const HistoryTable& history) {
    while (true) {
        switch (stage) {
            case TtMove:
                stage = GenerateCaptures;
                if (!tt_move.is_none()) return tt_move;
                break;
            case GenerateCaptures:
                stage = GoodCaptures;
                len = 0;
                scored = 0;
                next_index = 0;
                generate(pos, history, true);
                break;
            case GoodCaptures: {
                const uint32_t i = best_remaining();
                // When the best entry fails this test, the others fail too. The comparison is
                // strict: a score of exactly 29000 is left behind.
                if (i < len && moves[i].score > GOOD_CAPTURE_SCORE) {
                    std::swap(moves[i], moves[next_index]);
                    const Move m(moves[next_index++].move);
                    // The first stage has already returned the table move; break goes round the
                    // loop for another.
                    if (m != tt_move) return m;
                    break;
                }
                if (captures_only) return NO_MOVE;
                stage = GenerateQuiets;
                break;
            }
            case GenerateQuiets:
                stage = Remaining;
                generate(pos, history, false);
                break;
            // Captures left behind and quiet moves are drawn together here, highest score first.
            default: {
                const uint32_t i = best_remaining();
                if (i >= len) return NO_MOVE;
                std::swap(moves[i], moves[next_index]);
                const Move m(moves[next_index++].move);
                if (m != tt_move) return m;
                break;
            }
        }
    }
}

}  // namespace tarvix
