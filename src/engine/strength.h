// A weaker engine for people to play against (the UCI_LimitStrength and
// UCI_Elo options). A held-back search is an ordinary one with fewer nodes
// and a few best lines instead of one; the move played is drawn among those
// lines, the better ones more likely, so that the engine errs the way a
// player of that strength does (it misses the deeper tactics and now and then
// prefers a slightly worse move) and never plays a move no search looked at.
// The draw is seeded per search, so that games vary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvix {

// The range of UCI_Elo, as measured against a reference engine's own
// strength scale at 10+0.1 (docs/strength-limit.md).
constexpr int MIN_LIMITED_ELO = 1350;
constexpr int MAX_LIMITED_ELO = 2300;
constexpr int DEFAULT_LIMITED_ELO = 1500;

// The lines a held-back search looks at: the moves it may choose among.
constexpr std::size_t LIMITED_STRENGTH_LINES = 4;

struct StrengthLimit {
    int elo = DEFAULT_LIMITED_ELO;
    uint64_t seed = 0;  // the draw among the lines
};

// How a strength plays: the nodes of its search after the first iteration
// (which always completes, so there are lines to choose among), and how far
// below the best line, in centipawns, a line still has a fair chance: a line
// `spread` worse is e times less likely.
struct StrengthSettings {
    uint64_t nodes;
    double spread;
};
StrengthSettings strength_settings(int elo);

// The index of the line to play among lines whose scores are `scores`, best
// first: line i is chosen with a weight of exp(-(scores[0] - scores[i]) /
// spread), drawn with `seed`. Zero for a single line.
std::size_t choose_line(std::span<const int16_t> scores, double spread, uint64_t seed);

}  // namespace tarvix
