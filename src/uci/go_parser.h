// The words of "go": the search limits a GUI asks for.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "engine/search/limits.h"

namespace tarvix {

// What a "go" asked for, and what of it could not be read.
struct GoRequest {
    Limits limits;
    // One error per word left out: a limit whose value is no number or that
    // has no value, a search move that is no move. The rest of the "go"
    // stands, so that it still gets its "bestmove".
    std::vector<Error> left_out;
};

// "go" arguments (without "perft") as search limits: the words of the
// protocol in any order, a later value replacing an earlier one; no words at
// all is an infinite search. A number beyond what its limit can hold is
// clamped to it ("depth 300", a clock of twenty digits, a negative
// increment); a negative clock is kept, as the little time it says is
// left, and a negative "movetime" is 0. The moves after "searchmoves" are
// only parsed here; whether they are legal depends on the position.
GoRequest parse_go_limits(std::span<const std::string_view> args);

}  // namespace tarvix
