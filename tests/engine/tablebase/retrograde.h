// A retrograde solver of the endings of White's king and one piece against
// the bare black king: the exact result and the distance to zeroing (DTZ),
// found from the game graph alone, to check the table reader against.
//
// Every position (both kings, the piece, the side to move) is a node and every
// legal move an edge. Results come backwards from the positions whose value
// is known (mates, and the moves out of the ending: a capture of the piece is
// a draw, a promotion leads into the ending of the new piece, solved first).
// Distances then come backwards from the zeroing moves: the winner's capture,
// pawn move or mate that keeps the win counts one ply, and otherwise the
// winner takes the shortest way and the loser the longest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "chess/bitboard.h"
#include "chess/piece.h"

namespace tarvix::test {

class ThreePieceSolver {
public:
    struct Value {
        int wdl = 0;  // -2 loss, 0 draw, 2 win, for the side to move
        int dtz = 0;  // in plies, signed like the result; a mated side -1
    };

    // Solves White's king and `piece` (not a king) against the black king.
    explicit ThreePieceSolver(Role piece);

    // Whether the position is legal: three squares apart, the kings not side
    // by side, a pawn not on its first or last rank, the side not to move
    // not in check.
    bool legal(Square white_king, Square black_king, Square piece, Color to_move) const;
    Value value(Square white_king, Square black_king, Square piece, Color to_move) const;

    // The longest distance to zeroing in the ending.
    int longest() const { return longest_; }
    // A pawn ending's solutions of the pieces it promotes to: queen, rook,
    // bishop or knight.
    const ThreePieceSolver& promotion(Role piece) const { return *promotions_[Queen - piece]; }

private:
    static std::size_t node(Square wk, Square bk, Square piece, Color to_move) {
        return ((std::size_t{to_move} * 64 + wk) * 64 + bk) * 64 + piece;
    }
    void solve();

    Role piece_;
    std::vector<std::unique_ptr<ThreePieceSolver>> promotions_;  // queen, rook, bishop, knight
    std::vector<uint8_t> legal_;
    std::vector<int8_t> wdl_;
    std::vector<int16_t> dtz_;
    int longest_ = 0;
};

}  // namespace tarvix::test
