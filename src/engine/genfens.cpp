/*
 * Turns a request's words into a count, a seed and an optional book, then draws random candidates
 * until enough of them pass a balance search. Candidates come from one generator seeded once, so
 * each draw depends on those before it. The cheap tests for dead ends and repeats run ahead of the
 * search, which is the costly step. Errors travel back as Result values, and an exception thrown
 * inside a balance search becomes one too.
 */
#include "engine/genfens.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "chess/movegen.h"
#include "chess/position/fen.h"
#include "chess/text.h"
#include "engine/book.h"
#include "engine/engine_state.h"
#include "engine/random_opening.h"
#include "engine/search/silent_search.h"

namespace tarvix {

namespace {

constexpr const char* USAGE = "usage: genfens N seed S book <None|file>";

Result<uint64_t, Error> parse_number(std::string_view what, std::string_view text) {
    const auto n = parse_int<uint64_t>(text);
    if (!n.ok())
        return Error("genfens: invalid " + std::string(what) + " " + echo(text), {n.error().message()});
    return n.value();
}

// The score of a single-threaded search of GENFENS_NODES nodes on a fresh
// table and cleared histories, from the side to move's point of view: each
// balance search stands alone.
Result<int, Error> balance_score(EngineState& state, const Position& pos) {
    if (!state.set_tt_size_mb(GENFENS_TABLE_MB)) return Error("genfens: cannot allocate the search table");
    try {
        const auto history = std::make_unique<History>();
        const SearchResult result =
            silent_search(pos, GENFENS_NODES, *state.table, *history, *state.network).result;
        // A result of depth 0 is not taken as a score: it falls through to the same error as an
        // exception.
        if (result.depth > 0) return int{result.score};
    } catch (const std::exception&) {
    }
    return Error("genfens: the balance search failed");
}

}  // namespace

Result<GenfensRequest, Error> parse_genfens(std::span<const std::string_view> args) {
    // The size test comes first, so the fixed indexes up to 4 below stay in range.
    if (args.size() < 5 || args[1] != "seed" || args[3] != "book") return Error(USAGE);
    GenfensRequest request;
    const auto count = parse_number("count", args[0]);
    if (!count.ok()) return count.error();
    const auto seed = parse_number("seed", args[2]);
    if (!seed.ok()) return seed.error();
    request.count = count.value();
    request.seed = seed.value();
    // The comparison is case-sensitive: "none" would be read as a file name.
    if (args[4] != "None") request.book_path = std::string(args[4]);
    return request;
}

Result<uint64_t, Error> run_genfens(const GenfensRequest& request,
                                    std::shared_ptr<const PerspectiveNet> network,
                                    const std::function<void(const std::string& fen)>& found_position,
                                    const std::function<bool()>& stopped) {
    // Calling an empty std::function throws, so the callback is tested before it is asked.
    const auto stopping = [&] { return stopped && stopped(); };
    std::vector<std::string> starts{START_FEN};
    if (request.book_path) {
        auto book = read_book(*request.book_path, stopped);
        // Asked before the book's result is looked at, so a stop during reading ends the run with
        // 0 and not with a read error.
        if (stopping()) return uint64_t{0};
        if (!book.ok()) return book.error();
        starts = std::move(book.value());
    }
    const int base_plies = request.book_path ? GENFENS_BOOK_PLIES : GENFENS_START_PLIES;

    auto state = EngineState::create(Fen::parse(START_FEN).value(), std::move(network));
    std::mt19937_64 rng(request.seed);
    // Every position drawn so far, kept or not, by its key: a position comes
    // out once and is searched once.
    std::unordered_set<uint64_t> seen;
    uint64_t found = 0, searched = 0, misses = 0;
    while (found < request.count && !stopping()) {
        if (misses >= GENFENS_MAX_MISSES) {
            return Error(
                "genfens: found " + std::to_string(found) + " of " + std::to_string(request.count) +
                    " positions",
                {"the last " + std::to_string(misses) + " candidates were repeats, dead ends or unbalanced"});
        }
        // Counted as a miss up front, so each `continue` below leaves it counted; only a kept
        // position sets the run back to 0.
        ++misses;
        const std::optional<Position> pos = random_opening(starts, base_plies, 1, rng);
        // The key is inserted last, once a legal move is known to exist; a failed insert means a
        // repeat, skipped without a second search.
        if (!pos || MoveGen(*pos).count() == 0 || !seen.insert(pos->hash).second) continue;
        const auto score = balance_score(*state, *pos);
        if (!score.ok()) return score.error();
        ++searched;
        // The bound is inclusive and holds for both signs: 300 and -300 are kept, 301 is not.
        if (std::abs(score.value()) > GENFENS_MAX_SCORE) continue;
        found_position(Fen::format(*pos));
        ++found;
        misses = 0;
    }
    return searched;
}

}  // namespace tarvix
