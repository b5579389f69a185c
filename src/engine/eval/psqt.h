// Hand-made evaluation: material plus piece-square bonuses, mid-game and
// end-game values blended by the game phase. Shown by the "eval" command beside
// the network score; the search never uses it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "chess/position.h"
#include "chess/score.h"

namespace tarvix {

// Indexed by role and entry. Each side reads the table from its own side of the
// board: a white piece on square s reads entry s ^ 56, a black piece entry s, so
// entries 0..7 are the far rank for either side. Files are never mirrored.
extern const int32_t PSQT_MG[6][64];
extern const int32_t PSQT_EG[6][64];

constexpr int psqt_entry(Piece p, Square s) { return p.color == White ? s ^ 56 : s; }

// Piece-square sums, white's entries minus black's. The material is left to
// `score`, which counts it from the bitboards.
struct PSQTAccumulator {
    int32_t mg = 0;
    int32_t eg = 0;

    void reset(const Position& pos);
    void push() { saved.emplace_back(mg, eg); }
    void pop();
    void add_piece(Piece p, Square s);
    void remove_piece(Piece p, Square s);

    // Saved (mg, eg) pairs of push; only used when moves are made with it.
    std::vector<std::pair<int32_t, int32_t>> saved;
};

// Score from the side to move's point of view, given the sums of an accumulator
// reset on the same position.
int16_t score(const Position& pos, int32_t mg, int32_t eg);

}  // namespace tarvix
