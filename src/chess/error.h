// Error values and the small result type used by every parser and command.
//
// An `Error` is a message plus the chain of underlying causes, outermost first;
// the command loop prints it as an "Error: ..." report. `Result<T, E>` carries
// either a value or a typed error without exceptions. Faults that cannot
// happen unless the program itself is wrong are not errors: fatal() stops.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tarvix {

struct Error {
    std::string message;
    std::vector<std::string> causes;  // outermost first

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}
    Error(std::string msg, std::vector<std::string> chain)
        : message(std::move(msg)), causes(std::move(chain)) {}

    // Wraps `inner` as the cause of a new error with message `msg`.
    static Error wrap(std::string msg, const Error& inner) {
        Error e(std::move(msg));
        e.causes.push_back(inner.message);
        e.causes.insert(e.causes.end(), inner.causes.begin(), inner.causes.end());
        return e;
    }

    // The message and its causes on one line, "message: cause: cause", for
    // the places that have no room for the report's layout (an info string,
    // a fatal message).
    std::string one_line() const;
};

// Stops the program on a broken internal invariant: the message and a line
// feed on standard error, then abort.
[[noreturn]] void fatal(const char* message);

// The report layout of the command loop: "Error: msg", then, with causes, an
// empty line, "Caused by:" and one line per cause.
std::string format_error_report(const Error& err);

template <class T, class E>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    E& error() { return std::get<1>(v_); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

// A result with nothing to carry on success: an error, or none.
template <class E>
class Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    E& error() { return *error_; }
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

// Failure kinds of decimal integer parsing, with the conventional texts.
enum class IntErrorKind : uint8_t { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };

struct ParseIntError {
    IntErrorKind kind;
    std::string message() const;
};

// Parses an optional sign ('+' always, '-' only for signed types) followed by
// one or more ASCII digits and nothing else. Digits are checked before the
// range, character by character, so "300x" as a byte is an overflow.
template <class T>
Result<T, ParseIntError> parse_int(std::string_view s) {
    static_assert(std::is_integral_v<T>);
    if (s.empty()) return ParseIntError{IntErrorKind::Empty};
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+') {
        i = 1;
    } else if (s[0] == '-' && std::is_signed_v<T>) {
        negative = true;
        i = 1;
    }
    if (i == s.size()) return ParseIntError{IntErrorKind::InvalidDigit};
    T value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return ParseIntError{IntErrorKind::InvalidDigit};
        const T digit = static_cast<T>(c - '0');
        if (negative) {
            if (value < (std::numeric_limits<T>::min() + digit) / 10)
                return ParseIntError{IntErrorKind::NegOverflow};
            value = static_cast<T>(value * 10 - digit);
        } else {
            if (value > (std::numeric_limits<T>::max() - digit) / 10)
                return ParseIntError{IntErrorKind::PosOverflow};
            value = static_cast<T>(value * 10 + digit);
        }
    }
    return value;
}

// As parse_int, for types that may not be zero (the FEN fullmove number).
template <class T>
Result<T, ParseIntError> parse_nonzero_int(std::string_view s) {
    auto r = parse_int<T>(s);
    if (r.ok() && r.value() == 0) return ParseIntError{IntErrorKind::Zero};
    return r;
}

}  // namespace tarvix
