// Geometry tables: step attacks, rays, lines and the squares between two
// squares. Filled once by init_tables() at start-up, read-only afterwards and
// shared by every thread without locking.
#pragma once

#include "chess/bitboard.h"

namespace tarvix {

extern Bitboard KING_MOVES[64];
extern Bitboard KNIGHT_MOVES[64];
extern Bitboard PAWN_MOVES[2][64];    // single and double pushes together
extern Bitboard PAWN_ATTACKS[2][64];  // also: squares a pawn of the other colour attacks s from
extern Bitboard BISHOP_RAYS[64];      // empty-board attacks
extern Bitboard ROOK_RAYS[64];
extern Bitboard LINE[64][64];     // whole line through a and b, edge to edge; 0 if none
extern Bitboard BETWEEN[64][64];  // squares strictly between a and b; 0 if none

// Fills the geometry tables and the slider attack tables. Idempotent.
void init_tables();

}  // namespace tarvix
