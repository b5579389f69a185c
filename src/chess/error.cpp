/*
 * Turns error values into text: an error and its chain of causes into one line or a layout of
 * several, an integer parsing failure into a fixed phrase.
 */
#include "chess/error.h"

#include <cstdio>
#include <cstdlib>

namespace tarvix {

void fatal(const char* message) {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    // Runs no destructors or exit handlers, so the message has to be written before it.
    std::abort();
}

std::string Error::one_line() const {
    std::string text = message;
    for (const std::string& cause : causes) text += ": " + cause;
    return text;
}

std::string format_error_report(const Error& err) {
    std::string out = "Error: " + err.message + "\n";
    if (err.causes.empty()) return out;
    out += "\nCaused by:\n";
    // A lone cause is only indented; several are numbered from 0, outermost first, the number
    // right-aligned in five columns so that the texts line up.
    if (err.causes.size() == 1) {
        out += "    " + err.causes[0] + "\n";
    } else {
        for (std::size_t i = 0; i < err.causes.size(); ++i) {
            char index[32];
            std::snprintf(index, sizeof index, "%5zu: ", i);
            out += index + err.causes[i] + "\n";
        }
    }
    return out;
}

std::string ParseIntError::message() const {
    switch (kind) {
        case IntErrorKind::Empty:
            return "cannot parse integer from empty string";
        case IntErrorKind::InvalidDigit:
            return "invalid digit found in string";
        case IntErrorKind::PosOverflow:
            return "number too large to fit in target type";
        case IntErrorKind::NegOverflow:
            return "number too small to fit in target type";
        case IntErrorKind::Zero:
            return "number would be zero for non-zero type";
    }
    return "";
}

}  // namespace tarvix
