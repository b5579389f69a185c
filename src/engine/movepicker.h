// Hands the search the legal moves of one node, best-looking first, generated
// lazily in stages: the table move, the captures that win material (most
// valuable victim first), the two killers, the losing captures, then the quiet
// moves by history. The quiescence picker stops after the winning captures.
// A picker lives in its node's stack frame; nothing is allocated.
#pragma once

#include <cstdint>

#include "chess/movegen.h"
#include "chess/position.h"

namespace tarvix {

// Quiet-move history, [side to move][from][to].
using HistoryTable = int16_t[2][64][64];

// Plain words, so that a picker's 256 entries cost nothing to set up.
struct ScoredMove {
    int32_t score;
    uint16_t move;
};

struct MovePicker {
    enum Stage : uint8_t {
        TtMove = 0,
        GenerateCaptures = 1,
        GoodCaptures = 2,
        GenerateQuiets = 3,
        Remaining = 4
    };

    uint8_t stage = TtMove;
    bool captures_only = false;
    Move tt_move;
    Move killers[2];
    int32_t see_threshold = 1;
    ScoredMove moves[256];
    uint32_t len = 0;
    uint32_t scored = 0;
    uint32_t next_index = 0;
    MoveGen move_gen;

    // The main search's picker. A table move that is not a legal move of
    // `pos` (a hash-key collision) is dropped here, so it is never played.
    MovePicker(const Position& pos, Move tt, Move killer0, Move killer1);

    // The quiescence picker: captures passing the exchange test at
    // `threshold` only; a table move that is not a capture is dropped.
    static MovePicker for_quiescence(const Position& pos, Move tt, int32_t threshold);

    // The next move, or NO_MOVE when none is left. `pos` must be the
    // position the picker was built for, unchanged.
    Move next(const Position& pos, const HistoryTable& history);

private:
    struct QuiescenceTag {};
    MovePicker(const Position& pos, Move tt, int32_t threshold, QuiescenceTag);
    void generate(const Position& pos, const HistoryTable& history, bool captures);
    // Index of the best entry from next_index on (earliest on ties); len if none.
    uint32_t best_remaining() const;
};

}  // namespace tarvix
