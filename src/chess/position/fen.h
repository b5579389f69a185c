// Forsyth-Edwards Notation: the only way a position is created.
#pragma once

#include <string>
#include <string_view>

#include "chess/error.h"
#include "chess/piece.h"
#include "chess/position.h"

namespace tarvix {

struct ParseFenError {
    enum Kind : uint8_t {
        InvalidPartCount,
        TooManySlashesInBoard,
        InvalidRankLength,
        TooFewRanks,
        CouldNotParsePiece,
        CouldNotParseColor,
        CouldNotParseCastle,
        InvalidEpSquare,
        InvalidHalfmoveClock,
        InvalidFullmoveNumber,
        // Positions the rest of the engine cannot play.
        InvalidKingCount,
        TooManyPieces,
        OpponentInCheck,
    };
    Kind kind;
    std::size_t part_count = 0;  // InvalidPartCount
    int rank = 0;                // InvalidRankLength: the rank's number, 8 to 1
    int rank_squares = 0;        // InvalidRankLength: the squares it describes
    ParsePieceError piece{};     // CouldNotParsePiece
    std::string field{};         // CouldNotParseColor, CouldNotParseCastle
    ParseSquareError square{};   // InvalidEpSquare
    ParseIntError number{};      // InvalidHalfmoveClock, InvalidFullmoveNumber

    std::string message() const;
    Error to_error() const;
};

namespace Fen {
Result<Position, ParseFenError> parse(std::string_view text);
// The six fields of `pos`, castling rights in the order KQkq; what parse
// reads back as the same position.
std::string format(const Position& pos);
}  // namespace Fen

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace tarvix
