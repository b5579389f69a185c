// The protocol layer's command loop: UCI lines in, calls on the engine,
// lines out. It reads lines (input.h), runs the command each names
// (commands.h) and reports what failed; tests drive `handle_cmd` directly
// without standard input. The words of "go" are in go_parser.h, the text of
// every line in lines.h, the search's reports in reporter.h.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "uci/input.h"
#include "uci/reporter.h"

namespace tarvix {

// The protocol's record: one per process, handed to every command. The
// reporter outlives the engine, whose searches report to it.
struct Uci {
    explicit Uci(OptionSet options = default_option_set()) : engine(std::move(options)) {}
    UciReporter reporter;
    // Set by a command that fails on the search's thread (genfens): the exit
    // status of a one-shot command. Declared before the engine, whose
    // threads may set it until the engine is gone.
    std::atomic<bool> failed_in_background{false};
    Engine engine;
    // One command from the program arguments, no input: nothing can send
    // "stop", so every search must end by itself.
    bool one_shot = false;
};

// What the command loop does after a command.
enum class Flow { Continue, Quit };
using CommandResult = Result<Flow, Error>;

// Runs one command; `args` are views into one line, as tokenize gives them.
// Unknown words are reported (on standard error and to the GUI) and are not
// errors; a missing word does nothing. A command's error comes back for the
// caller to report.
CommandResult handle_cmd(Uci& uci, const std::optional<std::string>& word,
                         std::span<const std::string_view> args);

// The command words, in the table's order.
std::vector<std::string_view> command_words();

// Reads commands from standard input until "quit" or the end of input, then
// stops a running search once it has a searched move, waits for its
// "bestmove" and prints "Exiting...". Returns an error only when standard
// input fails.
Result<void, Error> run_loop(Uci& uci);

// The program arguments after its name, joined by blanks and run once as one
// command line; a search it starts runs to its limit and is answered, and a
// "go" without a limit (infinite, ponder or none at all) is refused. Returns
// the exit status: 0 when the command succeeded, 1 when it failed (reported
// on standard error) or no command has that name.
int run_one_shot(Uci& uci, std::span<const std::string> args);

}  // namespace tarvix
