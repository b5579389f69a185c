// "genfens N seed S book <None|file>": opening positions for match managers
// that draw their own openings (OpenBench's book-generation workload runs
// `tarvix "genfens N seed S book None" quit` and reads the lines back).
//
// Each position is reached by a few random legal plies, from the start
// position or from a random position of the book, and kept only when it is
// new, the side to move has a legal move, and a short silent search of the
// engine scores it as balanced. The same request gives the same positions, in
// the same order, from the same build (the balance check uses its search and
// network).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chess/error.h"
#include "engine/eval/nnue.h"

namespace tarvix {

// Random plies from the start position: this many, or one more.
constexpr int GENFENS_START_PLIES = 8;
// Random plies from a book position: this many, or one more.
constexpr int GENFENS_BOOK_PLIES = 2;
// The balance check: a single-threaded search of this many nodes on a fresh
// table of GENFENS_TABLE_MB MiB must score the position within this many
// units of equality, in the search's own units (about 130 as "score cp"
// prints it with an opening's material).
constexpr uint64_t GENFENS_NODES = 5000;
constexpr uint64_t GENFENS_TABLE_MB = 1;
constexpr int GENFENS_MAX_SCORE = 300;
// Candidates in a row that may be repeats, dead ends or unbalanced before
// the request is given up as one the book cannot meet.
constexpr uint64_t GENFENS_MAX_MISSES = 10000;

struct GenfensRequest {
    uint64_t count = 0;
    uint64_t seed = 0;
    std::optional<std::string> book_path;  // none: from the start position
};

// Reads "N seed S book <None|path>" (the words after "genfens"). Words after
// these are ignored, so that a trailing "quit" in a one-shot command line
// does no harm.
Result<GenfensRequest, Error> parse_genfens(std::span<const std::string_view> args);

// Hands request.count positions, as FEN texts, to `found_position` one by
// one, balanced by searches with `network`. Returns the number of candidates
// searched; an unreadable book, or a run of GENFENS_MAX_MISSES candidates
// without a new balanced position, is an error (the positions found before
// it have been handed out). `stopped`, when given, is asked while the book
// is read and before each candidate: once it says yes, the run ends there,
// with no error. The balance searches run on the calling thread, whose stack
// must hold a search (the engine runs genfens on the search's thread).
Result<uint64_t, Error> run_genfens(const GenfensRequest& request,
                                    std::shared_ptr<const PerspectiveNet> network,
                                    const std::function<void(const std::string& fen)>& found_position,
                                    const std::function<bool()>& stopped = {});

}  // namespace tarvix
