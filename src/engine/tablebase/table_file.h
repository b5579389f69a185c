// One table file read into place: the layout of its pieces and its
// compressed values, for each side to move it stores and, in pawn tables,
// each file of the leading pawn.
//
// A file is, in order: a magic number (which also tells WDL from DTZ and
// standard chess from the variants), the piece count and flags, the piece
// order of every table, the tables' code headers, the DTZ value maps, the
// tables' index and size regions, and their data at 64-byte boundaries.
// Reading checks every length against the file's size, so a truncated or
// corrupted file is refused here rather than read out of bounds later.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chess/error.h"
#include "engine/tablebase/encoding.h"
#include "engine/tablebase/material.h"
#include "engine/tablebase/pairs.h"

namespace tarvix::syzygy {

enum class TableKind : uint8_t { Wdl, Dtz };

constexpr uint32_t WDL_MAGIC = 0x5d23e871;
constexpr uint32_t DTZ_MAGIC = 0xa50c66d7;

// The four kinds of decided result, as the DTZ maps are numbered.
enum class DtzCategory : uint8_t { Win = 0, Loss = 1, CursedWin = 2, BlessedLoss = 3 };

class TableFile {
public:
    // `m` is the material of the file's name, in the table's colours.
    static Result<TableFile, Error> read(std::span<const uint8_t> bytes, const Material& m, TableKind kind);

    bool pawns() const { return pawns_; }
    // Sides to move stored: 2 in a WDL table of unlike sides, else 1.
    int sides() const { return sides_; }
    const PieceLayout& layout(int file, int side) const { return part(file, side).layout; }
    const PairsTable& values(int file, int side) const { return part(file, side).values; }

    // DTZ tables store one side to move (0 White, 1 Black, in the table's
    // colours), and as flags whether wins and losses within the fifty-move
    // rule count plies (otherwise moves, rounded down).
    int dtz_side(int file) const { return values(file, 0).flags() & 1; }
    bool dtz_plies_for_wins(int file) const { return values(file, 0).flags() & 4; }
    bool dtz_plies_for_losses(int file) const { return values(file, 0).flags() & 8; }
    // The distance (in the unit of dtz_plies_for_…) that a stored value
    // stands for in `category`; nothing for a value beyond its map.
    std::optional<int> dtz_distance(int file, DtzCategory category, uint16_t stored) const;

private:
    struct Part {
        PieceLayout layout;
        PairsTable values;
    };
    // A DTZ table's map from stored values to distances, per category.
    struct DtzMap {
        std::array<std::span<const uint8_t>, 4> entries;
        bool wide = false;  // 16-bit entries
    };
    const Part& part(int file, int side) const { return parts_[file * sides_ + side]; }

    bool pawns_ = false;
    int sides_ = 1;
    std::vector<Part> parts_;
    std::vector<std::optional<DtzMap>> dtz_maps_;  // per file
};

}  // namespace tarvix::syzygy
