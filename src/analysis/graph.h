// The graph of a game: White's winning chance after each move (so that a
// mate found does not flatten the rest of the game, as a score axis would),
// the inaccuracies, mistakes and blunders marked on it, the players, the
// result and the accuracies in the title. One SVG file a browser opens as
// it is.
#pragma once

#include <string>

#include "analysis/annotate.h"
#include "chess/pgn.h"

namespace tarvix {

// The SVG document of a resolved game and its review.
std::string game_graph_svg(const PgnGame& game, const GameReview& review);

}  // namespace tarvix
