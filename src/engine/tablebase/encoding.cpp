#include "engine/tablebase/encoding.h"

#include <string>
#include <utility>

namespace tarvix::syzygy {

namespace {

constexpr bool on_diagonal(Square s) { return file_of(s) == rank_of(s); }
constexpr bool above_diagonal(Square s) { return rank_of(s) > file_of(s); }
constexpr Square transpose(Square s) { return make_square(rank_of(s), file_of(s)); }
constexpr bool adjacent_or_same(Square a, Square b) {
    const int df = file_of(a) - file_of(b), dr = rank_of(a) - rank_of(b);
    return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

// C(n, k) for k up to 6, as binomial[k][n].
constexpr auto BINOMIAL = [] {
    std::array<std::array<uint64_t, 64>, 7> b{};
    for (int n = 0; n < 64; ++n) b[0][n] = 1;
    for (int k = 1; k < 7; ++k)
        for (int n = 1; n < 64; ++n) b[k][n] = b[k - 1][n - 1] + b[k][n - 1];
    return b;
}();

// The ten squares a pawnless table's first piece is reduced to: the six
// below the diagonal, then the four on it.
constexpr Square TRIANGLE_SQUARES[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};
constexpr auto TRIANGLE = [] {
    std::array<int8_t, 64> t{};
    t.fill(-1);
    for (int i = 0; i < 10; ++i) t[TRIANGLE_SQUARES[i]] = static_cast<int8_t>(i);
    return t;
}();

// The 28 squares below the diagonal, numbered a1 upwards.
constexpr auto LOWER = [] {
    std::array<int8_t, 64> t{};
    t.fill(-1);
    int8_t n = 0;
    for (Square s = 0; s < 64; ++s)
        if (file_of(s) > rank_of(s)) t[s] = n++;
    return t;
}();

// The 462 placements of two kings that no symmetry maps onto each other:
// the first king on one of the six triangle squares off the diagonal and
// the second anywhere not touching it, then the first on the diagonal and
// the second below it, then both on the diagonal.
constexpr auto KING_PAIRS = [] {
    std::array<std::array<int16_t, 64>, 10> t{};
    for (auto& row : t) row.fill(-1);
    int16_t n = 0;
    for (int i = 0; i < 10; ++i)
        for (Square s = 0; s < 64; ++s)
            if (!adjacent_or_same(TRIANGLE_SQUARES[i], s) && (i < 6 || file_of(s) > rank_of(s)))
                t[i][s] = n++;
    for (int i = 6; i < 10; ++i)
        for (Square s = 0; s < 64; ++s)
            if (!adjacent_or_same(TRIANGLE_SQUARES[i], s) && on_diagonal(s)) t[i][s] = n++;
    return t;
}();
constexpr uint64_t KING_PAIR_COUNT = 462;

// Placements of three unique leading pieces: first piece off the diagonal;
// on it with the second below; both on it with the third below; all three
// on it.
constexpr uint64_t LEAD3_OFF = 6 * 63 * 62;
constexpr uint64_t LEAD3_SECOND_OFF = 4 * 28 * 62;
constexpr uint64_t LEAD3_THIRD_OFF = 4 * 7 * 28;
constexpr uint64_t LEAD3_COUNT = LEAD3_OFF + LEAD3_SECOND_OFF + LEAD3_THIRD_OFF + 4 * 7 * 6;

// Leading pawns: the leading pawn on one of the 24 squares of files a-d
// (ranks 2-7, numbered by pawn_lead_order), the others of its colour a
// combination of the squares that come after it in the order below, which
// runs from the edge files inwards and from rank 2 upwards, a side before
// its mirror.
constexpr int pawn_twist(Square s) {
    const int f = file_of(s);
    const int from_edge = f < 4 ? f : 7 - f;
    return 12 * (3 - from_edge) + 2 * (6 - rank_of(s)) + (f < 4 ? 1 : 0);
}
constexpr Square lead_square(int order) { return make_square(order / 6, order % 6 + 1); }

struct PawnCounts {
    // [pawns after the leader][leader's order]: index of the leader's first placement within its file.
    std::array<std::array<uint64_t, 24>, 6> first{};
    std::array<std::array<uint64_t, 4>, 6> per_file{};  // placements per file
};
constexpr auto PAWN_COUNTS = [] {
    PawnCounts p{};
    for (int t = 0; t < 6; ++t)
        for (int f = 0; f < 4; ++f) {
            uint64_t sum = 0;
            for (int j = 6 * f; j < 6 * f + 6; ++j) {
                p.first[t][j] = sum;
                sum += BINOMIAL[t][pawn_twist(lead_square(j))];
            }
            p.per_file[t][f] = sum;
        }
    return p;
}();

template <class Less>
void sort_slots(SquareList& sq, int from, int to, Less less) {
    for (int i = from + 1; i < to; ++i)
        for (int j = i; j > from && less(sq[j], sq[j - 1]); --j) std::swap(sq[j], sq[j - 1]);
}

// The number of a group of like pieces in slots [from, from + size): a
// combination of the squares the earlier slots leave free, less `skip`
// (the first rank, for pawns).
uint64_t group_index(SquareList& sq, int from, int size, int skip) {
    sort_slots(sq, from, from + size, [](Square a, Square b) { return a < b; });
    uint64_t s = 0;
    for (int m = 0; m < size; ++m) {
        const Square p = sq[from + m];
        int below = 0;
        for (int l = 0; l < from; ++l) below += sq[l] < p;
        s += BINOMIAL[m + 1][p - below - skip];
    }
    return s;
}

uint64_t three_lead_index(const SquareList& sq) {
    const Square a = sq[0], b = sq[1], c = sq[2];
    const int i = b > a;
    const int j = (c > a) + (c > b);
    if (!on_diagonal(a)) return TRIANGLE[a] * 63 * 62 + (b - i) * 62 + (c - j);
    if (!on_diagonal(b)) return LEAD3_OFF + rank_of(a) * 28 * 62 + LOWER[b] * 62 + (c - j);
    if (!on_diagonal(c))
        return LEAD3_OFF + LEAD3_SECOND_OFF + rank_of(a) * 7 * 28 + (rank_of(b) - i) * 28 + LOWER[c];
    return LEAD3_OFF + LEAD3_SECOND_OFF + LEAD3_THIRD_OFF + rank_of(a) * 7 * 6 + (rank_of(b) - i) * 6 +
           (rank_of(c) - j);
}

Error layout_error(const Material& m, const std::string& what) {
    return Error("the pieces of " + m.name() + " are described wrongly: " + what);
}

}  // namespace

std::optional<uint64_t> PieceLayout::index(SquareList& sq) const {
    uint64_t idx;
    int next;
    if (!pawns) {
        if (file_of(sq[0]) >= 4)
            for (int i = 0; i < count; ++i) sq[i] ^= 7;
        if (rank_of(sq[0]) >= 4)
            for (int i = 0; i < count; ++i) sq[i] ^= 56;
        // The diagonal reflection decides by the first piece off the
        // diagonal, if it is one of the leading group.
        int i = 0;
        while (i < count && on_diagonal(sq[i])) ++i;
        if (i < lead && above_diagonal(sq[i]))
            for (int k = 0; k < count; ++k) sq[k] = transpose(sq[k]);
        if (king_pair) {
            const int16_t pair = KING_PAIRS[TRIANGLE[sq[0]]][sq[1]];
            if (pair < 0) return std::nullopt;
            idx = static_cast<uint64_t>(pair);
        } else {
            idx = three_lead_index(sq);
        }
        next = lead;
    } else {
        if (file_of(sq[0]) >= 4)
            for (int i = 0; i < count; ++i) sq[i] ^= 7;
        for (int i = 0; i < lead + other_pawns; ++i)
            if (rank_of(sq[i]) == 0 || rank_of(sq[i]) == 7) return std::nullopt;
        sort_slots(sq, 1, lead, [](Square a, Square b) { return pawn_twist(a) > pawn_twist(b); });
        const int t = lead - 1;
        idx = PAWN_COUNTS.first[t][pawn_lead_order(sq[0])];
        for (int i = 1; i <= t; ++i) idx += BINOMIAL[lead - i][pawn_twist(sq[i])];
        next = lead + other_pawns;
    }
    idx *= factor[0];
    if (other_pawns > 0) idx += group_index(sq, lead, other_pawns, 8) * factor[lead];
    for (; next < count; next += group[next]) idx += group_index(sq, next, group[next], 0) * factor[next];
    return idx < size ? std::optional<uint64_t>(idx) : std::nullopt;
}

Result<PieceLayout, Error> make_layout(const Material& m, std::span<const uint8_t> codes, int order,
                                       int order2, int file) {
    PieceLayout L;
    L.count = m.pieces();
    L.pawns = m.has_pawns();
    L.file = file;
    if (static_cast<int>(codes.size()) != L.count) return layout_error(m, "wrong number of pieces");

    // Each code must be a piece of the material, as often as it has it.
    std::array<int, 16> wanted{};
    for (const Color c : {White, Black}) {
        wanted[piece_code(c, King)] = 1;
        for (int r = 0; r < 5; ++r) wanted[piece_code(c, static_cast<Role>(r))] = m.count[c][r];
    }
    for (int i = 0; i < L.count; ++i) {
        const uint8_t code = codes[i];
        if (code >= 16 || (code & 7) == 0 || (code & 7) == 7 || wanted[code] == 0)
            return layout_error(m, "piece code " + std::to_string(code));
        --wanted[code];
        L.codes[i] = code;
    }

    if (L.pawns) {
        const Color leading = m.leading_pawn_color();
        L.lead = m.count[leading][Pawn];
        L.other_pawns = m.count[~leading][Pawn];
        for (int i = 0; i < L.lead + L.other_pawns; ++i)
            if (L.codes[i] != piece_code(i < L.lead ? leading : ~leading, Pawn))
                return layout_error(m, "the pawns do not come first");
        L.group[0] = static_cast<uint8_t>(L.lead);
        if (L.other_pawns > 0) L.group[L.lead] = static_cast<uint8_t>(L.other_pawns);
    } else {
        int unique = 0;
        for (const Color c : {White, Black}) {
            unique += 1;  // the king
            for (const uint8_t k : m.count[c]) unique += k == 1;
        }
        L.king_pair = unique < 3;
        L.lead = L.king_pair ? 2 : 3;
        for (int i = 0; i < L.lead; ++i) {
            int same = 0;
            for (int k = 0; k < L.count; ++k) same += L.codes[k] == L.codes[i];
            if (same != 1) return layout_error(m, "a leading piece is not unique");
        }
        L.group[0] = static_cast<uint8_t>(L.lead);
    }
    // The other pieces, in groups of like pieces that must each be whole.
    const int first_piece = L.lead + L.other_pawns;
    for (int i = first_piece; i < L.count;) {
        int j = i;
        while (j < L.count && L.codes[j] == L.codes[i]) ++j;
        int all = 0;
        for (int k = 0; k < L.count; ++k) all += L.codes[k] == L.codes[i];
        if (all != j - i) return layout_error(m, "like pieces are not together");
        L.group[i] = static_cast<uint8_t>(j - i);
        i = j;
    }

    // The factors, from 1 upwards: the leading group's at place `order`, the
    // other pawns' at `order2`, the remaining groups in slot order.
    const bool second_pawns = L.other_pawns > 0;
    if (!second_pawns) order2 = -1;
    bool lead_done = false, pawns_done = !second_pawns;
    uint64_t f = 1;
    int next = first_piece, free = 64 - first_piece;
    for (int k = 0; k <= MAX_TABLE_PIECES && (next < L.count || k == order || k == order2); ++k) {
        if (k == order) {
            L.factor[0] = f;
            f *= L.pawns ? PAWN_COUNTS.per_file[L.lead - 1][file]
                         : (L.king_pair ? KING_PAIR_COUNT : LEAD3_COUNT);
            lead_done = true;
        } else if (k == order2) {
            L.factor[L.lead] = f;
            f *= BINOMIAL[L.other_pawns][48 - L.lead];
            pawns_done = true;
        } else {
            L.factor[next] = f;
            f *= BINOMIAL[L.group[next]][free];
            free -= L.group[next];
            next += L.group[next];
        }
    }
    if (!lead_done || !pawns_done || next != L.count) return layout_error(m, "the factor order is wrong");
    L.size = f;
    return L;
}

}  // namespace tarvix::syzygy
