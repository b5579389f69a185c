// How a search tells the world what it finds: one report for each finished
// iteration of the worker that reports (and, in a long search, for each
// failed aspiration window and each root move it starts), one with the move
// to play, word of resources it had to do without, and notes for a
// developer. The protocol layer writes them as "info" and "bestmove" lines,
// error reports and "info string" lines; bench passes the protocol's, and
// the training tools and the balance checks pass none at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "chess/move.h"
#include "chess/score.h"
#include "engine/eval/wdl.h"

namespace tarvix {

// One iteration's line. Its score is exact, or only a bound when an
// aspiration window failed (Lower: the score is at least this; Upper: at most).
struct IterationReport {
    int32_t depth = 0;
    int32_t seldepth = 0;  // the deepest ply the worker reached in the iteration
    int32_t score = 0;     // the side to move's, in engine units; mate scores beyond MATE_BOUND
    Bound bound = Bound::Exact;
    int material = 0;  // at the root, counted as the WDL model counts it: what the printed score is scaled by
    std::chrono::steady_clock::duration elapsed{};  // since the worker started
    uint64_t nodes = 0;                             // all workers together
    int hashfull = 0;                               // per mille of the table in use
    std::optional<uint64_t> tbhits;  // endgame-table probes, all workers, when tables are in use
    std::span<const Move> pv;
    int multipv = 0;                        // the line's rank when several lines are searched; 0 with one
    std::optional<Wdl> wdl = std::nullopt;  // the expected result, when it is to be shown
};

class SearchReporter {
public:
    virtual ~SearchReporter() = default;
    // A finished iteration's line, or, during an iteration, an aspiration
    // window's failed search (a bound).
    virtual void iteration(const IterationReport& report) = 0;
    // The root move now being searched in the iteration of `depth`, the
    // `number`th of the iteration: reported once a search has run a second.
    virtual void current_move(int32_t depth, Move move, int number) = 0;
    // NO_MOVE as `best` when the root has no legal move; `ponder` is NO_MOVE
    // unless the line has a reply and the Ponder option is on.
    virtual void best_move(Move best, Move ponder) = 0;
    // A complete report line, such as a thread that could not start.
    virtual void trouble(std::string_view message) = 0;
    // A line for the developer watching: the budget a search starts with,
    // what it ended with. Shown only when asked for ("debug on").
    virtual void note(std::string_view text) = 0;
};

}  // namespace tarvix
