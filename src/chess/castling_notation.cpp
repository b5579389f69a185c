/*
 * Translates castling between the engine's move words and the written forms, in both directions.
 * written_move() is the single rule: read_move() inverts it by writing every legal move and
 * comparing, and written_line() applies it along a line while replaying the moves on a copy of the
 * position.
 */
#include "chess/castling_notation.h"

#include "chess/movegen.h"

namespace tarvix {

Move written_move(const Position& pos, Move m, CastlingNotation notation) {
    if (m.is_none() || !pos.is_castling(m)) return m;
    const Color us = pos.mailbox[m.from()].col();
    const bool short_side = CastlingRules::short_side(m.from(), m.to());
    if (notation == CastlingNotation::KingTakesRook)
        return Move(m.from(), pos.castling_rules.rook_from[castling_index(castling_right(us, short_side))]);
    return Move(m.from(), castled_king_square(us, short_side));
}

Move read_move(const Position& pos, Move written, CastlingNotation notation) {
    Move castling = NO_MOVE;
    for (const Move m : MoveList(pos)) {
        if (written_move(pos, m, notation) != written) continue;
        // An ordinary move wins at once, while castling is only remembered. With king b1 and rook
        // a1 the castling word b1a1 comes first and is written b1c1, then the plain step b1c1
        // replaces it.
        if (!pos.is_castling(m)) return m;
        castling = m;
    }
    return castling;
}

bool writes_moves_as_they_are(const Position& pos, CastlingNotation notation) {
    // Rights once lost never come back; the standard game's castling is
    // written as its move word, the king's step.
    return pos.castling == 0 || (notation == CastlingNotation::KingStep && pos.castling_rules.standard);
}

std::vector<Move> written_line(const Position& pos, std::span<const Move> line, CastlingNotation notation) {
    std::vector<Move> written(line.begin(), line.end());
    if (writes_moves_as_they_are(pos, notation)) return written;
    Position walk = pos;
    NoAccumulator acc;
    for (Move& m : written) {
        if (!is_legal_move(walk, m)) break;
        // The original word is kept for playing, because the written form stored in the line may
        // not be one the position recognises as castling.
        const Move played = m;
        m = written_move(walk, played, notation);
        walk.make_move_with(played, acc);
    }
    return written;
}

}  // namespace tarvix
