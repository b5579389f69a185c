#include "engine/engine.h"

#include <chrono>
#include <exception>
#include <string>

#include "chess/movegen.h"
#include "chess/perft.h"
#include "chess/position/fen.h"
#include "chess/position/zobrist.h"
#include "chess/text.h"
#include "engine/eval/nnue.h"
#include "engine/eval/psqt.h"
#include "engine/eval/wdl.h"
#include "engine/search/run_search.h"
#include "engine/strength.h"

namespace tarvix {

namespace {

using Guard = TryMutex<EngineState>::Guard;

Error busy() { return Error(std::string(BUSY_MESSAGE)); }

// Passes a search's reports on with their moves written in the game's
// notation; the search itself only knows move words. Holds the root, so that
// castling in the lines is recognised where it is played.
class WrittenMoves final : public SearchReporter {
public:
    WrittenMoves(SearchReporter& out, const Position& root, CastlingNotation notation)
        : out_(out),
          root_(root),
          notation_(notation),
          as_they_are_(writes_moves_as_they_are(root, notation)) {}

    void iteration(const IterationReport& report) override {
        if (as_they_are_) return out_.iteration(report);
        const std::vector<Move> pv = written_line(root_, report.pv, notation_);
        IterationReport written = report;
        written.pv = pv;
        out_.iteration(written);
    }
    void current_move(int32_t depth, Move move, int number) override {
        out_.current_move(depth, as_they_are_ ? move : written_move(root_, move, notation_), number);
    }
    void best_move(Move best, Move ponder) override {
        if (as_they_are_ || best.is_none()) return out_.best_move(best, ponder);
        const Move line[] = {best, ponder};
        const std::vector<Move> written =
            written_line(root_, std::span(line, ponder.is_none() ? 1 : 2), notation_);
        out_.best_move(written[0], ponder.is_none() ? NO_MOVE : written[1]);
    }
    void trouble(std::string_view message) override { out_.trouble(message); }
    void note(std::string_view text) override { out_.note(text); }

private:
    SearchReporter& out_;
    const Position root_;
    const CastlingNotation notation_;
    const bool as_they_are_;
};

// Runs the search while holding the state; the guard, taken by value, is
// released when this returns, before the caller hands out the move. A search
// that dies by an exception poisons the state on the way out.
SearchOutcome search_locked(Guard guard, const Limits& limits, SearchControl& control,
                            SearchReporter& reporter) {
    return run_search(guard->search_inputs(), limits, control, &reporter);
}

}  // namespace

Engine::Engine(OptionSet options)
    : options_(std::move(options)),
      state_(std::make_shared<TryMutex<EngineState>>(EngineState::create(Fen::parse(START_FEN).value()))),
      control_(std::make_shared<SearchControl>()),
      seeds_(std::random_device{}()) {
    // The new state is what the options' defaults stand for: nothing to apply.
    for (const EngineOption& o : options_.all())
        if (o.value.number != o.default_value.number || o.value.text != o.default_value.text)
            fatal("an engine is made with its options at their defaults");
    network_ = (*state_->try_lock())->network;
}

Engine::~Engine() { stop(); }

Result<OptionNotes, Engine::OptionError> Engine::set_option(std::string_view name, std::string_view text) {
    using Kind = OptionError::Kind;
    const EngineOption* option = options_.find(name);
    if (!option) return OptionError{Kind::BadValue, Error("No such option: " + echo(name))};
    auto value = parse_option_value(*option, text);
    if (!value.ok()) return OptionError{Kind::BadValue, value.error()};

    auto state = state_->try_lock();
    if (!state) return OptionError{Kind::Busy, busy()};
    OptionNotes notes;
    if (option->on_change) {
        auto applied = option->on_change(**state, *option, value.value());
        if (!applied.ok()) return OptionError{Kind::NotApplied, applied.error()};
        notes = std::move(applied.value());
    }
    options_.set(option->name, std::move(value.value()));
    network_ = (*state)->network;
    return notes;
}

CastlingNotation Engine::notation() const {
    return options_.value(OptionId::Chess960) ? CastlingNotation::KingTakesRook : CastlingNotation::KingStep;
}

Result<void, Error> Engine::set_position(std::string_view fen, std::span<const GivenMove> moves) {
    auto state = state_->try_lock();
    if (!state) return busy();
    auto parsed = Fen::parse(fen);
    if (!parsed.ok()) {
        refused_position_ = parsed.error().to_error();
        return *refused_position_;
    }
    Position pos = std::move(parsed.value());

    // The moves are played on a new position and it replaces the state's
    // only when all of them are legal: make_move_with trusts its move, and a
    // half-played line would leave the GUI and the engine on different boards.
    NoAccumulator acc;
    for (const auto& [written, text] : moves) {
        const Move move = read_move(pos, written, notation());
        if (move.is_none()) {
            refused_position_ = Error("illegal move: " + echo(text));
            return *refused_position_;
        }
        pos.make_move_with(move, acc);
    }
    (*state)->position = std::move(pos);
    refused_position_.reset();
    return {};
}

Result<void, Error> Engine::refuse_position(Error why) {
    auto state = state_->try_lock();
    if (!state) return busy();
    refused_position_ = why;
    return why;
}

Result<void, Error> Engine::new_game() {
    auto state = state_->try_lock();
    if (!state) return busy();
    auto parsed = Fen::parse(START_FEN);
    if (!parsed.ok()) return parsed.error().to_error();
    (*state)->position = std::move(parsed.value());
    (*state)->clear_memory();
    refused_position_.reset();
    return {};
}

Result<Engine::Start, Error> Engine::go(Limits limits, SearchReporter& reporter) {
    // The state is taken here, before the thread starts, and the controls
    // are armed under it: a "stop" read next always reaches this search, and
    // a "go" during a search leaves the running one alone.
    auto state = state_->try_lock();
    if (!state) return Start::Busy;
    // The previous search has let the state go; it may still be handing
    // out its move.
    wait_for_search();
    if (refused_position_)
        return answer_without_position(std::move(*state), limits.ponder, limits.infinite, reporter);

    // A GUI's slip in one search move costs that move, not the search: the
    // "go" still gets its "bestmove".
    const Position& root = (*state)->position;
    std::vector<Move> allowed;
    for (const Move m : limits.searchmoves) {
        const Move move = read_move(root, m, notation());
        if (move.is_none()) {
            reporter.trouble("Error: searchmoves: " + move_name(m) + " is left out: illegal move");
        } else {
            allowed.push_back(move);
        }
    }
    if (!limits.searchmoves.empty() && allowed.empty())
        reporter.trouble("Error: searchmoves: no legal move is left; every legal move is searched");
    limits.searchmoves = std::move(allowed);
    auto written = std::make_shared<WrittenMoves>(reporter, root, notation());

    limits.multipv = static_cast<uint32_t>(options_.value(OptionId::MultiPV));
    limits.show_wdl = options_.value(OptionId::ShowWDL) != 0;
    if (options_.value(OptionId::LimitStrength) != 0) {
        limits.held_back =
            held_back_search(strength_settings(static_cast<int>(options_.value(OptionId::Elo))), seeds_());
    }
    control_->arm(limits.ponder);
    const bool with_ponder = options_.value(OptionId::Ponder) != 0;
    // std::function wants a copyable body, the guard is not: it travels in
    // a shared holder that the thread empties.
    auto held = std::make_shared<std::optional<Guard>>(std::move(*state));
    try {
        search_thread_ = std::make_unique<StackThread>(
            [held, limits, control = control_, written, with_ponder]() {
                SearchReporter& reporter = *written;
                SearchOutcome out;
                try {
                    out = search_locked(std::move(**held), limits, *control, reporter);
                } catch (const std::exception& e) {
                    reporter.trouble(e.what());
                    return;
                }
                reporter.best_move(out.best_move, with_ponder ? out.ponder_move : NO_MOVE);
            },
            SEARCH_STACK_SIZE);
    } catch (const std::exception& e) {
        // No thread for the search: the GUI still gets its one move.
        const EngineState& m = ***held;
        const Move move = playable_move(m.position, *m.table, NO_MOVE, limits.searchmoves);
        held->reset();
        written->best_move(move, NO_MOVE);
        return Error("could not start the search", {e.what()});
    }
    return Start::Started;
}

Result<Engine::Start, Error> Engine::answer_without_position(Guard state, bool ponder, bool infinite,
                                                             SearchReporter& reporter) {
    // Like a search of a mated position: the one line at once, the move when
    // the protocol wants it. The state stays held meanwhile, so the commands
    // a search refuses are refused here too.
    const Error why =
        Error::wrap("no position to search: the last position sent was refused", *refused_position_);
    const std::string text = "Error: " + why.one_line();
    control_->arm(ponder);
    control_->mark_searched();
    auto held = std::make_shared<std::optional<Guard>>(std::move(state));
    try {
        search_thread_ = std::make_unique<StackThread>(
            [held, text, infinite, control = control_, &reporter]() {
                reporter.trouble(text);
                if (infinite) {
                    control->wait_for_release(true);
                } else if (control->pondering()) {
                    control->wait_for_release(false);
                }
                held->reset();
                reporter.best_move(NO_MOVE, NO_MOVE);
            },
            SEARCH_STACK_SIZE);
    } catch (const std::exception& e) {
        held->reset();
        reporter.trouble(text);
        reporter.best_move(NO_MOVE, NO_MOVE);
        return Error("could not start the search", {e.what()});
    }
    return Start::Started;
}

Result<Engine::Start, Error> Engine::genfens(GenfensRequest request,
                                             std::function<void(const std::string& fen)> found,
                                             std::function<void(const Error&)> failed) {
    auto state = state_->try_lock();
    if (!state) return Start::Busy;
    wait_for_search();
    control_->arm();
    // Every position handed out is a finished piece of work: "quit" need
    // not wait for more.
    control_->mark_searched();
    auto held = std::make_shared<std::optional<Guard>>(std::move(*state));
    try {
        search_thread_ = std::make_unique<StackThread>(
            [held, request = std::move(request), found = std::move(found), failed = std::move(failed),
             control = control_, network = network_]() {
                // The last position goes out once the state is free, as a
                // search's move does: a command sent on reading it finds the
                // engine ready.
                uint64_t handed = 0;
                const auto hand_out = [&](const std::string& fen) {
                    if (++handed == request.count) held->reset();
                    found(fen);
                };
                const auto result =
                    run_genfens(request, network, hand_out, [&] { return control->stopped(); });
                held->reset();
                if (!result.ok() && !control->stopped()) failed(result.error());
            },
            SEARCH_STACK_SIZE);
    } catch (const std::exception& e) {
        held->reset();
        return Error("could not start genfens", {e.what()});
    }
    return Start::Started;
}

Result<BenchResult, Error> Engine::bench(SearchReporter& reporter,
                                         const std::function<void(std::string_view fen)>& starting) {
    const auto state = state_->try_lock();
    if (!state) return busy();
    return run_bench(reporter, starting, network_);
}

void Engine::stop() {
    control_->request_stop();
    wait_for_search();
}

void Engine::stop_once_searched() {
    control_->request_stop_once_searched();
    wait_for_search();
}

void Engine::ponderhit() { control_->ponderhit(); }

void Engine::wait_for_search() {
    if (search_thread_) search_thread_->join();
    search_thread_.reset();
}

Result<std::vector<PerftDivide>, Error> Engine::perft(uint8_t depth) {
    auto state = state_->try_lock();
    if (!state) return busy();
    const Position& root = (*state)->position;
    std::vector<PerftDivide> divide = perft_divide(root, depth);
    for (PerftDivide& d : divide) d.move = written_move(root, d.move, notation());
    return divide;
}

Result<Evaluation, Error> Engine::evaluate() {
    auto state = state_->try_lock();
    if (!state) return busy();
    const Position& pos = (*state)->position;

    Evaluation eval;
    PSQTAccumulator psqt;
    psqt.reset(pos);
    eval.psqt = score(pos, psqt.mg, psqt.eg);

    const NNUEAccumulator acc(*(*state)->network, pos);
    eval.network = acc.evaluate(pos);
    eval.network_normalised = normalised_score(static_cast<int16_t>(eval.network), wdl_material(pos));
    return eval;
}

Result<Position, Error> Engine::position() {
    auto state = state_->try_lock();
    if (!state) return busy();
    return (*state)->position;
}

Result<HashKeys, Error> Engine::hash_keys() {
    auto state = state_->try_lock();
    if (!state) return busy();
    const Position& pos = (*state)->position;
    return HashKeys{zobrist_hash(pos), pos.hash};
}

}  // namespace tarvix
