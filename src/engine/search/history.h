// What the search remembers of the moves that worked: the butterfly history
// of quiet moves (by side, from and to), the continuation histories (a quiet
// move after the move one or two plies before it), the capture history (by
// piece, target and victim) and the counter move of each previous move. The
// move picker orders by them and the pruning and reductions read them.
//
// One set per worker thread, owned by the engine's lasting state: it is kept
// from one move of a game to the next and cleared by a new game, so a search
// starts with what the last one learned. Bench, genfens and datagen start
// from a cleared set, so their results depend on their input alone.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "chess/move.h"
#include "chess/piece.h"
#include "chess/position.h"

namespace tarvix {

// 0..11 for a piece on the board: colour-major, then role.
constexpr int piece_index(Piece p) { return p.color * ROLE_COUNT + p.role; }

struct History {
    // Every entry stays within +-LIMIT: each update moves an entry by its
    // bonus less the share of it that the entry already holds (gravity), so
    // old lessons fade as new ones come in and nothing saturates.
    static constexpr int32_t LIMIT = 16384;

    // The history of a quiet move after one given earlier move: [piece][to].
    using PieceTo = int16_t[12][64];

    int16_t butterfly[2][64][64];
    // [earlier move's piece][its target] -> the table of the moves after it.
    // Row 12 is the empty table that nodes with no earlier move (the root's
    // predecessors, the reply to a null move) read; it is never written.
    PieceTo continuation[13][64];
    // [moving piece][target][captured role]
    int16_t capture[12][64][ROLE_COUNT];
    // [earlier move's piece][its target]: the quiet reply that refuted it last.
    Move counter[12][64];

    // All zero, no counter moves: what a new game starts from.
    void clear();

    // The continuation table of the moves that follow `m`, played by `moved`.
    PieceTo* continuation_after(Piece moved, Move m) { return &continuation[piece_index(moved)][m.to()]; }
    PieceTo* no_continuation() { return &continuation[12][0]; }
    const PieceTo* no_continuation() const { return &continuation[12][0]; }

    // The gravity update of one entry.
    static void update(int16_t& entry, int32_t bonus) {
        entry = static_cast<int16_t>(entry + bonus - entry * std::abs(bonus) / LIMIT);
    }
};

}  // namespace tarvix
