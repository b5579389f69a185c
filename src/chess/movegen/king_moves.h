// The king's move generator: safe steps and castling.
#pragma once

#include "chess/movegen.h"
#include "chess/position.h"

namespace tarvix {

struct KingMoves {
    // Whether no enemy piece attacks t through the occupancy `occ`.
    template <Color Us>
    static bool unattacked(const Position& pos, Square t, Bitboard occ) {
        constexpr Color Them = Us == White ? Black : White;
        const Bitboard enemy = pos.by_color[Them];
        return !((rook_attacks(t, occ) & enemy & (pos.by_role[Rook] | pos.by_role[Queen])) |
                 (bishop_attacks(t, occ) & enemy & (pos.by_role[Bishop] | pos.by_role[Queen])) |
                 (KNIGHT_MOVES[t] & enemy & pos.by_role[Knight]) |
                 (PAWN_ATTACKS[Us][t] & enemy & pos.by_role[Pawn]) |
                 (KING_MOVES[t] & enemy & pos.by_role[King]));
    }

    // Whether the king of `Us` would be safe on t. The king itself is taken
    // off the board so that a slider's attack runs on through its square: the
    // king cannot escape a checking line by stepping back along it.
    template <Color Us>
    static bool safe_for_king(const Position& pos, Square t) {
        return unattacked<Us>(pos, t, pos.occupied ^ pos.pieces(Us, King));
    }

    // Whether the side may castle with the right `right` now (not in check):
    // the right is held, the squares king and rook pass are empty but for
    // them, and none the king passes or lands on is attacked. The attacks are
    // looked at with king and rook off the board: in Chess960 the rook may
    // have stood between the king's destination and an enemy rook or queen
    // on the back rank. (Elsewhere on the king's way that changes nothing, as
    // such an attack would pass through the king's own square.) A held right
    // always has its king and rook on their squares: the FEN reader refuses
    // any other, and moving either gives it up.
    template <Color Us>
    static bool may_castle(const Position& pos, uint8_t right) {
        const CastlingRules& rules = pos.castling_rules;
        const int i = castling_index(right);
        if (!(pos.castling & right) || (rules.empty[i] & pos.occupied)) return false;
        const Bitboard occ = pos.occupied ^ pos.pieces(Us, King) ^ square_bb(rules.rook_from[i]);
        for (Bitboard path = rules.king_path[i]; path;)
            if (!unattacked<Us>(pos, pop_lsb(path), occ)) return false;
        return true;
    }

    // may_castle for a right of the standard game, whose king steps over
    // `pass` onto `land`.
    template <Color Us>
    static bool may_castle_standard(const Position& pos, uint8_t right, Square pass, Square land) {
        return (pos.castling & right) && !(pos.castling_rules.empty[castling_index(right)] & pos.occupied) &&
               safe_for_king<Us>(pos, pass) && safe_for_king<Us>(pos, land);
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
        constexpr uint8_t short_right = castling_right(Us, true);
        constexpr uint8_t long_right = castling_right(Us, false);
        if (pos.castling & (short_right | long_right)) {
            const CastlingRules& rules = pos.castling_rules;
            if (rules.standard) {
                // The standard game's squares, known at compile time: the
                // rooks in the corners cover nothing, and the king's two
                // steps are tested as its own steps are.
                constexpr Square home = Us == White ? 4 : 60;
                if (may_castle_standard<Us>(pos, short_right, home + 1, home + 2))
                    targets |= square_bb(home + 2);
                if (may_castle_standard<Us>(pos, long_right, home - 1, home - 2))
                    targets |= square_bb(home - 2);
            } else {
                if (may_castle<Us>(pos, short_right))
                    targets |= square_bb(rules.target[castling_index(short_right)]);
                if (may_castle<Us>(pos, long_right))
                    targets |= square_bb(rules.target[castling_index(long_right)]);
            }
        }
    }
    gen.push(targets, k, false, false);
}

}  // namespace tarvix
