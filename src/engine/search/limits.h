// What a "go" command asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "chess/bitboard.h"
#include "chess/move.h"
#include "engine/search/held_back.h"

namespace tarvix {

struct Limits {
    std::optional<uint64_t> nodes;
    std::optional<int32_t> wtime;
    std::optional<int32_t> btime;
    std::optional<uint32_t> winc;
    std::optional<uint32_t> binc;
    std::optional<uint32_t> movestogo;
    std::optional<int32_t> movetime;
    std::optional<uint8_t> depth;
    std::optional<uint32_t> mate;   // stop at a mate in this many moves or fewer
    std::vector<Move> searchmoves;  // the root moves to search; all when empty
    bool infinite = false;
    bool ponder = false;                // no clock until "ponderhit"
    uint32_t multipv = 1;               // best lines to search (the MultiPV option)
    bool show_wdl = false;              // reports carry the expected result (the UCI_ShowWDL option)
    std::optional<HeldBack> held_back;  // play held back (UCI_LimitStrength, UCI_Elo)
};

}  // namespace tarvix
