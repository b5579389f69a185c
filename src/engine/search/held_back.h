// A held-back search, the engine's weaker play (UCI_LimitStrength): an
// ordinary search on a budget of nodes that looks at a few best lines instead
// of one, and plays one of them drawn by their scores, the better ones more
// likely, so that it errs the way a weaker player does (it misses the deeper
// tactics and now and then prefers a slightly worse move) and never plays a
// move no search looked at. What an Elo stands for is the engine's
// calibration (engine/strength.h); the search is told only the figures. At
// the top of the range the figures are one line, no budget and no draw: the
// full search on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvix {

struct HeldBack {
    // The lines searched: the moves the draw chooses among (more when
    // MultiPV asks for more). One line is the ordinary search.
    std::size_t lines = 1;
    // The search's nodes after its first iteration (which always completes,
    // so there are lines to choose among); none: only the clock and "go"
    // end it.
    std::optional<uint64_t> nodes;
    // How far below the best line, in centipawns, a line still has a fair
    // chance: a line `spread` worse is e times less likely. Zero: the best
    // line is played.
    double spread = 0;
    // The draw among the lines, one per search so that games vary.
    uint64_t seed = 0;
};

// The index of the line to play among lines whose scores are `scores`, best
// first: line i is chosen with a weight of exp(-(scores[0] - scores[i]) /
// spread), drawn with `seed`. Zero for a single line or no spread.
std::size_t choose_line(std::span<const int32_t> scores, double spread, uint64_t seed);

}  // namespace tarvix
