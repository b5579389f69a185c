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
        CastlingDoesNotFit,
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
    std::string field{};         // CouldNotParseColor, CouldNotParseCastle, CastlingDoesNotFit
    std::string detail{};        // CastlingDoesNotFit: what does not fit
    ParseSquareError square{};   // InvalidEpSquare
    ParseIntError number{};      // InvalidHalfmoveClock, InvalidFullmoveNumber

    std::string message() const;
    Error to_error() const;
};

// How the castling field names the rooks. X-FEN writes K, Q, k, q for the
// outermost rook on that side of the king (the only form the standard game
// needs) and the rook's file letter for another; Shredder-FEN always writes
// the file letter (HAha for the standard start). The reader takes both.
enum class CastlingForm : uint8_t { XFen, Shredder };

namespace Fen {
// The castling field decides the game's castling rules: with K, Q, k, q or
// file letters, for a king on its back rank between the rooks. A field that
// names no rook of that side on that rank, or two on one side of the king,
// is refused.
Result<Position, ParseFenError> parse(std::string_view text);
// The six fields of `pos`, castling rights in the order white short, white
// long, black short, black long; what parse reads back as the same position.
// Without a form, in the form of the FEN the game was read from.
std::string format(const Position& pos, CastlingForm form);
std::string format(const Position& pos);
// The board field alone, from one letter per square, a1 first: '.' for an
// empty square, PNBRQK for White's pieces and pnbrqk for Black's. For code
// that lays out a board square by square (the endgame tables' checks) and
// then reads it with parse.
std::string board_field(const char (&squares)[64]);
}  // namespace Fen

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

}  // namespace tarvix
