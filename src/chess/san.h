// Standard algebraic notation (SAN), the move text of PGN files and of every
// chess book: "Nbd7", "exd6", "e8=N+", "O-O-O#". Writing gives the one form
// the PGN standard asks for (the least disambiguation that makes the move
// unique, a check or mate sign); reading takes that and the variations met
// in files (castling with zeros, a promotion without '=', a missing or
// extra capture sign, annotation marks such as "!?" glued to the move).
//
// Castling is "O-O" or "O-O-O" in both games: the side is the one the king
// castles towards, whether the move word is the king's step or the king
// taking its rook (Chess960, castling.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chess/error.h"
#include "chess/move.h"
#include "chess/position.h"

namespace tarvix {

// The SAN of the legal move `m` of `pos`.
std::string san_of(const Position& pos, Move m);

struct ParseSanError {
    enum Kind : uint8_t {
        Malformed,  // not SAN at all
        Illegal,    // SAN, but no legal move of the position reads so
        Ambiguous,  // more than one legal move reads so
    };
    Kind kind;
    std::string text;
    int candidates = 0;  // Ambiguous: how many legal moves read so

    std::string message() const;
    Error to_error() const { return Error(message()); }
};

// The legal move of `pos` that `text` names.
Result<Move, ParseSanError> parse_san(const Position& pos, std::string_view text);

}  // namespace tarvix
