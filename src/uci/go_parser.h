// The words of "go": the search limits a GUI asks for.
#pragma once

#include <span>
#include <string_view>

#include "chess/error.h"
#include "engine/limits.h"

namespace tarvix {

// "go" arguments (without "perft") as search limits: the words of the
// protocol in any order, a later value replacing an earlier one; no words at
// all is an infinite search. The moves after "searchmoves" are only parsed
// here; whether they are legal depends on the position.
Result<Limits, Error> parse_go_limits(std::span<const std::string_view> args);

}  // namespace tarvix
