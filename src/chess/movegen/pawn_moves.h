// The pawns' move generator: pushes, captures, promotions and en passant.
#pragma once

#include "chess/movegen.h"
#include "chess/position.h"

namespace tarvix {

struct PawnMoves {
    template <Color Us>
    static Bitboard targets(const Position& pos, Square s) {
        constexpr int forward = Us == White ? 8 : -8;
        const int front = int(s) + forward;
        Bitboard pushes = 0;
        if (front >= 0 && front < 64 && !contains(pos.occupied, Square(front)))
            pushes = PAWN_MOVES[Us][s] & ~pos.occupied;
        return pushes | (PAWN_ATTACKS[Us][s] & pos.by_color[Us == White ? Black : White]);
    }

    static constexpr bool promotes(Color us, Square s) { return rank_of(s) == (us == White ? 6 : 1); }

    static bool legal_ep_move(Square from, Square ep, const Position& pos) {
        return pos.ep_capture_legal(from, ep);
    }

    // Entries for pawns that may take en passant, pinned or not: the capture
    // removes two pawns from one line, so only the full slider test decides.
    template <Color Us>
    static void ep_moves(const Position& pos, MoveGen& gen) {
        const Square ep = pos.ep_square;
        if (ep == NO_SQUARE) return;
        constexpr Color Them = Us == White ? Black : White;
        const int behind = Us == White ? int(ep) - 8 : int(ep) + 8;
        // A square read from text may have nothing to take: offer the capture
        // only onto an empty square with the enemy pawn behind it.
        if (behind < 0 || behind > 63 || contains(pos.occupied, ep) ||
            !contains(pos.pieces(Them, Pawn), Square(behind)))
            return;
        Bitboard candidates = pos.pieces(Us, Pawn) & PAWN_ATTACKS[Them][ep];
        while (candidates) {
            const Square p = pop_lsb(candidates);
            if (legal_ep_move(p, ep, pos)) gen.push(square_bb(ep), p, false, true);
        }
    }
};

}  // namespace tarvix
