/*
 * Turns a command line into stored option values in two stages. parse() sorts the arguments into
 * switches and valued options and stops at the first problem, which it returns. The numeric
 * getters later convert the stored text on demand: a bad value yields the fallback and leaves a
 * message in error_, so a caller can read its numbers first and check error() once afterwards.
 */
#include "training/cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tarvix::training {

Options::Options(std::set<std::string> valued, std::set<std::string> flags, std::set<std::string> repeatable)
    : valued_(std::move(valued)), flags_(std::move(flags)), repeatable_(std::move(repeatable)) {}

std::optional<std::string> Options::parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) return "unexpected argument '" + arg + "' (options start with --)";
        const std::string name = arg.substr(2);
        if (flags_.count(name)) {
            flags_set_.insert(name);
        } else if (valued_.count(name)) {
            if (i + 1 >= argc) return "option --" + name + " needs a value";
            if (values_.count(name) && !repeatable_.count(name)) return "option --" + name + " given twice";
            // The next argument is taken whatever it looks like, so "-5" works as a value and "--a
            // --b" stores "--b" under a.
            values_[name].push_back(argv[++i]);
        } else {
            return "unknown option '" + arg + "' (see --help)";
        }
    }
    return std::nullopt;
}

std::vector<std::string> Options::all(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> Options::text(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    // The list is never empty, since parse() creates an entry only while pushing a value. A
    // repeated option yields its last value.
    return it->second.back();
}

namespace {

// A whole decimal integer within [lo, hi], or nothing.
template <class T>
std::optional<T> bounded_integer(const std::string& t, T lo, T hi) {
    T v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars reports empty text and overflow through ec, and the end check rejects trailing
    // characters as in "12x". For an unsigned T, "-1" is an error and does not wrap around.
    if (ec != std::errc() || end != t.data() + t.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

template <class T>
std::string range_message(const std::string& name, T lo, T hi, const std::string& got) {
    return "--" + name + " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", got '" + got + "'";
}

}  // namespace

int64_t Options::integer(const std::string& name, int64_t fallback, int64_t lo, int64_t hi) {
    auto t = text(name);
    if (!t) return fallback;
    if (const auto v = bounded_integer(*t, lo, hi)) return *v;
    // The first error is kept; later ones do not replace it.
    if (!error_) error_ = range_message(name, lo, hi, *t);
    return fallback;
}

uint64_t Options::unsigned_integer(const std::string& name, uint64_t fallback, uint64_t lo, uint64_t hi) {
    auto t = text(name);
    if (!t) return fallback;
    if (const auto v = bounded_integer(*t, lo, hi)) return *v;
    if (!error_) error_ = range_message(name, lo, hi, *t);
    return fallback;
}

double Options::real(const std::string& name, double fallback, double lo, double hi) {
    auto t = text(name);
    if (!t) return fallback;
    char* end = nullptr;
    const double v = std::strtod(t->c_str(), &end);
    // strtod consumes nothing from an empty text, which would pass the end check, hence the
    // separate test. NaN would slip through both range comparisons, so isfinite must reject it.
    if (t->empty() || end != t->c_str() + t->size() || !std::isfinite(v) || v < lo || v > hi) {
        if (!error_) {
            char range[96];
            std::snprintf(range, sizeof range, "from %g to %g", lo, hi);
            error_ = "--" + name + " must be a number " + range + ", got '" + *t + "'";
        }
        return fallback;
    }
    return v;
}

}  // namespace tarvix::training
