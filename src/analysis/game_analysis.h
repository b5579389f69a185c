// The per-position loop of game analysis: every position of a game's main
// line searched in turn, the first before the first move and the last after
// the last, on one engine state that keeps its table and histories from
// move to move as in a game (and is cleared between games). Each search
// has the same budget, so that the scores of consecutive positions compare.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chess/error.h"
#include "chess/move.h"
#include "chess/pgn.h"
#include "chess/position.h"
#include "engine/engine_state.h"
#include "engine/eval/nnue.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

// What one position's search costs: one of the three.
struct SearchBudget {
    std::optional<uint64_t> nodes;  // all threads together
    std::optional<uint8_t> depth;
    std::optional<int32_t> movetime_ms;
};

struct AnalyserSettings {
    SearchBudget budget;
    uint64_t threads = 1;
    uint64_t hash_mb = 64;
    std::string syzygy_path;  // "" for no endgame tables
    std::shared_ptr<const PerspectiveNet> network;
    // Where a search's trouble goes (a thread it could not start, a table
    // file that failed); called from the job's thread.
    std::function<void(const std::string&)> warn;
};

// How the game stands in a position where it may be over.
enum class GameEnd : uint8_t { None, Checkmate, Stalemate, DrawnByRule };

// One position of the game and what the search made of it.
struct PositionEval {
    Color side_to_move = White;
    int material = 0;  // as the WDL model counts it
    GameEnd end = GameEnd::None;
    // The side to move's score as the "info" lines give it (a table's result
    // at a root the tables rank): engine units, mates beyond MATE_BOUND.
    int32_t score = 0;
    Move best = NO_MOVE;     // NO_MOVE where the game is over
    std::vector<Move> line;  // the best line, from the position
    int depth = 0;
    uint64_t nodes = 0;
    // The tables' result for the side to move, where they decide the position.
    std::optional<TablebaseWdl> tablebase;
};

// An analyser owns the state of one job: it analyses games one after the
// other, on its own table, histories and endgame tables.
class GameAnalyser {
public:
    // The table of the settings' size and the endgame tables of its path.
    static Result<std::unique_ptr<GameAnalyser>, Error> create(const AnalyserSettings& settings);

    // The positions `first` to `last` (not included) of the game's main
    // line, position i being the one before move i, and the game's moves + 1
    // the one after the last; `position_done` called after each. The game
    // must be resolved. A game may be cut into pieces analysed by several
    // analysers at once: each piece starts on an empty table, as a game does.
    std::vector<PositionEval> analyse(const PgnGame& game, std::size_t first, std::size_t last,
                                      const std::function<void()>& position_done);

private:
    explicit GameAnalyser(AnalyserSettings settings) : settings_(std::move(settings)) {}
    // The position searched, or scored by the rules where the game is over;
    // `last`: the game ends here.
    PositionEval evaluate(const Position& pos, bool last);

    AnalyserSettings settings_;
    std::unique_ptr<EngineState> state_;
};

}  // namespace tarvix
