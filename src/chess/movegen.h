// Legal move generation. All legality is decided while the destination sets
// are built, by check masks, pin lines and king-safety tests; no move is made
// and taken back to test it. The order in which moves come out is fixed: it
// decides the perft divide order and, through move-ordering ties, searches.
#pragma once

#include <cstdint>

#include "chess/movegen/types.h"
#include "chess/position.h"

namespace tarvix {

class MoveGen {
public:
    explicit MoveGen(const Position& pos);

    // The next move, or NO_MOVE when every visible destination is handed out.
    Move next();
    // Moves still to come under the current mask, from the cursor on, without
    // iterating (promotions count four).
    uint64_t count() const;
    bool empty() const { return len == 0; }

    PieceMoves entries[MAX_PIECE_MOVES];
    uint32_t len = 0;
    std::size_t cursor = 0;
    Bitboard target_mask = ~Bitboard{0};
    uint8_t promotion_stage = 0;
    bool ep_ignores_mask = false;

    void push(Bitboard targets, Square from, bool promotes, bool en_passant) {
        if (targets) entries[len++] = PieceMoves{targets, from, promotes, en_passant};
    }
};

// Whether the side to move's king would be safe on square t (its own king
// removed from the board, so it cannot step back along a checking line).
bool legal_king_move(const Position& pos, Square t);

// The legal move of `pos` equal to `m` (promotion letter included), if any.
bool is_legal_move(const Position& pos, Move m);

}  // namespace tarvix
