// How a table numbers its positions. The pieces sit in slots in an order the
// file chooses; the first slots form a leading group placed by the board's
// symmetries (pawnless tables: the eight turns and reflections of the board,
// reducing the first piece to the triangle a1-d1-d4; pawn tables: the mirror
// a-h, putting the leading pawn on files a to d), and every further group of
// like pieces is a combination of the squares still free. The index is the
// sum of each group's number times its factor, the factors in an order the
// file also chooses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "chess/bitboard.h"
#include "chess/error.h"
#include "chess/piece.h"
#include "engine/tablebase/material.h"

namespace tarvix::syzygy {

using SquareList = std::array<Square, MAX_TABLE_PIECES>;

// A piece as the files write it: pawn 1 .. king 6, plus 8 for Black.
constexpr uint8_t piece_code(Color c, Role r) { return static_cast<uint8_t>(c * 8 + r + 1); }
constexpr Color code_color(uint8_t code) { return static_cast<Color>(code >> 3); }
constexpr Role code_role(uint8_t code) { return static_cast<Role>((code & 7) - 1); }

// Pawn squares in the order that picks a pawn table's leading pawn: the
// pawn nearest the edge files, then the lowest rank, leads.
constexpr int pawn_lead_order(Square s) {
    const int f = file_of(s);
    return 6 * (f < 4 ? f : 7 - f) + rank_of(s) - 1;
}
// The four files of a pawn table: the leading pawn's distance from the
// nearer edge, 0 (a or h) to 3 (d or e).
constexpr int pawn_table_file(Square s) {
    const int f = file_of(s);
    return f < 4 ? f : 7 - f;
}

// The slots and index arithmetic of one table: one side to move and, in pawn
// tables, one file of the leading pawn.
struct PieceLayout {
    int count = 0;        // slots, kings included
    int lead = 0;         // slots in the leading group
    int other_pawns = 0;  // pawn tables: the other side's pawns, in the slots after the leading ones
    bool pawns = false;
    bool king_pair = false;                         // pawnless, with no unique piece but the kings: they lead
    int file = 0;                                   // pawn tables: the leading pawn's file, 0 .. 3
    std::array<uint8_t, MAX_TABLE_PIECES> codes{};  // piece code per slot, in the table's colours
    std::array<uint8_t, MAX_TABLE_PIECES> group{};  // at a group's first slot: its size
    std::array<uint64_t, MAX_TABLE_PIECES> factor{};  // at a group's first slot: its factor
    uint64_t size = 0;                                // indices in the table

    // The index of the position whose pieces stand on `squares`, one per
    // slot (in a pawn table the leading pawn first, on the square that
    // pawn_lead_order puts first), in the table's colours and orientation.
    // Reorders and reflects the squares. Nothing when the squares are not a
    // position of the table (kings side by side).
    std::optional<uint64_t> index(SquareList& squares) const;
};

// The layout the file describes for material `m` (in the table's colours):
// `codes` the piece code of each slot, `order` and `order2` the places of
// the leading group's and (pawn tables) the other pawns' factors. An error
// when they do not describe the material.
Result<PieceLayout, Error> make_layout(const Material& m, std::span<const uint8_t> codes, int order,
                                       int order2, int file);

}  // namespace tarvix::syzygy
