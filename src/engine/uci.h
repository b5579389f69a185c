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
#include <unordered_map>
#include <vector>

#include "chess/error.h"
#include "engine/limits.h"
#include "engine/search_manager.h"
#include "engine/utils.h"

namespace tarvix {

// One declared option. Every option is a spin (integer) option.
struct UciOption {
    std::string name;
    int32_t default_value;
    int32_t min;
    int32_t max;
};

struct UciOptionSet {
    std::vector<UciOption> option_list;  // in declaration order
    // The current value text of every name ever set, declared or not.
    std::unordered_map<std::string, std::string> values;

    // Stores the default's text under the option's name and appends the option.
    void add_option(UciOption option);
    // One "option name ... type spin default ... min ... max ..." line per
    // option, each ending in a line feed. Shows defaults, never current values.
    std::string listing() const;
    // The stored text as a decimal 32-bit integer; none when there is no entry
    // or it is not exactly an optional sign and digits in range.
    std::optional<int32_t> get_int(std::string_view name) const;
    void set_value(std::string name, std::string value);
};

// The Threads and Hash options, in their listing order.
UciOptionSet default_option_set();

using SharedManager = std::shared_ptr<TryMutex<SearchManager>>;

// The front-end record: one per process, handed to every command.
struct Uci {
    UciOptionSet option_set;
    SharedManager search_manager;
    std::shared_ptr<std::atomic<bool>> stop_flag;
};

// Builds the record around a manager, with a cleared stop flag.
Uci make_uci(UciOptionSet options, std::unique_ptr<SearchManager> manager);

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
// prints "Exiting...". Returns an error only when standard input fails.
Result<bool, Error> run_loop(Uci& uci);

// The program arguments after its name, joined by blanks and run once as one
// command line. Returns the exit status: 0 when the command succeeded, 1 when
// it failed (reported on standard error) or no command has that name.
int run_one_shot(Uci& uci, std::span<const std::string> args);

// "go" arguments (without "perft") as search limits.
Result<Limits, LimitsParseError> parse_go_limits(std::span<const std::string_view> args);

// "Nodes: N, Time: Ss Mms, Nodes/s: R.RRM" for perft and bench.
std::string speed_report_line(uint64_t nodes, uint64_t elapsed_ns);

}  // namespace tarvix
