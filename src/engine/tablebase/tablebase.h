// Syzygy endgame tables, read by the engine's own reader: for positions of
// few pieces, the exact result under the fifty-move rule (WDL, files
// .rtbw) and the distance to the next capture or pawn move that keeps it
// (DTZ, files .rtbz).
//
// init() finds the tables in a list of folders and checks each file; a file
// is mapped into memory when it is first probed, once, behind a flag that
// later probes read without a lock. Probes are const and may run on every
// search thread at once; they allocate nothing once a table is mapped (the
// position's saved-state stack needs room for MAX_PROBE_PLIES more moves,
// which the search reserves). init() must not run while a probe does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"

namespace tarvix {

// A result for the side to move, with the fifty-move count at zero (as right
// after a capture or a pawn move). The cursed win is a win that the
// fifty-move rule turns into a draw (the conversion takes more than 100 plies
// with best defence), the blessed loss its other side.
enum class TablebaseWdl : int8_t { Loss = -2, BlessedLoss = -1, Draw = 0, CursedWin = 1, Win = 2 };

// The distance in plies, from the side to move, to the next capture or pawn
// move (or the mate) with which the winning side keeps its result: positive
// for wins, negative for losses, 0 for draws. A win within the fifty-move
// rule is 1 to 100 (1: the winning zeroing move or the mate is on the board),
// a cursed win more than 100; losses mirror them, -1 being a mate on the
// board or a forced capture. Most files count wins and losses within the
// rule in moves, not plies: then `rounded` is set and the true distance may
// be one ply more than `plies` (in magnitude). Cursed wins and blessed losses
// are always rounded. With the fifty-move count at n, a win of distance d
// (d + 1 when rounded) is kept under the rule when d + n <= 100.
struct Dtz {
    int plies = 0;
    bool rounded = false;
    bool operator==(const Dtz&) const = default;
};

class Tablebases {
public:
    // Moves a probe may make and unmake on the position it is given.
    static constexpr int MAX_PROBE_PLIES = 16;

    struct Found {
        int wdl = 0;                  // tables with a usable WDL file
        int dtz = 0;                  // tables with a usable DTZ file
        int max_pieces = 0;           // of the largest table found, kings included
        int missing_folders = 0;      // folders of the list that do not exist
        std::vector<Error> problems;  // missing folders and refused files, one each
    };

    Tablebases();
    ~Tablebases();
    Tablebases(const Tablebases&) = delete;
    Tablebases& operator=(const Tablebases&) = delete;

    // Forgets the tables found before, then looks for every table of up to
    // seven pieces in `folders` (the first folder that has a file wins) and
    // checks each file it finds. An empty list finds nothing.
    Found init(const std::vector<std::string>& folders);
    // The folders of a search path: `path` split at ':', empty parts dropped.
    static std::vector<std::string> split_path(std::string_view path);

    // The most pieces, kings included, of a table found; 0 with none.
    int max_pieces() const { return max_pieces_; }

    // The position's result, or nothing: no table for it (or for a position
    // a capture leads to), castling rights, a file that failed. The
    // position is left as it was.
    std::optional<TablebaseWdl> probe_wdl(Position& pos) const;
    // The position's DTZ, or nothing as for probe_wdl (the WDL file is
    // needed too).
    std::optional<Dtz> probe_dtz(Position& pos) const;

    // Files that failed when first mapped, each returned once.
    std::vector<Error> take_problems() const;

private:
    struct LazyTable;
    struct Entry;
    struct KeyRef {
        uint64_t key;
        uint32_t entry;
        bool flipped;  // the position's White is the table's Black
    };
    struct Slot;

    bool probeable(const Position& pos) const;
    std::optional<int> search_wdl(Position& pos, int alpha, int beta, bool with_en_passant) const;
    std::optional<int> child_wdl(Position& pos, int alpha, int beta) const;
    std::optional<int> table_wdl(const Position& pos) const;
    std::optional<Dtz> dtz(Position& pos, int depth) const;
    std::optional<Dtz> dtz_by_search(Position& pos, int wdl, bool zeroing_keeps, int depth) const;
    std::optional<Slot> locate(const Position& pos, bool dtz) const;

    std::vector<std::unique_ptr<Entry>> entries_;
    std::vector<KeyRef> keys_;  // sorted by key
    int max_pieces_ = 0;
};

}  // namespace tarvix
