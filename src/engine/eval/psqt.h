// Hand-made evaluation: material plus piece-square bonuses, mid-game and
// end-game values blended by the game phase. Shown by the "eval" command beside
// the network score; the search never uses it.
#pragma once

#include <cstdint>

#include "chess/position.h"

namespace tarvix {

extern const int32_t PSQT_MG[6][64];
extern const int32_t PSQT_EG[6][64];

struct PSQTAccumulator {
    int32_t mg = 0;
    int32_t eg = 0;

    void reset(const Position& pos);
    void push();
    void pop();
    void add_piece(Piece p, Square s);
    void remove_piece(Piece p, Square s);

    // Saved (mg, eg) pairs of push; only used when moves are made with it.
    std::vector<std::pair<int32_t, int32_t>> saved;
};

// Score from the side to move's point of view.
int16_t score(const Position& pos, int32_t mg, int32_t eg);

}  // namespace tarvix
