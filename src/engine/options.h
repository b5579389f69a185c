// The engine's settings, declared once: each option's name, type, default,
// bounds and what happens when it changes. What the "uci" command lists,
// what "setoption" may change and the values in force all come from here;
// the engine runs an option's action on its lasting state when the option
// is set, and reads the others where they matter (a search's limits, the
// castling notation). The protocol only finds options by name, hands the
// value text over and writes the declarations out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"

namespace tarvix {

struct EngineState;
struct SearchParams;

enum class OptionId {
    Threads,
    Hash,
    ClearHash,
    MultiPV,
    MoveOverhead,
    Ponder,
    ShowWDL,
    LimitStrength,
    Elo,
    Chess960,
    EvalFile,
    SyzygyPath,
    SyzygyProbeDepth,
    Syzygy50MoveRule,
    SyzygyProbeLimit,
    Tunable,  // a search parameter of the tuning build; all of them share this id
};

// An option's value: a number for a spin and a check (1 or 0), a text for
// a string; a button has none.
struct OptionValue {
    int64_t number = 0;
    std::string text;
};

struct EngineOption;

// What an option that was set has to tell the GUI: lines for it to show
// (how many tables a path holds) and the problems met on the way that did
// not stop the option (a folder that is missing, a file refused).
struct OptionNotes {
    std::vector<std::string> lines;
    std::vector<Error> problems;
};

// What changing an option does to the engine's lasting state: called with
// the option as it was and the new value (parsed and within bounds), while
// no search runs. An error leaves the option as it was and is reported.
using OptionAction = std::function<Result<OptionNotes, Error>(EngineState& state, const EngineOption& option,
                                                              const OptionValue& value)>;

// A spin (an integer within bounds), a check (true or false), a button (an
// action with no value) or a string (any text, spaces kept).
struct EngineOption {
    enum class Type { Spin, Check, Button, String };
    OptionId id;
    std::string name;
    Type type = Type::Spin;
    OptionValue default_value;
    int64_t min = 0;  // spin only
    int64_t max = 0;  // spin only
    OptionValue value;
    // None for an option read where it is used.
    OptionAction on_change;
};

class OptionSet {
public:
    void add_spin(OptionId id, std::string name, int64_t default_value, int64_t min, int64_t max,
                  OptionAction on_change = {});
    void add_check(OptionId id, std::string name, bool default_value, OptionAction on_change = {});
    void add_button(OptionId id, std::string name, OptionAction on_change);
    void add_string(OptionId id, std::string name, std::string default_value, OptionAction on_change);

    // In declaration order.
    const std::vector<EngineOption>& all() const { return options_; }
    // The option of that name; names compare without regard to case, as the
    // protocol wants. Null when there is none.
    const EngineOption* find(std::string_view name) const;
    const EngineOption& get(OptionId id) const;
    int64_t value(OptionId id) const { return get(id).value.number; }
    const std::string& text(OptionId id) const { return get(id).value.text; }
    // Stores the value of the option of that name (it must exist).
    void set(std::string_view name, OptionValue value);
    // Narrows the bounds of a spin option (a harness that must not ask for
    // gigabytes); the default must stay within them.
    void restrict(OptionId id, int64_t min, int64_t max);

private:
    std::vector<EngineOption> options_;
};

// What `text` sets `option` to: a spin's number clamped to its bounds, a
// check's "true" or "false" (any case), a string's text as it is; an error
// for anything else. A button takes no value and ignores any text.
Result<OptionValue, Error> parse_option_value(const EngineOption& option, std::string_view text);

// Threads, Hash, Clear Hash, MultiPV, Move Overhead, Ponder, UCI_ShowWDL,
// UCI_LimitStrength, UCI_Elo, UCI_Chess960, EvalFile, SyzygyPath,
// SyzygyProbeDepth, Syzygy50MoveRule and SyzygyProbeLimit, in their listing
// order; a build with TARVIX_TUNE adds the tunable search parameters.
OptionSet default_option_set();

// One spin option per entry of TUNABLES (search/params.h), named as the
// field, its default the field's value in `params`, and setting it sets the
// field (and computes again the table computed from it, if any). The tuning
// build declares them over SEARCH_PARAMS.
void add_tunable_options(OptionSet& set, SearchParams& params);

// The value of EvalFile that stands for the network built into the engine.
constexpr std::string_view BUILT_IN_NETWORK = "<built-in>";
// The value of SyzygyPath that names no folder.
constexpr std::string_view NO_TABLEBASE_PATH = "<empty>";

}  // namespace tarvix
