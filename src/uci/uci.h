// The protocol layer: UCI lines in, calls on the engine, lines out. It cuts
// a line into words, runs the command they name, and writes the engine's
// answers, its search reports and its errors in the protocol's exact form;
// tests drive `handle_cmd` directly without standard input.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "engine/engine.h"
#include "engine/limits.h"
#include "engine/options.h"
#include "engine/search_report.h"

namespace tarvix {

// Writes the search's reports as "info" and "bestmove" lines on standard
// output, its troubles on standard error, and with "debug on" its notes as
// "info string" lines.
class UciReporter final : public SearchReporter {
public:
    void iteration(const IterationReport& report) override;
    void best_move(Move best, Move ponder) override;
    void trouble(std::string_view message) override;
    void note(std::string_view text) override;
    // "debug on" and "debug off", also while a search runs.
    void set_debug(bool on) { debug_.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> debug_{false};
};

// The front-end record: one per process, handed to every command. The
// reporter outlives the engine, whose searches report to it.
struct Uci {
    explicit Uci(OptionSet options = default_option_set()) : engine(std::move(options)) {}
    UciReporter reporter;
    Engine engine;
    // One command from the program arguments, no input: nothing can send
    // "stop", so every search must end by itself.
    bool one_shot = false;
};

// "Tarvix release-20250819-v2.0.1".
std::string engine_name();

// One "option name ..." line per option in the protocol's form, each ending
// in a line feed. Shows defaults, never current values.
std::string option_listing(const OptionSet& options);

// A line cut at Unicode white space: the command word and its arguments
// (views into the line). No word when the line is blank.
struct Command {
    std::optional<std::string> word;
    std::vector<std::string_view> args;
};
Command tokenize(std::string_view line);

// Success carries the quit indicator (true only for "quit").
using CommandResult = Result<bool, Error>;

// Runs one command. Unknown words are reported on standard error and are not
// errors; a missing word does nothing.
CommandResult handle_cmd(Uci& uci, const std::optional<std::string>& word,
                         std::span<const std::string_view> args);

// Reads commands from standard input until "quit" or the end of input, then
// stops a running search once it has a searched move, waits for its
// "bestmove" and prints "Exiting...". Returns an error only when standard
// input fails.
Result<bool, Error> run_loop(Uci& uci);

// The program arguments after its name, joined by blanks and run once as one
// command line; a search it starts runs to its limit and is answered, and a
// "go" without a limit (infinite, ponder or none at all) is refused. Returns
// the exit status: 0 when the command succeeded, 1 when it failed (reported
// on standard error) or no command has that name.
int run_one_shot(Uci& uci, std::span<const std::string> args);

// "go" arguments (without "perft") as search limits: the words of the
// protocol in any order. The moves after "searchmoves" are only parsed here;
// whether they are legal depends on the position.
Result<Limits, Error> parse_go_limits(std::span<const std::string_view> args);

// "info depth D score cp S time T nodes N nps P hashfull H pv L" (or "score
// mate M"; with "multipv K" after the depth when several lines are searched,
// "wdl W D L" after the score when asked for, and no "pv" without a line);
// elapsed is the time since the worker started.
std::string info_line(const IterationReport& report);

// "bestmove X", with " ponder Y" when there is a reply; "bestmove 0000"
// without a legal move.
std::string bestmove_line(Move best, Move ponder);

// "Nodes: N, Time: Ss Mms, Nodes/s: R.RRM" for perft and bench.
std::string speed_report_line(uint64_t nodes, uint64_t elapsed_ns);

}  // namespace tarvix
