// Games drawn by rule: the fifty-move rule, repetition and insufficient
// material, with the checkmate that outranks the fifty-move rule. The search
// scores lines with these and the data generator ends its games with them;
// each caller decides how many repetitions it counts as a draw.
//
// The tests run at every node of the search, so the cheap ones are inline.
#pragma once

#include <algorithm>
#include <cstddef>

#include "chess/bitboard.h"
#include "chess/position.h"

namespace tarvix {

// Squares of the colour of a1.
constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ULL;

// A hundred plies without a capture or a pawn move. A mate given with the
// hundredth ply still wins: check is_checkmate before scoring the draw.
inline bool fifty_moves_reached(const Position& pos) { return pos.halfmove_clock >= 100; }

// The side to move is in check and has no legal move.
bool is_checkmate(const Position& pos);

// Nothing but the kings and at most one knight or bishop: no sequence of
// moves can mate.
inline bool at_most_one_minor(const Position& pos) {
    const int pieces = popcount(pos.occupied);
    return pieces == 2 || (pieces == 3 && (pos.pieces(Knight) | pos.pieces(Bishop)));
}

// at_most_one_minor, or a king and bishop against a king and bishop with the
// two bishops on squares of one colour.
inline bool insufficient_material(const Position& pos) {
    if (at_most_one_minor(pos)) return true;
    if (popcount(pos.occupied) != 4) return false;
    const Bitboard white = pos.pieces(White, Bishop);
    const Bitboard black = pos.pieces(Black, Bishop);
    return exactly_one(white) && exactly_one(black) &&
           ((white & DARK_SQUARES) != 0) == ((black & DARK_SQUARES) != 0);
}

// Whether the position has stood on the board at least `earlier` times
// before (2 for the threefold repetition). Only positions with the same side
// to move, and none before the last capture or pawn move, can repeat it.
inline bool repeated(const Position& pos, int earlier) {
    const auto& past = pos.past_states;
    const std::size_t len = past.size();
    const std::size_t reach = std::min<std::size_t>(std::size_t{pos.halfmove_clock} + 1, len);
    int found = 0;
    for (std::size_t back = 2; back <= reach; back += 2)
        if (past[len - back].hash == pos.hash && ++found >= earlier) return true;
    return false;
}

// The search's draw by repetition: the position repeats one of the last
// `recent` plies (a return the side that allowed it could have avoided, and
// the other side can force again), or has stood on the board twice before (a
// threefold repetition). A single return to a position from before those
// plies is no draw: the game may not come back to it.
inline bool repetition_draw(const Position& pos, int recent) {
    const auto& past = pos.past_states;
    const std::size_t len = past.size();
    const std::size_t reach = std::min<std::size_t>(std::size_t{pos.halfmove_clock} + 1, len);
    int found = 0;
    for (std::size_t back = 2; back <= reach; back += 2)
        if (past[len - back].hash == pos.hash && (back <= static_cast<std::size_t>(recent) || ++found >= 2))
            return true;
    return false;
}

}  // namespace tarvix
