// Zobrist keys: a fixed pseudo-random table (xoshiro256++ from a fixed state),
// so that every run and every build hashes positions alike.
#pragma once

#include <cstdint>

#include "chess/bitboard.h"
#include "chess/piece.h"

namespace tarvix {

struct Position;

constexpr int ZOBRIST_SIDE = 768;
constexpr int ZOBRIST_EP = 769;        // + file
constexpr int ZOBRIST_CASTLING = 777;  // + rights 0..15
// Chess960: + right index * 8 + file of a castling rook outside its corner.
// Drawn after the others, so that the standard keys stay what they were.
constexpr int ZOBRIST_CASTLING_FILE = 793;

extern uint64_t ZOBRIST_KEYS[825];

void init_zobrist();

inline uint64_t piece_key(Square s, Piece p) { return ZOBRIST_KEYS[s * 12 + p.color * 6 + p.role]; }
inline uint64_t side_key() { return ZOBRIST_KEYS[ZOBRIST_SIDE]; }
inline uint64_t ep_key(Square s) { return ZOBRIST_KEYS[ZOBRIST_EP + file_of(s)]; }
inline uint64_t castling_key(uint8_t rights) { return ZOBRIST_KEYS[ZOBRIST_CASTLING + rights]; }
inline uint64_t castling_file_key(int right_index, int file) {
    return ZOBRIST_KEYS[ZOBRIST_CASTLING_FILE + right_index * 8 + file];
}

// The full hash recomputed from the pieces, side, en-passant file and rights
// (with the files of their rooks where they are not in the corners).
uint64_t zobrist_hash(const Position& pos);
// The keys of the pawns, and of one side's other pieces, computed afresh
// (the position keeps them up to date as it moves).
uint64_t zobrist_pawn_hash(const Position& pos);
uint64_t zobrist_non_pawn_hash(const Position& pos, Color c);

}  // namespace tarvix
