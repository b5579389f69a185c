// Openings drawn at random, for genfens and the training-data generator: a
// uniformly drawn legal move, and a walk of a few such moves from a start
// position. The same generator state gives the same opening.
#pragma once

#include <optional>
#include <random>
#include <span>
#include <string>

#include "chess/move.h"
#include "chess/position.h"

namespace tarvix {

// A uniformly drawn legal move of `pos`, in the generator's order; NO_MOVE
// when there is none.
Move random_legal_move(const Position& pos, std::mt19937_64& rng);

// One of `starts` (FEN texts, which take less room than positions in a large
// book; drawn at random when there are several), then `plies` to `plies +
// extra_plies` random legal moves, the count drawn first. The moves played
// are no part of the opening's history. None when a start is no FEN or a
// move finds no legal move.
std::optional<Position> random_opening(std::span<const std::string> starts, int plies, int extra_plies,
                                       std::mt19937_64& rng);

}  // namespace tarvix
