// Slider attacks by magic multiplication: one multiply, shift and load per
// lookup. The multipliers are fixed constants; the attack tables they index are
// filled once at start-up (init_magics, called by init_tables).
#pragma once

#include <cstddef>
#include <cstdint>

#include "chess/bitboard.h"

namespace tarvix {

struct MagicEntry {
    Bitboard mask;       // relevant occupancy: rays without their edge squares
    uint64_t magic;      // multiplier
    std::size_t offset;  // first index of this square in the attack table
    uint8_t bits;        // number of index bits (= popcount of mask)
};

constexpr std::size_t ROOK_TABLE_SIZE = 102400;
constexpr std::size_t BISHOP_TABLE_SIZE = 5248;

extern MagicEntry ROOK_MAGICS[64];
extern MagicEntry BISHOP_MAGICS[64];
extern Bitboard ROOK_ATTACKS[ROOK_TABLE_SIZE];
extern Bitboard BISHOP_ATTACKS[BISHOP_TABLE_SIZE];

void init_magics();

inline std::size_t magic_index(const MagicEntry& e, Bitboard occupied) {
    return static_cast<std::size_t>(((occupied & e.mask) * e.magic) >> (64 - e.bits)) + e.offset;
}

// Every square the slider reaches, up to and including the first occupied
// square in each direction (callers remove their own pieces).
inline Bitboard rook_attacks(Square s, Bitboard occupied) {
    return ROOK_ATTACKS[magic_index(ROOK_MAGICS[s], occupied)];
}
inline Bitboard bishop_attacks(Square s, Bitboard occupied) {
    return BISHOP_ATTACKS[magic_index(BISHOP_MAGICS[s], occupied)];
}
inline Bitboard queen_attacks(Square s, Bitboard occupied) {
    return rook_attacks(s, occupied) | bishop_attacks(s, occupied);
}

}  // namespace tarvix
