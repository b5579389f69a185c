// What a "go" command asked for, and its parse error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chess/error.h"

namespace tarvix {

struct Limits {
    std::optional<uint64_t> nodes;
    std::optional<int32_t> wtime;
    std::optional<int32_t> btime;
    std::optional<uint32_t> winc;
    std::optional<uint32_t> binc;
    std::optional<uint32_t> movestogo;
    std::optional<int32_t> movetime;
    std::optional<uint8_t> depth;
    bool infinite = false;
};

struct LimitsParseError {
    ParseIntError cause;  // the one variant, InvalidTime
    std::string message() const { return "Invalid limit: " + cause.message(); }
    Error to_error() const { return Error(message()); }
};

}  // namespace tarvix
