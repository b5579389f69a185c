// Command-line options of the training tools: "--name value" pairs and
// "--flag" switches, each checked against its range, with a clear message for
// anything unknown, missing or out of range.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvix::training {

class Options {
public:
    // `valued` names take a value (may repeat when listed in `repeatable`);
    // `flags` take none.
    Options(std::set<std::string> valued, std::set<std::string> flags, std::set<std::string> repeatable = {});

    // Reads argv[1..]; returns an error message for an unknown option, a
    // missing value or a repeated one.
    std::optional<std::string> parse(int argc, char** argv);

    bool has(const std::string& name) const { return values_.count(name) > 0 || flags_set_.count(name) > 0; }
    std::vector<std::string> all(const std::string& name) const;
    std::optional<std::string> text(const std::string& name) const;

    // Value of a numeric option in [lo, hi], or the default when absent. On a
    // malformed or out-of-range value, records an error (see error()).
    int64_t integer(const std::string& name, int64_t fallback, int64_t lo, int64_t hi);
    uint64_t unsigned_integer(const std::string& name, uint64_t fallback, uint64_t lo, uint64_t hi);
    double real(const std::string& name, double fallback, double lo, double hi);

    const std::optional<std::string>& error() const { return error_; }

private:
    std::set<std::string> valued_, flags_, repeatable_;
    std::map<std::string, std::vector<std::string>> values_;
    std::set<std::string> flags_set_;
    std::optional<std::string> error_;
};

}  // namespace tarvix::training
