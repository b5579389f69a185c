/*
 * Scores a position from piece-square tables and material, blending a middlegame and an endgame
 * total by how much material is left. The accumulator keeps the two table sums, White's pieces
 * counted positive and Black's negative: reset builds them from the board, add_piece and
 * remove_piece adjust them piece by piece, and pop restores a saved pair. Material is not in those
 * sums; score adds it from piece counts, then blends and turns the result to the side to move.
 * Both tables are indexed by role first, so their blocks must stay in the order of the Role
 * values.
 */
#include "engine/eval/psqt.h"

namespace tarvix {

// clang-format off
const int32_t PSQT_MG[6][64] = {
    // Pawn
    {
           0,    0,    0,    0,    0,    0,    0,    0,
          98,  134,   61,   95,   68,  126,   34,  -11,
          -6,    7,   26,   31,   65,   56,   25,  -20,
         -14,   13,    6,   21,   23,   12,   17,  -23,
         -27,   -2,   -5,   12,   17,    6,   10,  -25,
         -26,   -4,   -4,  -10,    3,    3,   33,  -12,
         -35,   -1,  -20,  -23,  -15,   24,   38,  -22,
           0,    0,    0,    0,    0,    0,    0,    0,
    },
    // Knight
    {
        -167,  -89,  -34,  -49,   61,  -97,  -15, -107,
         -73,  -41,   72,   36,   23,   62,    7,  -17,
         -47,   60,   37,   65,   84,  129,   73,   44,
          -9,   17,   19,   53,   37,   69,   18,   22,
         -13,    4,   16,   13,   28,   19,   21,   -8,
         -23,   -9,   12,   10,   19,   17,   25,  -16,
         -29,  -53,  -12,   -3,   -1,   18,  -14,  -19,
        -105,  -21,  -58,  -33,  -17,  -28,  -19,  -23,
    },
    // Bishop
    {
         -29,    4,  -82,  -37,  -25,  -42,    7,   -8,
         -26,   16,  -18,  -13,   30,   59,   18,  -47,
         -16,   37,   43,   40,   35,   50,   37,   -2,
          -4,    5,   19,   50,   37,   37,    7,   -2,
          -6,   13,   13,   26,   34,   12,   10,    4,
           0,   15,   15,   15,   14,   27,   18,   10,
           4,   15,   16,    0,    7,   21,   33,    1,
         -33,   -3,  -14,  -21,  -13,  -12,  -39,  -21,
    },
    // Rook
    {
          32,   42,   32,   51,   63,    9,   31,   43,
          27,   32,   58,   62,   80,   67,   26,   44,
          -5,   19,   26,   36,   17,   45,   61,   16,
         -24,  -11,    7,   26,   24,   35,   -8,  -20,
         -36,  -26,  -12,   -1,    9,   -7,    6,  -23,
         -45,  -25,  -16,  -17,    3,    0,   -5,  -33,
         -44,  -16,  -20,   -9,   -1,   11,   -6,  -71,
         -19,  -13,    1,   17,   16,    7,  -37,  -26,
    },
    // Queen
    {
         -28,    0,   29,   12,   59,   44,   43,   45,
         -24,  -39,   -5,    1,  -16,   57,   28,   54,
         -13,  -17,    7,    8,   29,   56,   47,   57,
         -27,  -27,  -16,  -16,   -1,   17,   -2,    1,
          -9,  -26,   -9,  -10,   -2,   -4,    3,   -3,
         -14,    2,  -11,   -2,   -5,    2,   14,    5,
         -35,   -8,   11,    2,    8,   15,   -3,    1,
          -1,  -18,   -9,   10,  -15,  -25,  -31,  -50,
    },
    // King
    {
         -65,   23,   16,  -15,  -56,  -34,    2,   13,
          29,   -1,  -20,   -7,   -8,   -4,  -38,  -29,
          -9,   24,    2,  -16,  -20,    6,   22,  -22,
         -17,  -20,  -12,  -27,  -30,  -25,  -14,  -36,
         -49,   -1,  -27,  -39,  -46,  -44,  -33,  -51,
         -14,  -14,  -22,  -46,  -44,  -30,  -15,  -27,
           1,    7,   -8,  -64,  -43,  -16,    9,    8,
         -15,   36,   12,  -54,    8,  -28,   24,   14,
    },
};

// The endgame twin of PSQT_MG, read with the same role and entry, so the two must keep one layout.
// The rows run from the far rank down to the owner's own side: a pawn's second row, one step from
// promotion, holds 132 to 187, while its seventh holds -7 to 13.
const int32_t PSQT_EG[6][64] = {
    // Pawn
    {
           0,    0,    0,    0,    0,    0,    0,    0,
         178,  173,  158,  134,  147,  132,  165,  187,
          94,  100,   85,   67,   56,   53,   82,   84,
          32,   24,   13,    5,   -2,    4,   17,   17,
          13,    9,   -3,   -7,   -7,   -8,    3,   -1,
           4,    7,   -6,    1,    0,   -5,   -1,   -8,
          13,    8,    8,   10,   13,    0,    2,   -7,
           0,    0,    0,    0,    0,    0,    0,    0,
    },
    // Knight
    {
         -58,  -38,  -13,  -28,  -31,  -27,  -63,  -99,
         -25,   -8,  -25,   -2,   -9,  -25,  -24,  -52,
         -24,  -20,   10,    9,   -1,   -9,  -19,  -41,
         -17,    3,   22,   22,   22,   11,    8,  -18,
         -18,   -6,   16,   25,   16,   17,    4,  -18,
         -23,   -3,   -1,   15,   10,   -3,  -20,  -22,
         -42,  -20,  -10,   -5,   -2,  -20,  -23,  -44,
         -29,  -51,  -23,  -15,  -22,  -18,  -50,  -64,
    },
    // Bishop
    {
         -14,  -21,  -11,   -8,   -7,   -9,  -17,  -24,
          -8,   -4,    7,  -12,   -3,  -13,   -4,  -14,
           2,   -8,    0,   -1,   -2,    6,    0,    4,
          -3,    9,   12,    9,   14,   10,    3,    2,
          -6,    3,   13,   19,    7,   10,   -3,   -9,
         -12,   -3,    8,   10,   13,    3,   -7,  -15,
         -14,  -18,   -7,   -1,    4,   -9,  -15,  -27,
         -23,   -9,  -23,   -5,   -9,  -16,   -5,  -17,
    },
    // Rook
    {
          13,   10,   18,   15,   12,   12,    8,    5,
          11,   13,   13,   11,   -3,    3,    8,    3,
           7,    7,    7,    5,    4,   -3,   -5,   -3,
           4,    3,   13,    1,    2,    1,   -1,    2,
           3,    5,    8,    4,   -5,   -6,   -8,  -11,
          -4,    0,   -5,   -1,   -7,  -12,   -8,  -16,
          -6,   -6,    0,    2,   -9,   -9,  -11,   -3,
          -9,    2,    3,   -1,   -5,  -13,    4,  -20,
    },
    // Queen
    {
          -9,   22,   22,   27,   27,   19,   10,   20,
         -17,   20,   32,   41,   58,   25,   30,    0,
         -20,    6,    9,   49,   47,   35,   19,    9,
           3,   22,   24,   45,   57,   40,   57,   36,
         -18,   28,   19,   47,   31,   34,   39,   23,
         -16,  -27,   15,    6,    9,   17,   10,    5,
         -22,  -23,  -30,  -16,  -16,  -23,  -36,  -32,
         -33,  -28,  -22,  -43,   -5,  -32,  -20,  -41,
    },
    // King
    {
         -74,  -35,  -18,  -18,  -11,   15,    4,  -17,
         -12,   17,   14,   17,   17,   38,   23,   11,
          10,   17,   23,   15,   20,   45,   44,   13,
          -8,   22,   24,   27,   26,   33,   26,    3,
         -18,   -4,   21,   24,   27,   23,    9,  -11,
         -19,   -3,   11,   21,   23,   16,    7,   -9,
         -27,  -11,    4,   13,   14,    4,   -5,  -17,
         -53,  -34,  -21,  -11,  -28,  -14,  -24,  -43,
    },
};
// clang-format on

void PSQTAccumulator::reset(const Position& pos) {
    // The totals must start from zero, since add_piece adds to whatever they hold. The entries in
    // saved are left as they are.
    mg = 0;
    eg = 0;
    for (Square s = 0; s < 64; ++s) {
        if (!pos.mailbox[s].is_none()) add_piece(pos.mailbox[s], s);
    }
}

// Takes a move back by restoring the whole saved pair, first the middlegame and then the endgame
// sum, so the caller need not say which pieces moved. The empty check has to come first, because
// back() on an empty vector is undefined.
void PSQTAccumulator::pop() {
    if (saved.empty()) fatal("Stack underflow on unmake move");
    mg = saved.back().first;
    eg = saved.back().second;
    saved.pop_back();
}

// Adds the piece's two table values from White's point of view. With entry 8, a white pawn changes
// mg by 98 and eg by 178, a black one by -98 and -178.
void PSQTAccumulator::add_piece(Piece p, Square s) {
    const int e = psqt_entry(p, s);
    const int32_t sign = p.color == White ? 1 : -1;
    mg += sign * PSQT_MG[p.role][e];
    eg += sign * PSQT_EG[p.role][e];
}

// The exact inverse of add_piece: same entry, opposite sign, so adding and then removing a piece
// on one square leaves both sums unchanged. Nothing here checks that the piece was counted before.
void PSQTAccumulator::remove_piece(Piece p, Square s) {
    const int e = psqt_entry(p, s);
    const int32_t sign = p.color == White ? -1 : 1;
    mg += sign * PSQT_MG[p.role][e];
    eg += sign * PSQT_EG[p.role][e];
}

// Expects mg and eg to be the table sums of this same position, as seen by White, because the
// material and the phase are counted from pos itself. Returns the score from the side to move's
// point of view.
int16_t score(const Position& pos, int32_t mg, int32_t eg) {
    int32_t mg_total = mg;
    int32_t eg_total = eg;
    // The loop stops before the king: each side has one, so its difference would be zero.
    for (int r = Pawn; r <= Queen; ++r) {
        const Role role = static_cast<Role>(r);
        const int32_t diff = popcount(pos.pieces(White, role)) - popcount(pos.pieces(Black, role));
        mg_total += MATERIAL_MG[r] * diff;
        eg_total += MATERIAL_EG[r] * diff;
    }

    // Share (out of 256, rounded) of the non-pawn material that has left the
    // board; a knight or bishop weighs 1, a rook 2, a queen 4, 24 in all. Not
    // clamped: promotions can push it below zero.
    const int32_t minors = popcount(pos.pieces(Knight) | pos.pieces(Bishop));
    const int32_t rooks = popcount(pos.pieces(Rook));
    const int32_t queens = popcount(pos.pieces(Queen));
    // 6156 is 24 * 256 plus 12, half the divisor, which makes the division round to nearest. The
    // full set gives 12 / 24 = 0, bare kings and pawns 6156 / 24 = 256, and one missing queen 1036
    // / 24 = 43. A queen beyond the full set gives -1012 / 24 = -42.
    const int32_t phase = (6156 - 256 * minors - 512 * rooks - 1024 * queens) / 24;

    // The two weights sum to 256 whatever the phase, even at -42, where they are 298 and -42. At
    // phase 128, totals of 100 and 50 give 75. Division truncates toward zero, so swapping the
    // colours negates the value exactly: 300 / 256 is 1 and -300 / 256 is -1, where a right shift
    // would give -2.
    const int32_t value = ((256 - phase) * mg_total + phase * eg_total) / 256;
    // The cast does not clamp, so the blended value has to fit 16 bits to keep its meaning.
    const auto white_view = static_cast<int16_t>(value);
    return pos.side_to_move == White ? white_view : static_cast<int16_t>(-white_view);
}

}  // namespace tarvix
