/*
 * Fills the table of 64-bit keys and recomputes position hashes by XORing together the keys of
 * what stands on the board. init_zobrist has to run before any hashing, since the table holds
 * zeros until then. The hash functions share piece_key, so a pawn adds the same key to the full
 * hash and to the pawn hash.
 */
#include "chess/position/zobrist.h"

#include "chess/position.h"

namespace tarvix {

uint64_t ZOBRIST_KEYS[825];

namespace {
// k must stay within 1..63: at 0 the right shift would be by 64, which is undefined.
constexpr uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void init_zobrist() {
    // xoshiro256++ from a fixed state: the same keys on every run and build.
    uint64_t s0 = 0xb96ce19313d850aaULL, s1 = 0xc4627d63cdc4f4c5ULL;
    uint64_t s2 = 0x5ee1766b35273500ULL, s3 = 0x80fff2f176883436ULL;
    for (uint64_t& key : ZOBRIST_KEYS) {
        key = rotl(s0 + s3, 23) + s0;
        // Taken before s1 is changed below; a later read would alter every key.
        const uint64_t t = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= t;
        s3 = rotl(s3, 45);
    }
}

uint64_t zobrist_hash(const Position& pos) {
    uint64_t h = 0;
    for (int s = 0; s < 64; ++s)
        if (!pos.mailbox[s].is_none()) h ^= piece_key(static_cast<Square>(s), pos.mailbox[s]);
    if (pos.side_to_move == Black) h ^= side_key();
    if (pos.ep_square != NO_SQUARE) h ^= ep_key(pos.ep_square);
    h ^= pos.castling_rules.keys[pos.castling];
    return h;
}

uint64_t zobrist_pawn_hash(const Position& pos) {
    uint64_t h = 0;
    for (int s = 0; s < 64; ++s)
        if (pos.mailbox[s].role == Pawn && !pos.mailbox[s].is_none())
            h ^= piece_key(static_cast<Square>(s), pos.mailbox[s]);
    return h;
}

uint64_t zobrist_non_pawn_hash(const Position& pos, Color c) {
    uint64_t h = 0;
    for (int s = 0; s < 64; ++s)
        if (pos.mailbox[s].role != Pawn && pos.mailbox[s].color == c)
            h ^= piece_key(static_cast<Square>(s), pos.mailbox[s]);
    return h;
}

}  // namespace tarvix
