// What the search remembers of the moves that worked: the butterfly history
// of quiet moves (by side, from and to, and whether the opponent attacks
// either square), the pawn history of quiet moves (by pawn structure, piece
// and target), the continuation histories (a quiet move after the move one
// or two plies before it), the capture history (by piece, target and
// victim) and the counter move of each previous move. The move picker
// orders by them and the pruning and reductions read them. Beside them,
// the correction histories: how far searches found the static evaluation
// off, by pawn structure, by each side's other pieces and by the move just
// made, which the search adds to the evaluation where it reads it.
//
// One set per worker thread, owned by the engine's lasting state: it is kept
// from one move of a game to the next and cleared by a new game, so a search
// starts with what the last one learned. Bench, genfens and datagen start
// from a cleared set, so their results depend on their input alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

    // [side][from attacked][to attacked][from][to]: a move that takes a
    // piece out of an attack, or walks into one, learns apart from the same
    // move in quiet.
    int16_t butterfly[2][2][2][64][64];
    int16_t& quiet(Color us, Bitboard threats, Move m) {
        return butterfly[us][(threats >> m.from()) & 1][(threats >> m.to()) & 1][m.from()][m.to()];
    }
    int16_t quiet(Color us, Bitboard threats, Move m) const {
        return butterfly[us][(threats >> m.from()) & 1][(threats >> m.to()) & 1][m.from()][m.to()];
    }
    // [earlier move's piece][its target] -> the table of the moves after it.
    // Row 12 is the empty table that nodes with no earlier move (the root's
    // predecessors, the reply to a null move) read; it is never written.
    PieceTo continuation[13][64];
    // [moving piece][target][captured role]
    int16_t capture[12][64][ROLE_COUNT];
    // [earlier move's piece][its target]: the quiet reply that refuted it last.
    Move counter[12][64];

    // Correction histories, [side to move][key's low bits], in 1/GRAIN of
    // an evaluation unit: a running average of the search's score less the
    // static evaluation at nodes whose result says which way the
    // evaluation erred. The non-pawn tables are [side to move][pieces'
    // colour][key].
    static constexpr int CORRECTION_SIZE = 16384;
    static constexpr int32_t CORRECTION_GRAIN = 256;
    static constexpr int32_t CORRECTION_LIMIT = 64 * CORRECTION_GRAIN;
    int16_t pawn_correction[2][CORRECTION_SIZE];
    int16_t non_pawn_correction[2][2][CORRECTION_SIZE];
    // [side to move][the last move's piece][its target]: what the evaluation
    // misses of the move just made (a threat it left, a piece it hangs).
    int16_t continuation_correction[2][12][64];

    // The pawn history of quiet moves, [pawn key's low bits][piece][to]: a
    // move's worth in a pawn structure, whatever the pieces around it.
    static constexpr int PAWN_HISTORY_SIZE = 512;
    int16_t pawn_history[PAWN_HISTORY_SIZE][12][64];
    static int pawn_history_index(uint64_t pawn_key) {
        return static_cast<int>(pawn_key & (PAWN_HISTORY_SIZE - 1));
    }

    // All zero, no counter moves: what a new game starts from.
    void clear();

    static int correction_index(uint64_t key) { return static_cast<int>(key & (CORRECTION_SIZE - 1)); }
    // The correction of the static evaluation of `pos`, reached by `last`
    // (the move's piece and target; none after a null move or at the root),
    // in evaluation units.
    int32_t correction(const Position& pos, Piece last_piece, Square last_to) const {
        const Color us = pos.side_to_move;
        const int32_t pawns = pawn_correction[us][correction_index(pos.pawn_hash)];
        const int32_t pieces = non_pawn_correction[us][White][correction_index(pos.non_pawn_hash[White])] +
                               non_pawn_correction[us][Black][correction_index(pos.non_pawn_hash[Black])];
        const int32_t last =
            last_piece.is_none() ? 0 : continuation_correction[us][piece_index(last_piece)][last_to];
        return (2 * pawns + pieces + last) / (2 * CORRECTION_GRAIN);
    }
    // A search of `depth` found `error` (its score less the raw evaluation).
    void update_correction(const Position& pos, Piece last_piece, Square last_to, int32_t depth,
                           int32_t error) {
        const Color us = pos.side_to_move;
        const int32_t target = std::clamp(error * CORRECTION_GRAIN, -CORRECTION_LIMIT, CORRECTION_LIMIT);
        const int32_t weight = std::min(depth + 1, 16);
        average(pawn_correction[us][correction_index(pos.pawn_hash)], target, weight);
        for (const Color c : {White, Black})
            average(non_pawn_correction[us][c][correction_index(pos.non_pawn_hash[c])], target, weight);
        if (!last_piece.is_none())
            average(continuation_correction[us][piece_index(last_piece)][last_to], target, weight);
    }

    // The continuation table of the moves that follow `m`, played by `moved`.
    PieceTo* continuation_after(Piece moved, Move m) { return &continuation[piece_index(moved)][m.to()]; }
    PieceTo* no_continuation() { return &continuation[12][0]; }
    const PieceTo* no_continuation() const { return &continuation[12][0]; }

    // An entry moved toward `target` by weight/256 of the distance.
    static void average(int16_t& entry, int32_t target, int32_t weight) {
        entry = static_cast<int16_t>((entry * (256 - weight) + target * weight) / 256);
    }
    // The gravity update of one entry.
    static void update(int16_t& entry, int32_t bonus) {
        entry = static_cast<int16_t>(entry + bonus - entry * std::abs(bonus) / LIMIT);
    }
};

// Every worker's histories, made as the workers first need them.
class WorkerHistories {
public:
    // The histories of worker `index`, made cleared when it has none yet.
    // Throws std::bad_alloc when they cannot be had.
    History& of(std::size_t index);
    // Every worker's cleared.
    void clear();

private:
    std::vector<std::unique_ptr<History>> sets_;
};

}  // namespace tarvix
