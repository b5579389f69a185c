// The 16-bit move word and its UCI text form.
//
// Bits 0-5 from, 6-11 to, 12-15 promotion role (6 = none). Castling is the
// king's two-file step, en passant the pawn's diagonal step; neither carries a
// flag, the position recognises them when the move is made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chess/bitboard.h"
#include "chess/error.h"
#include "chess/piece.h"

namespace tarvix {

constexpr uint8_t NO_PROMOTION = 6;

struct Move {
    uint16_t raw = 0;

    constexpr Move() = default;
    constexpr explicit Move(uint16_t r) : raw(r) {}
    constexpr Move(Square from, Square to, uint8_t promotion = NO_PROMOTION)
        : raw(static_cast<uint16_t>(from | (to << 6) | (promotion << 12))) {}

    constexpr Square from() const { return static_cast<Square>(raw & 63); }
    constexpr Square to() const { return static_cast<Square>((raw >> 6) & 63); }
    constexpr uint8_t promotion() const { return static_cast<uint8_t>(raw >> 12); }
    constexpr bool is_promotion() const { return promotion() != NO_PROMOTION; }
    constexpr bool is_none() const { return raw == 0; }
    constexpr bool operator==(const Move&) const = default;
};

constexpr Move NO_MOVE{};
// The marker the search keeps in its move stack while a null move is searched.
constexpr Move NULL_MOVE{uint16_t{0xFFFF}};

// "e2e4", "e7e8q". The zero word prints as a1a1p.
std::string move_name(Move m);

struct ParseMoveError {
    enum Kind : uint8_t { InvalidLength, InvalidSquare, InvalidRole };
    Kind kind;
    std::size_t length = 0;     // InvalidLength
    ParseSquareError square{};  // InvalidSquare
    ParseRoleError role{};      // InvalidRole

    std::string message() const;
    Error to_error() const;
};

// Checks the text form only: legality is the caller's business.
Result<Move, ParseMoveError> parse_move(std::string_view text);

}  // namespace tarvix
