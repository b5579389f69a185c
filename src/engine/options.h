// The engine's settings, declared once with their bounds: what the "uci"
// command lists, what "setoption" may change, and the values in force. The
// engine applies a value through its option's id; the protocol only finds
// options by name and writes their declarations out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"

namespace tarvix {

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
    Chess960
};

// A spin (an integer within bounds), a check (true or false, kept as 1 or
// 0) or a button (an action with no value).
struct EngineOption {
    enum class Type { Spin, Check, Button };
    OptionId id;
    std::string name;
    Type type = Type::Spin;
    int64_t default_value = 0;
    int64_t min = 0;  // spin only
    int64_t max = 0;  // spin only
    int64_t value = 0;
};

class OptionSet {
public:
    void add_spin(OptionId id, std::string name, int64_t default_value, int64_t min, int64_t max);
    void add_check(OptionId id, std::string name, bool default_value);
    void add_button(OptionId id, std::string name);

    // In declaration order.
    const std::vector<EngineOption>& all() const { return options_; }
    // The option of that name; names compare without regard to case, as the
    // protocol wants. Null when there is none.
    const EngineOption* find(std::string_view name) const;
    const EngineOption& get(OptionId id) const;
    int64_t value(OptionId id) const { return get(id).value; }
    void set(OptionId id, int64_t value);
    // Narrows the bounds of a spin option (a harness that must not ask for
    // gigabytes); the value is clamped into them.
    void restrict(OptionId id, int64_t min, int64_t max);

private:
    EngineOption& get_mutable(OptionId id);
    std::vector<EngineOption> options_;
};

// What `text` sets `option` to: a spin's number clamped to its bounds, a
// check's "true" or "false"; an error for anything else. A button takes no
// value and ignores any text.
Result<int64_t, Error> parse_option_value(const EngineOption& option, std::string_view text);

// Threads, Hash, Clear Hash, MultiPV, Move Overhead, Ponder, UCI_ShowWDL,
// UCI_LimitStrength, UCI_Elo and UCI_Chess960, in their listing order.
OptionSet default_option_set();

}  // namespace tarvix
