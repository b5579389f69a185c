// The UCI front end: the option set, the command dispatcher and the command
// loop. This layer only turns text into calls on the search manager and prints
// the answers, so tests drive `handle_cmd` directly without standard input.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "engine/limits.h"
#include "engine/search_control.h"
#include "engine/search_manager.h"
#include "engine/threads.h"
#include "engine/utils.h"

namespace tarvix {

// One declared option: a spin (an integer within bounds) or a check (true or
// false, kept as 1 or 0), with its current value.
struct UciOption {
    enum class Type { Spin, Check };
    std::string name;
    Type type = Type::Spin;
    int64_t default_value = 0;
    int64_t min = 0;  // spin only
    int64_t max = 0;  // spin only
    int64_t value = 0;
};

struct UciOptionSet {
    std::vector<UciOption> option_list;  // in declaration order

    void add_spin(std::string name, int64_t default_value, int64_t min, int64_t max);
    void add_check(std::string name, bool default_value);
    // One "option name ..." line per option in the protocol's form, each
    // ending in a line feed. Shows defaults, never current values.
    std::string listing() const;
    // The option of that name; names compare without regard to case, as the
    // protocol wants. Null when there is none.
    UciOption* find(std::string_view name);
    const UciOption* find(std::string_view name) const;
    // The current value of a declared option.
    int64_t value(std::string_view name) const;
};

// What `text` sets `option` to: a spin's number clamped to its bounds, a
// check's "true" or "false"; an error for anything else.
Result<int64_t, Error> parse_option_value(const UciOption& option, std::string_view text);

// Threads, Hash, Move Overhead and Ponder, in their listing order.
UciOptionSet default_option_set();

using SharedManager = std::shared_ptr<TryMutex<SearchManager>>;

// The front-end record: one per process, handed to every command.
struct Uci {
    UciOptionSet option_set;
    SharedManager search_manager;
    std::shared_ptr<SearchControl> control;
    // The thread of the last search started, until "stop", "quit", the end of
    // input or the next "go" has joined it.
    std::unique_ptr<StackThread> search_thread;
};

// Builds the record around a manager, with no search running.
Uci make_uci(UciOptionSet options, std::unique_ptr<SearchManager> manager);

// Raises the stop flag of the running search, if any, and waits until it has
// written its "bestmove".
void stop_search(Uci& uci);

// "Tarvix release-20250819-v2.0.1".
std::string engine_name();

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
// stops a running search, waits for its "bestmove" and prints "Exiting...".
// Returns an error only when standard input fails.
Result<bool, Error> run_loop(Uci& uci);

// The program arguments after its name, joined by blanks and run once as one
// command line; a search it starts is stopped at once and answered, as at the
// end of input. Returns the exit status: 0 when the command succeeded, 1 when
// it failed (reported on standard error) or no command has that name.
int run_one_shot(Uci& uci, std::span<const std::string> args);

// "go" arguments (without "perft") as search limits: the words of the
// protocol in any order. The moves after "searchmoves" are only parsed here;
// whether they are legal depends on the position.
Result<Limits, Error> parse_go_limits(std::span<const std::string_view> args);

// "Nodes: N, Time: Ss Mms, Nodes/s: R.RRM" for perft and bench.
std::string speed_report_line(uint64_t nodes, uint64_t elapsed_ns);

}  // namespace tarvix
