// How castling moves are written in the protocol's move text. The standard
// game writes the king's step to its destination (e1g1); Chess960 GUIs and
// match managers write the king taking its own rook (e1h1), the only form
// that never reads as another move. The move words inside the engine are the
// same either way (see castling.h): these functions translate at the edge.
#pragma once

#include <span>
#include <vector>

#include "chess/move.h"
#include "chess/position.h"

namespace tarvix {

enum class CastlingNotation : uint8_t { KingStep, KingTakesRook };

// How the legal move `m` of `pos` is written: castling as the notation says,
// every other move as it is.
Move written_move(const Position& pos, Move m, CastlingNotation notation);

// The legal move of `pos` written as `written`, or NO_MOVE when there is
// none. Where a king's step and castling read alike (a king on b1 castling
// long onto c1 in the king-step notation), the step is meant.
Move read_move(const Position& pos, Move written, CastlingNotation notation);

// Whether every move of every position reachable from `pos` is written as
// it is: no castling whose written form differs from its move word.
bool writes_moves_as_they_are(const Position& pos, CastlingNotation notation);

// A line of moves from `pos`, each written in the position it is played in.
// Moves from the first one that is not legal on are kept as they are.
std::vector<Move> written_line(const Position& pos, std::span<const Move> line, CastlingNotation notation);

}  // namespace tarvix
