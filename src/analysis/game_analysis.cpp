#include "analysis/game_analysis.h"

#include <algorithm>

#include "chess/movegen.h"
#include "chess/position/fen.h"
#include "chess/rules.h"
#include "chess/score.h"
#include "engine/eval/wdl.h"
#include "engine/search/control.h"
#include "engine/search/limits.h"
#include "engine/search/report.h"
#include "engine/search/run_search.h"

namespace tarvix {

namespace {

// Keeps the last exact line a search reports: the closing line of the
// result it chose, or its last iteration when that is the result.
class LineCatcher final : public SearchReporter {
public:
    explicit LineCatcher(const std::function<void(const std::string&)>& warn) : warn_(warn) {}

    void iteration(const IterationReport& r) override {
        if (r.bound != Bound::Exact || r.multipv > 1) return;
        have = true;
        score = r.score;
        depth = r.depth;
        line.assign(r.pv.begin(), r.pv.end());
    }
    void current_move(int32_t, Move, int) override {}
    void best_move(Move, Move) override {}
    void trouble(std::string_view message) override {
        if (warn_) warn_(std::string(message));
    }
    void note(std::string_view) override {}

    bool have = false;
    int32_t score = 0;
    int depth = 0;
    std::vector<Move> line;

private:
    const std::function<void(const std::string&)>& warn_;
};

}  // namespace

Result<std::unique_ptr<GameAnalyser>, Error> GameAnalyser::create(const AnalyserSettings& settings) {
    auto start = Fen::parse(START_FEN);
    if (!start.ok()) return start.error().to_error();
    std::unique_ptr<GameAnalyser> analyser(new GameAnalyser(settings));
    auto& state = analyser->state_;
    try {
        state = EngineState::create(std::move(start.value()), settings.network);
    } catch (const std::bad_alloc&) {
        return Error("no memory for the engine's state");
    }
    if (!state->set_tt_size_mb(settings.hash_mb))
        return Error("no memory for a table of " + std::to_string(settings.hash_mb) + " MiB");
    state->thread_count = std::max<uint64_t>(settings.threads, 1);
    // The budget is the search's alone: nothing is lost to a GUI's pipes.
    state->move_overhead_ms = 0;
    if (!settings.syzygy_path.empty()) {
        auto tables = std::make_unique<Tablebases>();
        tables->init(Tablebases::split_path(settings.syzygy_path));
        state->tablebases = std::move(tables);
    }
    return analyser;
}

PositionEval GameAnalyser::evaluate(const Position& pos, bool last) {
    PositionEval e;
    e.side_to_move = pos.side_to_move;
    e.material = wdl_material(pos);

    const Tablebases& tables = *state_->tablebases;
    if (tables.max_pieces() >= popcount(pos.occupied) && pos.castling == 0) {
        Position probe = pos;
        e.tablebase = tables.probe_wdl(probe);
    }

    // A game over on the board needs no search: the mate, the stalemate and,
    // where the game ends, the draws by rule (a threefold repetition, fifty
    // moves, no mating material) score as the rules say. Where the players
    // played on, the position is searched like any other.
    if (MoveList(pos).empty()) {
        e.end = pos.in_check() ? GameEnd::Checkmate : GameEnd::Stalemate;
        e.score = pos.in_check() ? -MATE : 0;
        return e;
    }
    if (last && (insufficient_material(pos) || fifty_moves_reached(pos) || repeated(pos, 2))) {
        e.end = GameEnd::DrawnByRule;
        return e;
    }

    Limits limits;
    const SearchBudget& budget = settings_.budget;
    if (budget.nodes) limits.nodes = std::max<uint64_t>(*budget.nodes / state_->thread_count, 1);
    limits.depth = budget.depth;
    limits.movetime = budget.movetime_ms;
    state_->position = pos;
    SearchControl control;
    LineCatcher catcher(settings_.warn);
    const SearchOutcome out = run_search(state_->search_inputs(), limits, control, &catcher);
    e.best = out.best_move;
    e.nodes = out.total_nodes;
    if (catcher.have && !catcher.line.empty() && catcher.line[0] == out.best_move) {
        e.score = catcher.score;
        e.depth = catcher.depth;
        e.line = std::move(catcher.line);
    } else {
        // No iteration finished (a budget too small for one): the move the
        // search falls back on, with its result's score.
        e.score = out.result.score;
        e.depth = out.result.depth;
        if (!e.best.is_none()) e.line = {e.best};
    }
    return e;
}

std::vector<PositionEval> GameAnalyser::analyse(const PgnGame& game, std::size_t first, std::size_t last,
                                                const std::function<void()>& position_done) {
    // A new game, as "ucinewgame": nothing of the last game's searches.
    state_->clear_memory();
    const std::size_t end = game.main.moves.size();
    std::vector<PositionEval> evals;
    evals.reserve(last - first);
    Position pos = game.start;
    NoAccumulator none;
    for (std::size_t i = 0; i < first; ++i) pos.make_move_with(game.main.moves[i].move, none);
    for (std::size_t i = first; i < last; ++i) {
        evals.push_back(evaluate(pos, i == end));
        if (position_done) position_done();
        if (i < end) pos.make_move_with(game.main.moves[i].move, none);
    }
    return evals;
}

}  // namespace tarvix
