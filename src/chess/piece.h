// Piece kinds (roles) and coloured pieces, with their letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chess/bitboard.h"
#include "chess/error.h"

namespace tarvix {

enum Role : uint8_t { Pawn = 0, Knight = 1, Bishop = 2, Rook = 3, Queen = 4, King = 5 };

constexpr int ROLE_COUNT = 6;

// A colour and a role in two bytes. Where a square may be empty the colour
// byte 2 means "no piece" and the role byte is then meaningless.
struct Piece {
    uint8_t color = 2;
    uint8_t role = 0;

    constexpr bool is_none() const { return color == 2; }
    constexpr Color col() const { return static_cast<Color>(color); }
    constexpr Role kind() const { return static_cast<Role>(role); }
    constexpr bool operator==(const Piece&) const = default;
};

constexpr Piece NO_PIECE{2, 0};
constexpr Piece make_piece(Color c, Role r) { return Piece{c, r}; }

// Upper-case letter of a role, "PNBRQK" in role order.
constexpr char role_letter(Role r) { return "PNBRQK"[r]; }

// Stops the program when a number that should be a role is not (an internal
// invariant, never reached by valid data).
Role role_from_index(unsigned index);

struct ParseRoleError {
    std::string text;
    std::string message() const { return "invalid role: " + text; }
};

struct ParsePieceError {
    std::string text;
    std::string message() const { return "invalid piece: " + text; }
};

// One character, p n b r q k in either case (king and pawn included).
Result<Role, ParseRoleError> parse_role(std::string_view text);
// One character: upper case is White, lower case Black.
Result<Piece, ParsePieceError> parse_piece(std::string_view text);

}  // namespace tarvix
