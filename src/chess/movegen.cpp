#include "chess/movegen.h"

#include "chess/movegen/king.h"
#include "chess/movegen/pawn.h"

namespace tarvix {

namespace {

template <Color Us>
void generate(const Position& pos, MoveGen& gen) {
    const Bitboard checkers = pos.checkers[Us];
    if (more_than_one(checkers)) {
        KingType::legal_moves<Us, false>(pos, gen);
        return;
    }
    const Square k = pos.king_square(Us);
    const Bitboard own = pos.by_color[Us];
    const Bitboard pinned = pos.pinned[Us];
    const Bitboard occ = pos.occupied;
    const bool in_check = checkers != 0;
    // In check every move but the king's must capture the checker or block.
    const Bitboard mask = in_check ? (BETWEEN[lsb(checkers)][k] | checkers) : ~Bitboard{0};

    const Bitboard pawns = pos.pieces(Us, Pawn);
    for (Bitboard b = pawns & ~pinned; b;) {
        const Square s = pop_lsb(b);
        gen.push(PawnType::targets<Us>(pos, s) & mask, s, PawnType::promotes(Us, s), false);
    }
    if (!in_check) {
        // A pinned piece may only move along its pin line.
        for (Bitboard b = pawns & pinned; b;) {
            const Square s = pop_lsb(b);
            gen.push(PawnType::targets<Us>(pos, s) & LINE[k][s], s, PawnType::promotes(Us, s), false);
        }
    }
    PawnType::ep_moves<Us>(pos, gen);

    auto pieces = [&](Role role, auto attacks) {
        const Bitboard all = pos.pieces(Us, role);
        for (Bitboard b = all & ~pinned; b;) {
            const Square s = pop_lsb(b);
            gen.push(attacks(s) & ~own & mask, s, false, false);
        }
        if (!in_check) {
            for (Bitboard b = all & pinned; b;) {
                const Square s = pop_lsb(b);
                gen.push(attacks(s) & ~own & LINE[k][s], s, false, false);
            }
        }
    };
    pieces(Knight, [](Square s) { return KNIGHT_MOVES[s]; });
    pieces(Bishop, [occ](Square s) { return bishop_attacks(s, occ); });
    pieces(Rook, [occ](Square s) { return rook_attacks(s, occ); });
    pieces(Queen, [occ](Square s) { return queen_attacks(s, occ); });

    if (in_check)
        KingType::legal_moves<Us, false>(pos, gen);
    else
        KingType::legal_moves<Us, true>(pos, gen);
}

}  // namespace

MoveGen::MoveGen(const Position& pos) {
    if (pos.side_to_move == White)
        generate<White>(pos, *this);
    else
        generate<Black>(pos, *this);
}

Move MoveGen::next() {
    while (cursor < len) {
        PieceMoves& e = entries[cursor];
        const Bitboard visible = (e.en_passant && ep_ignores_mask) ? e.targets : e.targets & target_mask;
        if (!visible) {
            ++cursor;
            continue;
        }
        const Square t = lsb(visible);
        if (e.promotes) {
            // Each promotion square yields queen, rook, bishop, knight.
            switch (promotion_stage) {
                case 0: promotion_stage = 1; return Move(e.from, t, Queen);
                case 1: promotion_stage = 2; return Move(e.from, t, Rook);
                case 2: promotion_stage = 3; return Move(e.from, t, Bishop);
                default: promotion_stage = 0; break;
            }
        }
        e.targets ^= square_bb(t);
        if (!e.targets) ++cursor;
        return Move(e.from, t, e.promotes ? uint8_t{Knight} : NO_PROMOTION);
    }
    return NO_MOVE;
}

uint64_t MoveGen::count() const {
    uint64_t n = 0;
    for (std::size_t i = cursor; i < len; ++i) {
        const uint64_t c = popcount(entries[i].targets & target_mask);
        n += entries[i].promotes ? 4 * c : c;
    }
    return n;
}

bool legal_king_move(const Position& pos, Square t) {
    return pos.side_to_move == White ? KingType::legal_king_move<White>(pos, t)
                                     : KingType::legal_king_move<Black>(pos, t);
}

bool is_legal_move(const Position& pos, Move m) {
    MoveGen gen(pos);
    for (Move g = gen.next(); !g.is_none(); g = gen.next())
        if (g == m) return true;
    return false;
}

}  // namespace tarvix
