/*
 * Computes the geometry of the empty board once for all later lookups. The step helper supplies
 * king, knight and pawn targets, then eight ray walks from every square give the slider rays, the
 * full lines and the squares in between. init_tables does all of it and ends by building the magic
 * attack tables; its first call has to return before any other thread reads a table.
 */
#include "chess/attacks/tables.h"

#include <cstdlib>

#include "chess/attacks/magic.h"

namespace tarvix {

Bitboard KING_MOVES[64];
Bitboard KNIGHT_MOVES[64];
Bitboard PAWN_MOVES[2][64];
Bitboard PAWN_ATTACKS[2][64];
Bitboard BISHOP_RAYS[64];
Bitboard ROOK_RAYS[64];
Bitboard LINE[64][64];
Bitboard BETWEEN[64][64];

namespace {

// The square (file + df, rank + dr) as a set, or empty off the board; no
// wrapping between the a- and h-files.
Bitboard step(Square s, int df, int dr) {
    const int f = file_of(s) + df;
    const int r = rank_of(s) + dr;
    if (f < 0 || f > 7 || r < 0 || r > 7) return 0;
    return square_bb(make_square(f, r));
}

}  // namespace

void init_tables() {
    static bool done = false;
    if (done) return;
    done = true;

    for (int i = 0; i < 64; ++i) {
        const Square s = static_cast<Square>(i);
        const int rank = rank_of(s);
        // The sets ignore occupancy: a white pawn on e2, square 12, gets squares 20 and 28
        // whatever stands there.
        PAWN_MOVES[White][s] = rank == 7 ? 0 : step(s, 0, 1) | (rank == 1 ? step(s, 0, 2) : 0);
        PAWN_MOVES[Black][s] = rank == 0 ? 0 : step(s, 0, -1) | (rank == 6 ? step(s, 0, -2) : 0);
        PAWN_ATTACKS[White][s] = rank == 7 ? 0 : step(s, -1, 1) | step(s, 1, 1);
        PAWN_ATTACKS[Black][s] = rank == 0 ? 0 : step(s, -1, -1) | step(s, 1, -1);

        KING_MOVES[s] = 0;
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr)
                if (df || dr) KING_MOVES[s] |= step(s, df, dr);
        const int jumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
        KNIGHT_MOVES[s] = 0;
        for (const auto& j : jumps) KNIGHT_MOVES[s] |= step(s, j[0], j[1]);
    }

    // The four straight directions must stay first, because d < 4 below decides between ROOK_RAYS
    // and BISHOP_RAYS.
    const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (int a = 0; a < 64; ++a) {
        BISHOP_RAYS[a] = ROOK_RAYS[a] = 0;
        // Pairs on no common line, and a square paired with itself, keep this zero.
        for (int b = 0; b < 64; ++b) LINE[a][b] = BETWEEN[a][b] = 0;
        for (int d = 0; d < 8; ++d) {
            Bitboard ray = 0;
            int f = file_of(a) + dirs[d][0], r = rank_of(a) + dirs[d][1];
            while (f >= 0 && f < 8 && r >= 0 && r < 8) {
                ray |= square_bb(make_square(f, r));
                f += dirs[d][0];
                r += dirs[d][1];
            }
            (d < 4 ? ROOK_RAYS[a] : BISHOP_RAYS[a]) |= ray;
            // Walk the ray once more to fill the line and the between sets of
            // every square on it.
            const int back[2] = {-dirs[d][0], -dirs[d][1]};
            Bitboard behind = 0;
            f = file_of(a) + back[0];
            r = rank_of(a) + back[1];
            while (f >= 0 && f < 8 && r >= 0 && r < 8) {
                behind |= square_bb(make_square(f, r));
                f += back[0];
                r += back[1];
            }
            const Bitboard line = ray | behind | square_bb(static_cast<Square>(a));
            Bitboard between = 0;
            f = file_of(a) + dirs[d][0];
            r = rank_of(a) + dirs[d][1];
            while (f >= 0 && f < 8 && r >= 0 && r < 8) {
                const Square b = make_square(f, r);
                LINE[a][b] = line;
                // Stored before b joins the set, so b itself is left out. From a1 to d1 the set is
                // b1 and c1, 0x6, while the line is the whole first rank, 0xFF.
                BETWEEN[a][b] = between;
                between |= square_bb(b);
                f += dirs[d][0];
                r += dirs[d][1];
            }
        }
    }
    init_magics();
}

}  // namespace tarvix
