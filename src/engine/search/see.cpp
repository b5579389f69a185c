#include "engine/search/see.h"

#include "chess/attacks/magic.h"
#include "chess/attacks/tables.h"

namespace tarvix {

bool see_passes(const Position& pos, Move m, int32_t threshold) {
    const Square from = m.from();
    const Square to = m.to();
    const Piece mover = pos.mailbox[from];
    const Color us = mover.col();
    const bool en_passant = pos.is_en_passant(m);

    // What the first capture wins, and whether it already wins enough even if
    // the capturing piece is lost at once.
    int32_t gain;
    if (m.is_promotion()) {
        gain = MATERIAL_MG[m.promotion()] + MATERIAL_MG[mover.role] - MATERIAL_MG[Pawn] - threshold;
    } else {
        const Piece victim = pos.mailbox[to];
        const int32_t victim_value =
            en_passant ? MATERIAL_MG[Pawn] : (victim.is_none() ? 0 : MATERIAL_MG[victim.role]);
        gain = victim_value - threshold;
    }
    if (gain < 0) return false;

    const Role on_target = m.is_promotion() ? static_cast<Role>(m.promotion()) : mover.kind();
    gain -= MATERIAL_MG[on_target];
    if (gain >= 0) return true;

    Bitboard occupied = (pos.occupied ^ square_bb(from)) | square_bb(to);
    if (en_passant) occupied ^= square_bb(us == White ? Square(to - 8) : Square(to + 8));

    const Bitboard bishops_queens = pos.pieces(Bishop) | pos.pieces(Queen);
    const Bitboard rooks_queens = pos.pieces(Rook) | pos.pieces(Queen);

    // Sliders are found with the board as it was before the move: a piece
    // standing behind the capturing one joins only once that one has gone.
    Bitboard attackers = (PAWN_ATTACKS[Black][to] & pos.pieces(White, Pawn)) |
                         (PAWN_ATTACKS[White][to] & pos.pieces(Black, Pawn)) |
                         (KNIGHT_MOVES[to] & pos.pieces(Knight)) | (KING_MOVES[to] & pos.pieces(King)) |
                         (rook_attacks(to, pos.occupied) & rooks_queens) |
                         (bishop_attacks(to, pos.occupied) & bishops_queens);

    // A pinned piece may only recapture along its pin line.
    for (int c = 0; c < 2; ++c) {
        const Bitboard pinned = pos.pinned[c] & attackers;
        if (pinned) {
            const Bitboard allowed = BETWEEN[to][pos.king_square(static_cast<Color>(c))];
            attackers &= ~(pinned & ~allowed);
        }
    }

    Color side = ~us;
    while (true) {
        const Bitboard mine = attackers & pos.by_color[side];
        if (!mine) break;

        Role role = Pawn;
        Bitboard of_role = 0;
        for (int r = Pawn; r <= King; ++r) {
            of_role = mine & pos.pieces(static_cast<Role>(r));
            if (of_role) {
                role = static_cast<Role>(r);
                break;
            }
        }
        occupied ^= square_bb(lsb(of_role));

        // Uncover the sliders that stood behind the piece just used.
        if (role == Pawn || role == Bishop || role == Queen)
            attackers |= bishop_attacks(to, occupied) & bishops_queens;
        if (role == Rook || role == Queen) attackers |= rook_attacks(to, occupied) & rooks_queens;

        attackers &= occupied;
        side = ~side;
        gain = -gain - 1 - MATERIAL_MG[role];

        if (gain > 0) {
            // The king may not capture into a square the other side still attacks.
            if (role == King && (attackers & pos.by_color[side])) side = ~side;
            break;
        }
    }
    return side != us;
}

}  // namespace tarvix
