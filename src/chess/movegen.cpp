/*
 * Builds the legal destination sets of one side and hands them out as single moves. The
 * constructor fills the entries in a fixed order, pawns first and the king last, and next() then
 * drains them through the target mask. Each destination is erased once used, which lets
 * include_quiets() restart from the first entry without repeating a move. MoveList and
 * is_legal_move() are plain loops over this generator.
 */
#include "chess/movegen.h"

#include "chess/movegen/king_moves.h"
#include "chess/movegen/pawn_moves.h"

namespace tarvix {

template <Color Us>
void MoveGen::generate(const Position& pos) {
    const Bitboard checkers = pos.checkers[Us];
    // No single capture or block answers two checkers, so only king steps are generated.
    if (more_than_one(checkers)) {
        KingMoves::legal_moves<Us, false>(pos, *this);
        return;
    }
    const Square k = pos.king_square(Us);
    const Bitboard own = pos.by_color[Us];
    const Bitboard pinned = pos.pinned[Us];
    const Bitboard occ = pos.occupied;
    // With a rook on e8 checking a king on e1, the mask below covers e2 to e8.
    const bool in_check = checkers != 0;
    // In check every move but the king's must capture the checker or block.
    const Bitboard mask = in_check ? (BETWEEN[lsb(checkers)][k] | checkers) : ~Bitboard{0};

    const Bitboard pawns = pos.pieces(Us, Pawn);
    for (Bitboard b = pawns & ~pinned; b;) {
        const Square s = pop_lsb(b);
        push(PawnMoves::targets<Us>(pos, s) & mask, s, PawnMoves::promotes(Us, s), false);
    }
    // In check a pinned piece has no legal move: its pin line and the checking line meet only at
    // the king.
    if (!in_check) {
        // A pinned piece may only move along its pin line.
        for (Bitboard b = pawns & pinned; b;) {
            const Square s = pop_lsb(b);
            push(PawnMoves::targets<Us>(pos, s) & LINE[k][s], s, PawnMoves::promotes(Us, s), false);
        }
    }
    // En passant gets no mask here, because the captured pawn does not stand on the landing
    // square: a checking pawn on d5 is taken by moving to d6, which the mask would reject.
    PawnMoves::ep_moves<Us>(pos, *this);

    auto pieces = [&](Role role, auto attacks) {
        const Bitboard all = pos.pieces(Us, role);
        for (Bitboard b = all & ~pinned; b;) {
            const Square s = pop_lsb(b);
            push(attacks(s) & ~own & mask, s, false, false);
        }
        if (!in_check) {
            for (Bitboard b = all & pinned; b;) {
                const Square s = pop_lsb(b);
                push(attacks(s) & ~own & LINE[k][s], s, false, false);
            }
        }
    };
    pieces(Knight, [](Square s) { return KNIGHT_MOVES[s]; });
    pieces(Bishop, [occ](Square s) { return bishop_attacks(s, occ); });
    pieces(Rook, [occ](Square s) { return rook_attacks(s, occ); });
    pieces(Queen, [occ](Square s) { return queen_attacks(s, occ); });

    // Castling is left out in check, as the castling tests assume that the king is not attacked
    // where it stands.
    if (in_check)
        KingMoves::legal_moves<Us, false>(pos, *this);
    else
        KingMoves::legal_moves<Us, true>(pos, *this);
}

MoveGen::MoveGen(const Position& pos) {
    if (pos.side_to_move == White)
        generate<White>(pos);
    else
        generate<Black>(pos);
}

MoveGen MoveGen::captures(const Position& pos) {
    // Every legal move is built first and the mask only hides the quiet ones, so empty() and
    // holds() still answer for all moves.
    MoveGen gen(pos);
    // The enemy's pieces: a castling king's target may be its own rook.
    gen.target_mask = pos.by_color[~pos.side_to_move];
    gen.ep_ignores_mask = true;
    return gen;
}

void MoveGen::include_quiets() {
    // Rewinding is needed because next() passed over entries whose remaining targets were hidden.
    // Once next() has returned NO_MOVE, promotion_stage is already 0 and needs no reset.
    cursor = 0;
    target_mask = ~Bitboard{0};
    ep_ignores_mask = false;
}

Move MoveGen::next() {
    while (cursor < len) {
        PieceMoves& e = entries[cursor];
        const Bitboard shown = visible(e);
        if (!shown) {
            ++cursor;
            continue;
        }
        const Square t = lsb(shown);
        // The destination stays in the set for three calls, so that the same square is found
        // again. The fourth call resets the stage, falls through to the removal below and returns
        // the knight.
        if (e.promotes) {
            // Each promotion square yields queen, rook, bishop, knight.
            switch (promotion_stage) {
                case 0:
                    promotion_stage = 1;
                    return Move(e.from, t, Queen);
                case 1:
                    promotion_stage = 2;
                    return Move(e.from, t, Rook);
                case 2:
                    promotion_stage = 3;
                    return Move(e.from, t, Bishop);
                default:
                    promotion_stage = 0;
                    break;
            }
        }
        e.targets ^= square_bb(t);
        // Only a fully empty set is left at once; one with hidden targets is passed over by the
        // next call.
        if (!e.targets) ++cursor;
        return Move(e.from, t, e.promotes ? uint8_t{Knight} : NO_PROMOTION);
    }
    return NO_MOVE;
}

uint64_t MoveGen::count() const {
    uint64_t n = 0;
    for (std::size_t i = cursor; i < len; ++i) {
        // Two visible promotion squares count as eight moves.
        const uint64_t c = popcount(entries[i].targets & target_mask);
        n += entries[i].promotes ? 4 * c : c;
    }
    // The en-passant square is empty, outside the captures mask: count its
    // captures apart, so that the loop above stays lean for perft.
    if (ep_ignores_mask) [[unlikely]]
        for (std::size_t i = cursor; i < len; ++i)
            n += entries[i].en_passant ? popcount(entries[i].targets) : 0;
    return n;
}

bool MoveGen::holds(Move m) const {
    // The scan starts at 0 and not at the cursor, since entries already passed may keep hidden
    // targets. A mismatch does not end it, as one pawn can have both a normal and an en-passant
    // entry.
    for (uint32_t i = 0; i < len; ++i) {
        const PieceMoves& e = entries[i];
        if (e.from != m.from() || !contains(e.targets, m.to())) continue;
        if (e.promotes) {
            if (m.promotion() >= Knight && m.promotion() <= Queen) return true;
        } else if (!m.is_promotion()) {
            return true;
        }
    }
    return false;
}

MoveList::MoveList(const Position& pos) {
    MoveGen gen(pos);
    // NO_MOVE can serve as the end mark because its from and to squares are equal, which no legal
    // move has.
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves_[size_++] = m;
}

bool is_legal_move(const Position& pos, Move m) {
    MoveGen gen(pos);
    // Whole words are compared, so a promotion without its piece matches nothing, and NO_MOVE is
    // never legal because the loop ends before comparing it.
    for (Move g = gen.next(); !g.is_none(); g = gen.next())
        if (g == m) return true;
    return false;
}

}  // namespace tarvix
