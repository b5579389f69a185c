// The material of an endgame table: how many pieces of each kind each side
// has, as the table's file name spells it ("KRPvKR": the first side is the
// table's White). A position is probed in a table whose material is its own,
// or its own with the colours exchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/bitboard.h"
#include "chess/piece.h"
#include "chess/position.h"

namespace tarvix::syzygy {

// The most pieces, kings included, that a table of the format holds.
constexpr int MAX_TABLE_PIECES = 7;

struct Material {
    // Pieces of each role, pawn .. queen, of White and Black (the king is
    // always one and not counted).
    std::array<std::array<uint8_t, 5>, 2> count{};

    // "KRPvKR": each side its king, then its pieces strongest first.
    std::string name() const;
    // The name's material, or nothing when it is not two sides of a king and
    // pieces each with at most MAX_TABLE_PIECES pieces in all.
    static std::optional<Material> parse(std::string_view name);
    static Material of(const Position& pos);

    int pieces() const;  // kings included
    int pieces(Color c) const;
    bool has_pawns() const { return count[White][Pawn] + count[Black][Pawn] > 0; }
    bool symmetric() const { return count[White] == count[Black]; }
    Material flipped() const { return Material{{count[Black], count[White]}}; }
    // The name the published sets use for this material, or its flip: the
    // side with more pieces first, and of two sides with as many pieces the
    // one whose pieces, strongest first, come first in the order Q R B N P.
    bool canonical() const;
    // A number that tells materials apart (4 bits a count).
    uint64_t key() const;

    // The pawns that a pawn table's index starts from: the side with fewer
    // pawns, if it has any, White when both have as many.
    Color leading_pawn_color() const;

    bool operator==(const Material&) const = default;
};

// Every canonical material of 3 to `max_pieces` pieces (at most
// MAX_TABLE_PIECES), in order of piece count.
std::vector<Material> canonical_materials(int max_pieces);

}  // namespace tarvix::syzygy
