/*
 * Builds the lookup tables behind the rook and bishop attack functions. For every square, fill
 * derives the mask of squares whose occupancy matters, gives the square its own block in the
 * shared attack array, and stores the ray-walked attack set of every subset of that mask at the
 * index magic_index computes. Lookups use the same magic_index, so masks, multipliers, offsets and
 * table contents have to change together. init_magics does this once for rooks and once for
 * bishops.
 */
#include "chess/attacks/magic.h"

namespace tarvix {

namespace {

// Multipliers found once by a random search over sparse 64-bit numbers; any
// multiplier that maps every relevant occupancy of a square to an entry with
// the right attack set gives the same tables.
constexpr uint64_t ROOK_MULTIPLIERS[64] = {
    0x1080004008801020ULL, 0x0840092002c03000ULL, 0x1900200010400900ULL, 0x0880100008000480ULL,
    0x4200100420080200ULL, 0x8100020100080400ULL, 0x0200040110886200ULL, 0x0200008040220411ULL,
    0x0404800084400220ULL, 0x0000401000402000ULL, 0x0086001081220440ULL, 0x0408800800100280ULL,
    0x000a001201040820ULL, 0x8848800200840080ULL, 0x4001000100040200ULL, 0x0442000102105084ULL,
    0x9080010020804100ULL, 0x0040404000201009ULL, 0x0000808010002009ULL, 0x2200090021d00100ULL,
    0x0008008008040080ULL, 0x0004004002010040ULL, 0x0011040008015042ULL, 0x00000a0001768104ULL,
    0x0000800080204009ULL, 0x2010004140002001ULL, 0x9800200280100080ULL, 0x1000100080080080ULL,
    0x0442000a00049020ULL, 0x2100040080020080ULL, 0x0800120400900148ULL, 0x0010040a00128541ULL,
    0x2800804000800030ULL, 0x1010002000400041ULL, 0x4000200011004100ULL, 0x0610008410800800ULL,
    0x0400802402800800ULL, 0xc100020080800400ULL, 0x0002000802000401ULL, 0x0182085882000401ULL,
    0x0220204000808000ULL, 0x2860100040024022ULL, 0x0001002004110040ULL, 0x99101042000a0020ULL,
    0x0004080004008080ULL, 0x0010040002008080ULL, 0x2012004881020004ULL, 0x8300842444820011ULL,
    0x0088403882010200ULL, 0x0820400080210100ULL, 0x0110910040a00300ULL, 0x0801100280080480ULL,
    0x0242009008200600ULL, 0x1002000489500200ULL, 0x0040800200010080ULL, 0x0091800041000080ULL,
    0x0000209300488001ULL, 0x04c1002414824001ULL, 0x020020000b001041ULL, 0x7000100004200901ULL,
    0x8002002004100802ULL, 0x30010002084c0007ULL, 0x0888221800813004ULL, 0x4000002840840112ULL,
};

constexpr uint64_t BISHOP_MULTIPLIERS[64] = {
    0xa010041108003100ULL, 0x006082020a002900ULL, 0x6810010619200000ULL, 0x08281a0520000408ULL,
    0x0001104001000400ULL, 0x0018901008048400ULL, 0x00040a0210245280ULL, 0x000200210808a402ULL,
    0x9140048410821200ULL, 0x0800091010820041ULL, 0x20504804832202c0ULL, 0x0100091401081000ULL,
    0x8021011140000012ULL, 0x0810020804450400ULL, 0x208b0542109008a2ULL, 0x0080084a08040204ULL,
    0x0040e2a80811244cULL, 0x2505022008008108ULL, 0x0430220100420040ULL, 0x010a040420220040ULL,
    0x1105000290400000ULL, 0x0093001200822120ULL, 0x4000a62048043004ULL, 0x280120048a015004ULL,
    0x006090002a020814ULL, 0x44042000240800d0ULL, 0x01102800040a4400ULL, 0x1004080080220040ULL,
    0x0001001011004024ULL, 0x0010044000805040ULL, 0x0914041200820100ULL, 0x0004821012821480ULL,
    0x0024040500c05021ULL, 0x0088611002080200ULL, 0x0116080a00040020ULL, 0x4000020080080080ULL,
    0x2450450140840040ULL, 0x0000880201484100ULL, 0x0222020404020092ULL, 0x8081110600002e00ULL,
    0x2842101105000801ULL, 0x1100809008001025ULL, 0x00020202221c0400ULL, 0x0422014022009020ULL,
    0x0210046102100c00ULL, 0xc004008082029102ULL, 0x00aa461801101200ULL, 0x0404080080201108ULL,
    0x020542108c205002ULL, 0x0410544804100100ULL, 0x0040910841100000ULL, 0x0400200042021100ULL,
    0x00004204850400c0ULL, 0x0200100410a42102ULL, 0x1040020801210102ULL, 0x0805040410420000ULL,
    0x2884804130100200ULL, 0x800c262201242000ULL, 0x1058000194108800ULL, 0x0014221054420204ULL,
    0x0104000012a02200ULL, 0x0200881003300100ULL, 0x0140400202840100ULL, 0x0402020801010201ULL,
};

constexpr int ROOK_DIRS[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BISHOP_DIRS[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

// Attacks found by walking each ray up to and including the first blocker.
Bitboard slow_attacks(Square s, Bitboard occupied, const int (*dirs)[2]) {
    Bitboard result = 0;
    for (int d = 0; d < 4; ++d) {
        int f = file_of(s) + dirs[d][0];
        int r = rank_of(s) + dirs[d][1];
        // File and rank are bounded separately, so a ray ends at the h-file instead of wrapping to
        // the a-file of the next rank.
        while (f >= 0 && f < 8 && r >= 0 && r < 8) {
            const Square t = make_square(f, r);
            result |= square_bb(t);
            if (contains(occupied, t)) break;
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return result;
}

// The rays from s without their last (edge) square: the occupancy that can
// change the attack set.
Bitboard relevant_mask(Square s, const int (*dirs)[2]) {
    Bitboard result = 0;
    for (int d = 0; d < 4; ++d) {
        int f = file_of(s) + dirs[d][0];
        int r = rank_of(s) + dirs[d][1];
        // Looks one step ahead and takes a square only if the ray goes on beyond it, since a
        // blocker on the last square hides nothing. A rook on a1 keeps b1 to g1 and a2 to a7, 12
        // squares; a bishop there keeps b2 to g7, 6 squares.
        while (f + dirs[d][0] >= 0 && f + dirs[d][0] < 8 && r + dirs[d][1] >= 0 && r + dirs[d][1] < 8) {
            result |= square_bb(make_square(f, r));
            f += dirs[d][0];
            r += dirs[d][1];
        }
    }
    return result;
}

void fill(MagicEntry* entries, Bitboard* table, const uint64_t* multipliers, const int (*dirs)[2]) {
    std::size_t offset = 0;
    for (int s = 0; s < 64; ++s) {
        MagicEntry& e = entries[s];
        e.mask = relevant_mask(static_cast<Square>(s), dirs);
        e.magic = multipliers[s];
        e.offset = offset;
        e.bits = static_cast<uint8_t>(popcount(e.mask));
        // Walk every subset of the mask (carry-rippler).
        Bitboard occ = 0;
        do {
            // Subsets may share an index only when their attack sets are equal; the later write
            // then stores the same value again.
            table[magic_index(e, occ)] = slow_attacks(static_cast<Square>(s), occ, dirs);
            // Subtracting the mask and masking again steps to the next larger subset. With mask
            // 1010 in binary the sets run 0000, 0010, 1000, 1010 and back to 0000, which ends the
            // loop; testing at the bottom lets the empty set be stored first.
            occ = (occ - e.mask) & e.mask;
        } while (occ);
        // The next square starts after the 2^bits entries of this one: for rooks a1 has 12 bits,
        // so b1 starts at 4096, and with b1's 11 bits c1 starts at 6144.
        offset += std::size_t{1} << e.bits;
    }
}

}  // namespace

// Zero until init_magics runs; bits would then be 0 and magic_index would shift by 64, which is
// undefined in C++.
MagicEntry ROOK_MAGICS[64];
MagicEntry BISHOP_MAGICS[64];
// The size is the sum of 2^bits over the squares: 4 corners of 4096, 24 other edge squares of 2048
// and 36 inner squares of 1024 make 102400.
Bitboard ROOK_ATTACKS[ROOK_TABLE_SIZE];
Bitboard BISHOP_ATTACKS[BISHOP_TABLE_SIZE];

void init_magics() {
    fill(ROOK_MAGICS, ROOK_ATTACKS, ROOK_MULTIPLIERS, ROOK_DIRS);
    fill(BISHOP_MAGICS, BISHOP_ATTACKS, BISHOP_MULTIPLIERS, BISHOP_DIRS);
}

}  // namespace tarvix
