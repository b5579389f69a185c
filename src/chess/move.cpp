/*
 * Converts move words to text and back, and describes why a text was refused. parse_move() stops
 * at the first fault and stores its details in a ParseMoveError, from which to_error() builds a
 * message with the underlying cause.
 */
#include "chess/move.h"

namespace tarvix {

std::string move_name(Move m) {
    std::string s = square_name(m.from()) + square_name(m.to());
    // The promotion field has four bits, so values above 5 can occur; the remainder keeps the
    // index within the six letters. The null-move marker holds 15 and prints as h8h8r.
    if (m.promotion() != NO_PROMOTION) s += "pnbrqk"[m.promotion() % 6];
    return s;
}

std::string ParseMoveError::message() const {
    switch (kind) {
        case InvalidLength:
            return "expected 4 or 5 characters, found " + std::to_string(length);
        case InvalidSquare:
            return "invalid square";
        case InvalidRole:
            return "invalid role";
    }
    return "";
}

Error ParseMoveError::to_error() const {
    switch (kind) {
        // The square or role error becomes the cause; a wrong length has no deeper error to
        // attach.
        case InvalidSquare:
            return Error(message(), {square.message()});
        case InvalidRole:
            return Error(message(), {role.message()});
        default:
            return Error(message());
    }
}

Result<Move, ParseMoveError> parse_move(std::string_view text) {
    const std::size_t n = text.size();
    // Checking the length first keeps the substr() calls below within the text.
    if (n != 4 && n != 5) return ParseMoveError{ParseMoveError::InvalidLength, n};
    const auto from = parse_square(text.substr(0, 2));
    if (!from) return ParseMoveError{ParseMoveError::InvalidSquare, 0, from.error()};
    const auto to = parse_square(text.substr(2, 2));
    if (!to) return ParseMoveError{ParseMoveError::InvalidSquare, 0, to.error()};
    uint8_t promotion = NO_PROMOTION;
    if (n == 5) {
        const auto role = parse_role(text.substr(4, 1));
        if (!role) return ParseMoveError{ParseMoveError::InvalidRole, 0, {}, role.error()};
        promotion = role.value();
    }
    return Move(from.value(), to.value(), promotion);
}

}  // namespace tarvix
