// The king's move generator: safe steps and castling.
#pragma once

#include "chess/movegen.h"
#include "chess/position.h"

namespace tarvix {

struct KingMoves {
    // Whether the king of `Us` would be safe on t. The king itself is taken
    // off the board so that a slider's attack runs on through its square: the
    // king cannot escape a checking line by stepping back along it.
    template <Color Us>
    static bool safe_for_king(const Position& pos, Square t) {
        constexpr Color Them = Us == White ? Black : White;
        const Bitboard occ = pos.occupied ^ pos.pieces(Us, King);
        const Bitboard enemy = pos.by_color[Them];
        return !((rook_attacks(t, occ) & enemy & (pos.by_role[Rook] | pos.by_role[Queen])) |
                 (bishop_attacks(t, occ) & enemy & (pos.by_role[Bishop] | pos.by_role[Queen])) |
                 (KNIGHT_MOVES[t] & enemy & pos.by_role[Knight]) |
                 (PAWN_ATTACKS[Us][t] & enemy & pos.by_role[Pawn]) |
                 (KING_MOVES[t] & enemy & pos.by_role[King]));
    }

    template <Color Us, bool Castling>
    static void legal_moves(const Position& pos, MoveGen& gen);
};

template <Color Us, bool Castling>
void KingMoves::legal_moves(const Position& pos, MoveGen& gen) {
    const Square k = pos.king_square(Us);
    Bitboard targets = 0;
    Bitboard steps = KING_MOVES[k] & ~pos.by_color[Us];
    while (steps) {
        const Square t = pop_lsb(steps);
        if (safe_for_king<Us>(pos, t)) targets |= square_bb(t);
    }
    if constexpr (Castling) {
        // Rights read from text may contradict the board: castle only with the
        // king on its e-square and the right's own rook on its corner, so that
        // the move can always be carried out.
        constexpr Square home = Us == White ? 4 : 60;
        constexpr uint8_t short_right = Us == White ? WHITE_SHORT : BLACK_SHORT;
        constexpr uint8_t long_right = Us == White ? WHITE_LONG : BLACK_LONG;
        const Bitboard rooks = pos.pieces(Us, Rook);
        if (k == home) {
            if ((pos.castling & short_right) && contains(rooks, home + 3) &&
                !(KINGSIDE_CASTLE[Us] & pos.occupied) && safe_for_king<Us>(pos, home + 1) &&
                safe_for_king<Us>(pos, home + 2))
                targets |= square_bb(home + 2);
            if ((pos.castling & long_right) && contains(rooks, home - 4) &&
                !(QUEENSIDE_CASTLE[Us] & pos.occupied) && safe_for_king<Us>(pos, home - 1) &&
                safe_for_king<Us>(pos, home - 2))
                targets |= square_bb(home - 2);
        }
    }
    gen.push(targets, k, false, false);
}

}  // namespace tarvix
