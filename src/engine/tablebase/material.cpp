/*
 * Turns material between a table's name, counts per role and a packed key, and takes the counts
 * from a name or from a position's bitboards. A material and its flip describe the same endgame,
 * so canonical() settles which of the two is used. canonical_materials() pairs up all possible
 * sides and keeps the pairs that pass that test.
 */
#include "engine/tablebase/material.h"

namespace tarvix::syzygy {

namespace {

// The pieces a side may have besides its king, strongest first.
constexpr Role STRONGEST_FIRST[5] = {Queen, Rook, Bishop, Knight, Pawn};

// A side's pieces besides the king, strongest first, as a word over
// STRONGEST_FIRST's indices, padded with zeros.
std::array<uint8_t, MAX_TABLE_PIECES> pieces_word(const Material& m, Color c) {
    // Zero is also the queen's index, so the padding looks like queens: words compare properly
    // only between sides with as many pieces, which canonical() makes sure of first.
    std::array<uint8_t, MAX_TABLE_PIECES> word{};
    int length = 0;
    for (uint8_t i = 0; i < 5; ++i)
        for (int k = 0; k < m.count[c][STRONGEST_FIRST[i]] && length < MAX_TABLE_PIECES; ++k)
            word[length++] = i;
    return word;
}

}  // namespace

std::string Material::name() const {
    std::string s;
    for (const Color c : {White, Black}) {
        if (c == Black) s += 'v';
        s += 'K';
        for (const Role r : STRONGEST_FIRST) s.append(count[c][r], role_letter(r));
    }
    return s;
}

std::optional<Material> Material::parse(std::string_view name) {
    const std::size_t v = name.find('v');
    if (v == std::string_view::npos) return std::nullopt;
    Material m;
    const std::string_view sides[2] = {name.substr(0, v), name.substr(v + 1)};
    for (const Color c : {White, Black}) {
        const std::string_view side = sides[c];
        if (side.empty() || side[0] != 'K') return std::nullopt;
        for (const char letter : side.substr(1)) {
            const auto role = parse_role(std::string_view(&letter, 1));
            // Only the exact letter name() writes is taken. The order of the letters is free:
            // "KPRvK" gives the same counts as "KRPvK".
            if (!role.ok() || role.value() == King || letter != role_letter(role.value()))
                return std::nullopt;
            ++m.count[c][role.value()];
        }
    }
    if (m.pieces() > MAX_TABLE_PIECES) return std::nullopt;
    return m;
}

Material Material::of(const Position& pos) {
    Material m;
    for (const Color c : {White, Black})
        for (const Role r : STRONGEST_FIRST) m.count[c][r] = static_cast<uint8_t>(popcount(pos.pieces(c, r)));
    return m;
}

int Material::pieces(Color c) const {
    int n = 1;
    for (const uint8_t k : count[c]) n += k;
    return n;
}

int Material::pieces() const { return pieces(White) + pieces(Black); }

// KRvKB has two pieces a side, and the rook's index 1 comes before the bishop's 2, so it is
// canonical and KBvKR is not. Equal sides pass too.
bool Material::canonical() const {
    if (pieces(White) != pieces(Black)) return pieces(White) > pieces(Black);
    // As many pieces: White's, strongest first, must not come after Black's.
    return pieces_word(*this, White) <= pieces_word(*this, Black);
}

uint64_t Material::key() const {
    uint64_t k = 0;
    for (const Color c : {White, Black})
        for (int r = 0; r < 5; ++r) k |= uint64_t{count[c][r]} << (4 * (5 * c + r));
    // White fills bits 0 to 19 and Black bits 20 to 39, so KRPvKR gives 0x100001001. A count above
    // 15 would spill into its neighbour.
    return k;
}

Color Material::leading_pawn_color() const {
    const int white = count[White][Pawn], black = count[Black][Pawn];
    // With two white pawns against one black, Black leads; without any pawns the answer is White.
    return black > 0 && (white == 0 || black < white) ? Black : White;
}

std::vector<Material> canonical_materials(int max_pieces) {
    if (max_pieces > MAX_TABLE_PIECES) max_pieces = MAX_TABLE_PIECES;
    // Every side of a king and up to five pieces, as counts per role.
    std::vector<std::array<uint8_t, 5>> sides;
    for (int p = 0; p <= 5; ++p)
        for (int n = 0; n <= 5 - p; ++n)
            for (int b = 0; b <= 5 - p - n; ++b)
                for (int r = 0; r <= 5 - p - n - b; ++r)
                    for (int q = 0; q <= 5 - p - n - b - r; ++q)
                        sides.push_back({uint8_t(p), uint8_t(n), uint8_t(b), uint8_t(r), uint8_t(q)});
    std::vector<Material> out;
    for (int total = 3; total <= max_pieces; ++total)
        for (const auto& white : sides)
            for (const auto& black : sides) {
                const Material m{{white, black}};
                // Two sides can hold up to twelve pieces together, so the total is checked as
                // well.
                if (m.pieces() == total && m.canonical()) out.push_back(m);
            }
    return out;
}

}  // namespace tarvix::syzygy
