// A weaker engine for people to play against (the UCI_LimitStrength and
// UCI_Elo options): what a strength stands for. A held-back search
// (search/held_back.h) is an ordinary one with fewer nodes and a few best
// lines instead of one, the move played drawn among those lines; here the
// Elo the option names is turned into its node budget and the spread of its
// draw, as calibrated in docs/strength-limit.md.
#pragma once

#include <cstdint>

namespace tarvix {

// The range of UCI_Elo, as measured against a reference engine's own
// strength scale at 10+0.1 (docs/strength-limit.md).
constexpr int MIN_LIMITED_ELO = 1350;
constexpr int MAX_LIMITED_ELO = 2300;
constexpr int DEFAULT_LIMITED_ELO = 1500;

// How a strength plays: the nodes of its search after the first iteration
// (which always completes, so there are lines to choose among), and how far
// below the best line, in centipawns, a line still has a fair chance: a line
// `spread` worse is e times less likely.
struct StrengthSettings {
    uint64_t nodes;
    double spread;
};
StrengthSettings strength_settings(int elo);

}  // namespace tarvix
