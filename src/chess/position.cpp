#include "chess/position.h"

namespace tarvix {

bool Position::non_pawn_material(Color c) const {
    const Bitboard own = by_color[c];
    if (!more_than_one(own)) return false;  // the king alone
    return (own & (by_role[Knight] | by_role[Bishop] | by_role[Rook] | by_role[Queen])) != 0;
}

Bitboard Position::attackers_to(Square s, Color by, Bitboard occ) const {
    const Bitboard them = by_color[by];
    return them &
           ((PAWN_ATTACKS[~by][s] & by_role[Pawn]) | (KNIGHT_MOVES[s] & by_role[Knight]) |
            (KING_MOVES[s] & by_role[King]) | (bishop_attacks(s, occ) & (by_role[Bishop] | by_role[Queen])) |
            (rook_attacks(s, occ) & (by_role[Rook] | by_role[Queen])));
}

Bitboard Position::attacked_by(Color by) const {
    const Bitboard pawns = pieces(by, Pawn);
    Bitboard attacked = by == White ? ((pawns & ~FILE_A) << 7) | ((pawns & ~FILE_H) << 9)
                                    : ((pawns & ~FILE_A) >> 9) | ((pawns & ~FILE_H) >> 7);
    for (Bitboard b = pieces(by, Knight); b; b &= b - 1) attacked |= KNIGHT_MOVES[lsb(b)];
    for (Bitboard b = by_color[by] & (by_role[Bishop] | by_role[Queen]); b; b &= b - 1)
        attacked |= bishop_attacks(lsb(b), occupied);
    for (Bitboard b = by_color[by] & (by_role[Rook] | by_role[Queen]); b; b &= b - 1)
        attacked |= rook_attacks(lsb(b), occupied);
    return attacked | KING_MOVES[king_square(by)];
}

bool Position::ep_capture_legal(Square from, Square ep) const {
    const Color us = side_to_move;
    const Square captured = us == White ? Square(ep - 8) : Square(ep + 8);
    const Square k = king_square(us);
    // A check by a knight or by another pawn than the one taken is not
    // answered by the capture. (It cannot arise in play, where only the double
    // push itself or a slider behind it can give the check, but a position read
    // from text may hold it.) Slider checks are settled by the test below.
    if (checkers[us] & ~square_bb(captured) & (by_role[Knight] | by_role[Pawn])) return false;
    const Bitboard occ = (occupied ^ square_bb(from) ^ square_bb(captured)) | square_bb(ep);
    const Bitboard them = by_color[~us];
    return !(rook_attacks(k, occ) & them & (by_role[Rook] | by_role[Queen])) &&
           !(bishop_attacks(k, occ) & them & (by_role[Bishop] | by_role[Queen]));
}

void Position::compute_checks_and_pins(Color c) {
    const Square k = king_square(c);
    const Color e = ~c;
    const Bitboard enemy = by_color[e];
    Bitboard check = enemy & ((by_role[Knight] & KNIGHT_MOVES[k]) | (by_role[Pawn] & PAWN_ATTACKS[c][k]));
    Bitboard pins = 0;
    Bitboard sliders = enemy & (((by_role[Bishop] | by_role[Queen]) & BISHOP_RAYS[k]) |
                                ((by_role[Rook] | by_role[Queen]) & ROOK_RAYS[k]));
    while (sliders) {
        const Square s = pop_lsb(sliders);
        const Bitboard between = occupied & BETWEEN[k][s];
        if (!between)
            check |= square_bb(s);
        else if (!more_than_one(between))
            pins |= between & by_color[c];
    }
    checkers[c] = check;
    pinned[c] = pins;
}

void Position::refresh_checks_and_pins() {
    compute_checks_and_pins(White);
    compute_checks_and_pins(Black);
}

}  // namespace tarvix
