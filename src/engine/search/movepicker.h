// Hands the search the legal moves of one node, best-looking first, generated
// lazily in stages: the table move, the captures that do not lose material
// (by victim and capture history), the quiet moves (two killers and the
// counter move first, then by the butterfly and continuation histories), and
// last the captures that lose material. The quiescence picker stops after the
// captures that pass its exchange test. A picker lives in its node's stack
// frame; nothing is allocated.
#pragma once

#include <cstdint>
#include <iterator>

#include "chess/movegen.h"
#include "chess/position.h"
#include "engine/search/history.h"

namespace tarvix {

// Plain words, so that a picker's 256 entries cost nothing to set up.
struct ScoredMove {
    int32_t score;
    uint16_t move;
};

// What the picker orders by: the worker's histories and the continuation
// tables of the moves CONTINUATION_PLIES before the node (the plies the
// search also updates and reads a quiet move's history by).
struct OrderingContext {
    static constexpr int CONTINUATION_PLIES[] = {1, 2};
    static constexpr int CONTINUATIONS = static_cast<int>(std::size(CONTINUATION_PLIES));
    const History* history;
    const History::PieceTo* continuation[CONTINUATIONS];
    Move killers[2];
    Move counter;
    Bitboard threats = 0;                    // the squares the opponent attacks
    const History::PieceTo* pawn = nullptr;  // the pawn structure's history; none: no history

    // `history` alone: no earlier moves, killers or counter move (the
    // quiescence search, whose captures read only the capture history).
    static OrderingContext history_only(const History& history);
    // No history at all: every quiet move scores the same.
    static OrderingContext none();
};

class MovePicker {
public:
    enum Stage : uint8_t {
        TtMove,
        GenerateCaptures,
        GoodCaptures,
        GenerateQuiets,
        Quiets,
        BadCaptures,
        Done,
    };

    // The main search's picker. A table move that is not a legal move of
    // `pos` (a hash-key collision) is dropped here, so it is never played.
    MovePicker(const Position& pos, Move tt, const OrderingContext& context);

    // The quiescence picker: captures passing the exchange test at
    // `threshold` only; a table move that is not a capture is dropped.
    static MovePicker for_quiescence(const Position& pos, Move tt, int32_t threshold,
                                     const OrderingContext& context);

    // The next move, or NO_MOVE when none is left. `pos` must be the
    // position the picker was built for, unchanged.
    Move next(const Position& pos);

    // From now on no quiet move comes out (the killers and the counter move
    // included): the late ones are pruned. Losing captures still follow.
    void skip_quiets() { skip_quiets_ = true; }

    // The scores of the generated moves, for the tests of the ordering.
    const ScoredMove* scored_moves() const { return moves_; }
    uint32_t generated() const { return len_; }

private:
    struct QuiescenceTag {};
    MovePicker(const Position& pos, Move tt, int32_t threshold, const OrderingContext& context,
               QuiescenceTag);
    void score_captures(const Position& pos);
    void score_quiets(const Position& pos);
    // Swaps the best entry of [from, end) to `from` (earliest on ties) and
    // returns its move; none when the range is empty.
    Move pick_best(uint32_t from, uint32_t end);

    Stage stage_ = TtMove;
    bool captures_only_ = false;
    bool skip_quiets_ = false;
    Move tt_move_;
    int32_t see_threshold_ = 0;
    OrderingContext context_;
    ScoredMove moves_[256];
    uint32_t len_ = 0;          // moves generated so far
    uint32_t capture_end_ = 0;  // the captures are [0, capture_end_)
    uint32_t bad_index_ = 0;    // the losing captures left: [bad_index_, capture_end_)
    uint32_t next_index_ = 0;   // the next entry of the current stage
    MoveGen move_gen_;
};

}  // namespace tarvix
