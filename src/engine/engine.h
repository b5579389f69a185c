// The engine behind the protocol: the one owner of the engine state (the
// position, the table, the network and the settings in force), of the lock a
// running search holds on it, of the search's controls and thread, and of the
// option values. The protocol layer turns lines into these calls and writes
// what comes back; everything here speaks in positions, moves and numbers.
//
// While a search runs it holds the state: every call that needs the
// state then fails with "Failed to lock search manager" (a "go" too) and
// changes nothing, while stop, ponderhit and the read-only option listing
// still work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chess/castling_notation.h"
#include "chess/error.h"
#include "chess/perft.h"
#include "engine/bench.h"
#include "engine/engine_state.h"
#include "engine/genfens.h"
#include "engine/options.h"
#include "engine/search/control.h"
#include "engine/search/limits.h"
#include "engine/search/report.h"
#include "engine/search/threads.h"
#include "engine/try_mutex.h"

namespace tarvix {

// The text of every refusal while a search holds the state.
constexpr std::string_view BUSY_MESSAGE = "Failed to lock search manager";

// The position's evaluation, by the hand-made piece-square tables and by the
// network in use (EvalFile's, by default the built-in one).
struct Evaluation {
    int32_t psqt = 0;
    int32_t network = 0;             // in the engine's units, as the search sees it
    int32_t network_normalised = 0;  // as "score cp" prints it (eval/wdl.h)
};

// The position's hash key recomputed from scratch and as kept by move making.
struct HashKeys {
    uint64_t recomputed = 0;
    uint64_t kept = 0;
};

class Engine {
public:
    // A new engine state on the start position with the built-in network (a
    // program that cannot load it stops): the options' defaults, which
    // `options` must hold.
    explicit Engine(OptionSet options = default_option_set());
    // Stops a running search and waits for its move.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const OptionSet& options() const { return options_; }
    // Why a set_option changed nothing: a search holds the state, the text is
    // no value of the option (or no option has the name), or the option's
    // action failed (a table that cannot be had, a network file that cannot
    // be used), which a GUI's user should hear of.
    struct OptionError {
        enum class Kind { Busy, BadValue, NotApplied } kind;
        Error error;
    };
    // Sets the option of that name (any case) from its text and runs its
    // action, if it has one (options.cpp); on any error the option and the
    // state stay as they were. What the action has to tell comes back.
    Result<OptionNotes, OptionError> set_option(std::string_view name, std::string_view value);

    // How castling moves are read and written: as the king taking its own
    // rook with UCI_Chess960 on, as the king's step otherwise. Every move the
    // engine takes or gives out (position, search moves, perft, the search's
    // lines and its move) is in this notation.
    CastlingNotation notation() const;

    // The position from a FEN text and legal moves played from it (each with
    // the text it was given in, for the error). A FEN or a move refused
    // leaves the position as it was but marks the engine as having none: a
    // GUI that missed the error must not get a move of another position. The
    // next position set, or a new game, clears the mark.
    using GivenMove = std::pair<Move, std::string_view>;
    Result<void, Error> set_position(std::string_view fen, std::span<const GivenMove> moves);
    // A "position" command the protocol could not read: marked as a refused
    // position, and `why` comes back. While a search runs the engine is only
    // busy, and nothing is marked.
    Result<void, Error> refuse_position(Error why);
    Result<void, Error> new_game();

    enum class Start { Started, Busy };
    // Starts a search of the position on a thread of its own; the move goes
    // to `reporter` (which must outlive the search) once the state is free
    // again, so a GUI that answers it at once with "position" and "go" finds
    // the engine ready. Search moves that are illegal are left out, each
    // reported as a trouble; when none is left, every legal move is
    // searched. With the position refused there is nothing to search: the
    // reporter hears why and gets the null move, after "stop" for an
    // infinite search and after "stop" or "ponderhit" for a pondering one,
    // as at a mate on the board. When the system refuses a thread, the move
    // goes out at once and the failure comes back.
    Result<Start, Error> go(Limits limits, SearchReporter& reporter);
    // Runs genfens (engine/genfens.h) on the thread a search would use,
    // holding the state as a search does, though it searches on states of
    // its own: meanwhile "isready" is answered, "stop" and "quit" end it, and
    // the calls that need the state are refused. Each position goes to
    // `found`, and an error, unless it was stopped, to `failed`.
    Result<Start, Error> genfens(GenfensRequest request, std::function<void(const std::string& fen)> found,
                                 std::function<void(const Error&)> failed);
    // The benchmark (engine/bench.h) on a state of its own, with the network
    // in use. It needs nothing of the engine's state, but it is refused
    // while a search (or genfens) runs, as the other commands that work are:
    // its fifty searches would print their lines and moves among the running
    // search's, and a GUI would take one of them for its answer.
    Result<BenchResult, Error> bench(SearchReporter& reporter,
                                     const std::function<void(std::string_view fen)>& starting);
    // Raises the stop flag of the running search, if any, and waits until
    // its move has gone out.
    void stop();
    // "quit" or the end of input: stops the running search, if any, once it
    // has a searched move (its first iteration takes a millisecond), and
    // waits until that move has gone out.
    void stop_once_searched();
    // The expected move was played: a pondering search goes on under its clock.
    void ponderhit();
    // Waits for a search to end by itself (no stop).
    void wait_for_search();

    // The leaf count below each legal move, in the generator's order.
    Result<std::vector<PerftDivide>, Error> perft(uint8_t depth);
    Result<Evaluation, Error> evaluate();
    Result<HashKeys, Error> hash_keys();
    // A copy of the current position, for the protocol to show.
    Result<Position, Error> position();

    // The state, when no search holds it: for inspection by tests and
    // harnesses.
    std::optional<TryMutex<EngineState>::Guard> try_state() { return state_->try_lock(); }

private:
    using Guard = TryMutex<EngineState>::Guard;
    // The "go" of an engine whose position was refused, on the search's
    // thread as a search would run.
    Result<Start, Error> answer_without_position(Guard state, bool ponder, bool infinite,
                                                 SearchReporter& reporter);

    OptionSet options_;
    std::shared_ptr<TryMutex<EngineState>> state_;
    // The state's network, for bench and genfens, which need no lock on the
    // state: set with it, read on the command thread only.
    std::shared_ptr<const PerspectiveNet> network_;
    std::shared_ptr<SearchControl> control_;
    // The thread of the last search started, until something joins it.
    std::unique_ptr<StackThread> search_thread_;
    // Why the last "position" was refused for its content, until a position
    // is set or a new game starts: meanwhile there is no position to search.
    // Read and written on the command thread, with the state's lock held.
    std::optional<Error> refused_position_;
    // A held-back search draws its move with a seed of its own from here, so
    // that no two games are alike.
    std::mt19937_64 seeds_;
};

}  // namespace tarvix
