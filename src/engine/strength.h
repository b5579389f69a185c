// A weaker engine for people to play against (the UCI_LimitStrength and
// UCI_Elo options): what a strength stands for. A held-back search
// (search/held_back.h) is an ordinary one with fewer nodes and a few best
// lines instead of one, the move played drawn among those lines; here the
// Elo the option names is turned into its lines, its node budget and the
// spread of its draw, as calibrated in docs/strength-limit.md. The top of
// the range is the full search, one line with no budget and no draw.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/search/held_back.h"

namespace tarvix {

// The range of UCI_Elo, as measured against a reference engine's own
// strength scale at 10+0.1 (docs/strength-limit.md): the top is where the
// full search on one thread plays on that scale.
constexpr int MIN_LIMITED_ELO = 1350;
constexpr int MAX_LIMITED_ELO = 2600;
constexpr int DEFAULT_LIMITED_ELO = 1500;

// How a strength plays: how many lines it searches, the nodes of its search
// after the first iteration (which always completes, so there are lines to
// choose among; none: no budget), and how far below the best line, in
// centipawns, a line still has a fair chance: a line `spread` worse is e
// times less likely. `lines` may fall between two whole numbers: each
// search then takes the one above with the chance of the fraction, so the
// strength rises evenly where a whole line less would be a jump.
struct StrengthSettings {
    double lines;
    std::optional<uint64_t> nodes;
    double spread;
};
StrengthSettings strength_settings(int elo);

// The held-back search of one "go" at `settings`: its whole number of lines
// drawn with `seed`, which also seeds its draw among the lines.
HeldBack held_back_search(const StrengthSettings& settings, uint64_t seed);

}  // namespace tarvix
