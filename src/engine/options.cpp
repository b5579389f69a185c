#include "engine/options.h"

#include <algorithm>

#include "chess/position.h"
#include "engine/strength.h"
#include "engine/time_manager.h"

namespace tarvix {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void OptionSet::add_spin(OptionId id, std::string name, int64_t default_value, int64_t min, int64_t max) {
    options_.push_back(
        {id, std::move(name), EngineOption::Type::Spin, default_value, min, max, default_value});
}

void OptionSet::add_check(OptionId id, std::string name, bool default_value) {
    options_.push_back({id, std::move(name), EngineOption::Type::Check, default_value, 0, 1, default_value});
}

void OptionSet::add_button(OptionId id, std::string name) {
    options_.push_back({id, std::move(name), EngineOption::Type::Button, 0, 0, 0, 0});
}

const EngineOption* OptionSet::find(std::string_view name) const {
    for (const EngineOption& o : options_)
        if (equal_ignoring_case(o.name, name)) return &o;
    return nullptr;
}

EngineOption& OptionSet::get_mutable(OptionId id) {
    for (EngineOption& o : options_)
        if (o.id == id) return o;
    fatal("an option the engine applies is not declared");
}

const EngineOption& OptionSet::get(OptionId id) const {
    return const_cast<OptionSet*>(this)->get_mutable(id);
}

void OptionSet::set(OptionId id, int64_t value) { get_mutable(id).value = value; }

void OptionSet::restrict(OptionId id, int64_t min, int64_t max) {
    EngineOption& o = get_mutable(id);
    o.min = min;
    o.max = max;
    o.value = std::clamp(o.value, min, max);
}

Result<int64_t, Error> parse_option_value(const EngineOption& option, std::string_view text) {
    const auto invalid = [&] {
        return Error("Invalid value for option " + option.name + ": " + std::string(text));
    };
    if (option.type == EngineOption::Type::Button) return int64_t{0};
    if (option.type == EngineOption::Type::Check) {
        if (equal_ignoring_case(text, "true")) return int64_t{1};
        if (equal_ignoring_case(text, "false")) return int64_t{0};
        return invalid();
    }
    const auto number = parse_int<int64_t>(text);
    if (!number.ok()) {
        // Beyond 64 bits is still a number, just far out of bounds.
        if (number.error().kind == IntErrorKind::PosOverflow) return option.max;
        if (number.error().kind == IntErrorKind::NegOverflow) return option.min;
        return invalid();
    }
    return std::clamp(number.value(), option.min, option.max);
}

OptionSet default_option_set() {
    OptionSet set;
    set.add_spin(OptionId::Threads, "Threads", 1, 1, 128);
    set.add_spin(OptionId::Hash, "Hash", 16, 1, 16384);
    set.add_button(OptionId::ClearHash, "Clear Hash");
    set.add_spin(OptionId::MultiPV, "MultiPV", 1, 1, 256);
    set.add_spin(OptionId::MoveOverhead, "Move Overhead", DEFAULT_MOVE_OVERHEAD_MS, 0, 5000);
    set.add_check(OptionId::Ponder, "Ponder", false);
    set.add_check(OptionId::ShowWDL, "UCI_ShowWDL", false);
    set.add_check(OptionId::LimitStrength, "UCI_LimitStrength", false);
    set.add_spin(OptionId::Elo, "UCI_Elo", DEFAULT_LIMITED_ELO, MIN_LIMITED_ELO, MAX_LIMITED_ELO);
    // Castling follows the FEN either way; the option chooses how castling
    // moves are written (the king taking its own rook when on).
    set.add_check(OptionId::Chess960, "UCI_Chess960", false);
    return set;
}

}  // namespace tarvix
