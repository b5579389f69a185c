#include "engine/options.h"

#include <algorithm>
#include <memory>

#include "chess/text.h"
#include "engine/engine_state.h"
#include "engine/eval/nnue.h"
#include "engine/eval/nnue/format.h"
#include "engine/search/params.h"
#include "engine/search/time_manager.h"
#include "engine/strength.h"

namespace tarvix {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// ---------------------------------------------------------------------------
// What the options change in the engine's lasting state.

Result<OptionNotes, Error> set_threads(EngineState& state, const EngineOption&, const OptionValue& value) {
    state.thread_count = static_cast<uint64_t>(value.number);
    return OptionNotes{};
}

// A new table is an empty one whose memory is committed before the next
// command is read, and a large one takes time: it is made only when the size
// changes, and the old one is kept when the new one cannot be had.
Result<OptionNotes, Error> set_hash(EngineState& state, const EngineOption& option,
                                    const OptionValue& value) {
    if (value.number == option.value.number) return OptionNotes{};
    if (!state.set_tt_size_mb(static_cast<uint64_t>(value.number)))
        return Error("Failed to allocate a transposition table of " + std::to_string(value.number) +
                     " MiB; the previous table is kept");
    return OptionNotes{};
}

Result<OptionNotes, Error> clear_hash(EngineState& state, const EngineOption&, const OptionValue&) {
    state.clear_table();
    return OptionNotes{};
}

Result<OptionNotes, Error> set_move_overhead(EngineState& state, const EngineOption&,
                                             const OptionValue& value) {
    state.move_overhead_ms = static_cast<uint32_t>(value.number);
    return OptionNotes{};
}

// The network of every later search, "eval" and "bench": the built-in one
// (also for an empty value, which is what a GUI sends for a field the user
// cleared) or a file, read through the same checks as the one built in. A
// file that cannot be used leaves the network in use. The GUI is told which
// network is now in use and its shape, so that a user sees the file took.
Result<OptionNotes, Error> set_network(EngineState& state, const EngineOption&, const OptionValue& value) {
    const bool built_in = value.text.empty() || value.text == BUILT_IN_NETWORK;
    auto net = built_in ? PerspectiveNet::load() : PerspectiveNet::load_file(value.text);
    if (!net.ok())
        return Error::wrap("EvalFile " + echo(value.text) + " is not loaded; the network in use is kept",
                           net.error());
    state.network = std::move(net.value());
    OptionNotes notes;
    notes.lines.push_back(
        (built_in ? std::string("EvalFile: the built-in network") : "EvalFile " + echo(value.text)) +
        " is loaded: " + nnue::shape_text());
    return notes;
}

// The endgame tables of every later search: those of the folders the path
// names, joined by ':'. They are looked for in a new set, which replaces
// the one in use unless not one folder of the path exists; each folder
// missing and each file refused is a problem to report, the rest is used.
Result<OptionNotes, Error> set_tablebase_path(EngineState& state, const EngineOption&,
                                              const OptionValue& value) {
    const bool none = value.text.empty() || value.text == NO_TABLEBASE_PATH;
    const std::vector<std::string> folders =
        none ? std::vector<std::string>{} : Tablebases::split_path(value.text);
    if (!none && folders.empty())
        return Error("SyzygyPath " + echo(value.text) + " names no folder; the tables in use are kept");
    auto fresh = std::make_unique<Tablebases>();
    Tablebases::Found found = fresh->init(folders);
    OptionNotes notes;
    if (!none) {
        if (static_cast<std::size_t>(found.missing_folders) == folders.size())
            return Error("SyzygyPath " + echo(value.text) +
                         " names no folder that exists; the tables in use are kept");
        notes.lines.push_back("found " + std::to_string(found.wdl) + " tablebases");
    }
    for (Error& e : found.problems)
        notes.problems.emplace_back("SyzygyPath: " + e.message, std::move(e.causes));
    state.tablebases = std::move(fresh);
    return notes;
}

Result<OptionNotes, Error> set_probe_depth(EngineState& state, const EngineOption&,
                                           const OptionValue& value) {
    state.tablebase_settings.probe_depth = static_cast<int>(value.number);
    return OptionNotes{};
}

Result<OptionNotes, Error> set_fifty_move_rule(EngineState& state, const EngineOption&,
                                               const OptionValue& value) {
    state.tablebase_settings.fifty_move_rule = value.number != 0;
    return OptionNotes{};
}

Result<OptionNotes, Error> set_probe_limit(EngineState& state, const EngineOption&,
                                           const OptionValue& value) {
    state.tablebase_settings.probe_limit = static_cast<int>(value.number);
    return OptionNotes{};
}

}  // namespace

void OptionSet::add_spin(OptionId id, std::string name, int64_t default_value, int64_t min, int64_t max,
                         OptionAction on_change) {
    options_.push_back({id,
                        std::move(name),
                        EngineOption::Type::Spin,
                        {default_value, {}},
                        min,
                        max,
                        {default_value, {}},
                        std::move(on_change)});
}

void OptionSet::add_check(OptionId id, std::string name, bool default_value, OptionAction on_change) {
    options_.push_back({id,
                        std::move(name),
                        EngineOption::Type::Check,
                        {default_value, {}},
                        0,
                        1,
                        {default_value, {}},
                        std::move(on_change)});
}

void OptionSet::add_button(OptionId id, std::string name, OptionAction on_change) {
    options_.push_back({id, std::move(name), EngineOption::Type::Button, {}, 0, 0, {}, std::move(on_change)});
}

void OptionSet::add_string(OptionId id, std::string name, std::string default_value, OptionAction on_change) {
    options_.push_back({id,
                        std::move(name),
                        EngineOption::Type::String,
                        {0, default_value},
                        0,
                        0,
                        {0, default_value},
                        std::move(on_change)});
}

const EngineOption* OptionSet::find(std::string_view name) const {
    for (const EngineOption& o : options_)
        if (equal_ignoring_case(o.name, name)) return &o;
    return nullptr;
}

const EngineOption& OptionSet::get(OptionId id) const {
    for (const EngineOption& o : options_)
        if (o.id == id) return o;
    fatal("an option the engine reads is not declared");
}

void OptionSet::set(std::string_view name, OptionValue value) {
    for (EngineOption& o : options_) {
        if (equal_ignoring_case(o.name, name)) {
            o.value = std::move(value);
            return;
        }
    }
    fatal("an option set is not declared");
}

void OptionSet::restrict(OptionId id, int64_t min, int64_t max) {
    for (EngineOption& o : options_) {
        if (o.id != id) continue;
        if (o.default_value.number < min || o.default_value.number > max)
            fatal("restricted bounds leave out the option's default");
        o.min = min;
        o.max = max;
        return;
    }
    fatal("an option restricted is not declared");
}

Result<OptionValue, Error> parse_option_value(const EngineOption& option, std::string_view text) {
    const auto invalid = [&] { return Error("Invalid value for option " + option.name + ": " + echo(text)); };
    switch (option.type) {
        case EngineOption::Type::Button:
            return OptionValue{};
        case EngineOption::Type::String:
            return OptionValue{0, std::string(text)};
        case EngineOption::Type::Check:
            if (equal_ignoring_case(text, "true")) return OptionValue{1, {}};
            if (equal_ignoring_case(text, "false")) return OptionValue{0, {}};
            return invalid();
        case EngineOption::Type::Spin:
            break;
    }
    const auto number = parse_int<int64_t>(text);
    if (!number.ok()) {
        // Beyond 64 bits is still a number, just far out of bounds.
        if (number.error().kind == IntErrorKind::PosOverflow) return OptionValue{option.max, {}};
        if (number.error().kind == IntErrorKind::NegOverflow) return OptionValue{option.min, {}};
        return invalid();
    }
    return OptionValue{std::clamp(number.value(), option.min, option.max), {}};
}

OptionSet default_option_set() {
    OptionSet set;
    set.add_spin(OptionId::Threads, "Threads", DEFAULT_THREAD_COUNT, 1, 128, set_threads);
    set.add_spin(OptionId::Hash, "Hash", DEFAULT_TABLE_MB, 1, 16384, set_hash);
    set.add_button(OptionId::ClearHash, "Clear Hash", clear_hash);
    set.add_spin(OptionId::MultiPV, "MultiPV", 1, 1, 256);
    set.add_spin(OptionId::MoveOverhead, "Move Overhead", DEFAULT_MOVE_OVERHEAD_MS, 0, 5000,
                 set_move_overhead);
    set.add_check(OptionId::Ponder, "Ponder", false);
    set.add_check(OptionId::ShowWDL, "UCI_ShowWDL", false);
    set.add_check(OptionId::LimitStrength, "UCI_LimitStrength", false);
    set.add_spin(OptionId::Elo, "UCI_Elo", DEFAULT_LIMITED_ELO, MIN_LIMITED_ELO, MAX_LIMITED_ELO);
    // Castling follows the FEN either way; the option chooses how castling
    // moves are written (the king taking its own rook when on).
    set.add_check(OptionId::Chess960, "UCI_Chess960", false);
    set.add_string(OptionId::EvalFile, "EvalFile", std::string(BUILT_IN_NETWORK), set_network);
    const TablebaseSettings tables;
    set.add_string(OptionId::SyzygyPath, "SyzygyPath", std::string(NO_TABLEBASE_PATH), set_tablebase_path);
    set.add_spin(OptionId::SyzygyProbeDepth, "SyzygyProbeDepth", tables.probe_depth, 1, 100, set_probe_depth);
    set.add_check(OptionId::Syzygy50MoveRule, "Syzygy50MoveRule", tables.fifty_move_rule,
                  set_fifty_move_rule);
    set.add_spin(OptionId::SyzygyProbeLimit, "SyzygyProbeLimit", tables.probe_limit, 0, 7, set_probe_limit);
#ifdef TARVIX_TUNE
    add_tunable_options(set, SEARCH_PARAMS);
#endif
    return set;
}

void add_tunable_options(OptionSet& set, SearchParams& params) {
    for (const Tunable& t : TUNABLES) {
        set.add_spin(OptionId::Tunable, t.name, params.*t.field, t.min, t.max,
                     [&params, &t](EngineState&, const EngineOption&,
                                   const OptionValue& value) -> Result<OptionNotes, Error> {
                         set_tunable(params, t, static_cast<int32_t>(value.number));
                         return OptionNotes{};
                     });
    }
}

}  // namespace tarvix
