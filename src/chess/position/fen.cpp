#include "chess/position/fen.h"

#include "chess/text.h"

namespace tarvix {

std::string ParseFenError::message() const {
    switch (kind) {
        case InvalidPartCount:
            return "found `" + std::to_string(part_count) + "` parts in FEN string, expected 6";
        case TooManySlashesInBoard:
            return "too many slashes";
        case InvalidRankLength:
            return "rank " + std::to_string(rank) + " has " + std::to_string(rank_squares) +
                   " squares, expected 8";
        case TooFewRanks:
            return "the board has fewer than 8 ranks";
        case CouldNotParsePiece:
            return "could not parse piece character";
        case CouldNotParseColor:
            return "could not parse color: '" + field + "'";
        case CouldNotParseCastle:
            return "could not parse castling rights: '" + field + "'";
        case InvalidEpSquare:
            return "invalid en-passant square";
        case InvalidHalfmoveClock:
            return "invalid halfmove clock";
        case InvalidFullmoveNumber:
            return "invalid fullmove number";
        case InvalidKingCount:
            return "expected exactly one king per side";
        case TooManyPieces:
            return "more than 16 pieces of one side";
        case OpponentInCheck:
            return "the side not to move is in check";
    }
    return "";
}

Error ParseFenError::to_error() const {
    switch (kind) {
        case CouldNotParsePiece:
            return Error(message(), {piece.message()});
        case InvalidEpSquare:
            return Error(message(), {square.message()});
        case InvalidHalfmoveClock:
        case InvalidFullmoveNumber:
            return Error(message(), {number.message()});
        default:
            return Error(message());
    }
}

namespace {

// Byte length of the UTF-8 character that starts with byte c.
std::size_t utf8_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

ParseFenError fen_error(ParseFenError::Kind kind) { return ParseFenError{kind}; }

}  // namespace

namespace Fen {

Result<Position, ParseFenError> parse(std::string_view text) {
    const auto parts = split_white_space(text);
    if (parts.size() != 6) {
        ParseFenError e{ParseFenError::InvalidPartCount};
        e.part_count = parts.size();
        return e;
    }

    Position pos;
    // Board: eight ranks from the eighth down, each of exactly eight squares.
    // A rank of nine would otherwise run on into the next one and put its
    // pieces on squares the GUI never meant.
    int rank = 7, file = 0;
    const auto rank_error = [&] {
        ParseFenError e{ParseFenError::InvalidRankLength};
        e.rank = rank + 1;
        e.rank_squares = file;
        return e;
    };
    const std::string_view board = parts[0];
    for (std::size_t i = 0; i < board.size();) {
        const char c = board[i];
        if (c == '/') {
            if (rank == 0) return fen_error(ParseFenError::TooManySlashesInBoard);
            if (file != 8) return rank_error();
            --rank;
            file = 0;
            ++i;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return rank_error();
            ++i;
        } else {
            const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(c)), board.size() - i);
            const auto piece = parse_piece(board.substr(i, len));
            if (!piece) {
                ParseFenError e{ParseFenError::CouldNotParsePiece};
                e.piece = piece.error();
                return e;
            }
            if (file == 8) {
                ++file;
                return rank_error();
            }
            pos.place(piece.value(), make_square(file, rank));
            ++file;
            i += len;
        }
    }
    if (rank != 0) return fen_error(ParseFenError::TooFewRanks);
    if (file != 8) return rank_error();

    if (parts[1] == "w")
        pos.side_to_move = White;
    else if (parts[1] == "b")
        pos.side_to_move = Black;
    else {
        ParseFenError e{ParseFenError::CouldNotParseColor};
        e.field = std::string(parts[1]);
        return e;
    }

    uint8_t rights = 0;
    for (const char c : parts[2]) {
        switch (c) {
            case 'K':
                rights |= WHITE_SHORT;
                break;
            case 'Q':
                rights |= WHITE_LONG;
                break;
            case 'k':
                rights |= BLACK_SHORT;
                break;
            case 'q':
                rights |= BLACK_LONG;
                break;
            case '-':
                rights = 0;
                break;
            default: {
                ParseFenError e{ParseFenError::CouldNotParseCastle};
                e.field = std::string(parts[2]);
                return e;
            }
        }
    }
    pos.castling = rights;

    const std::string_view ep = parts[3];
    if (ep.size() == 1) {
        if (ep != "-") {
            ParseFenError e{ParseFenError::InvalidEpSquare};
            e.square = ParseSquareError{ParseSquareError::InvalidLength, 1};
            return e;
        }
    } else {
        const auto sq = parse_square(ep);
        if (!sq) {
            ParseFenError e{ParseFenError::InvalidEpSquare};
            e.square = sq.error();
            return e;
        }
        pos.ep_square = sq.value();
    }

    const auto halfmove = parse_int<uint8_t>(parts[4]);
    if (!halfmove) {
        ParseFenError e{ParseFenError::InvalidHalfmoveClock};
        e.number = halfmove.error();
        return e;
    }
    pos.halfmove_clock = halfmove.value();
    const auto fullmove = parse_nonzero_int<uint16_t>(parts[5]);
    if (!fullmove) {
        ParseFenError e{ParseFenError::InvalidFullmoveNumber};
        e.number = fullmove.error();
        return e;
    }
    pos.fullmove = fullmove.value();

    // Positions the engine cannot play: check, pin and move generation need
    // exactly one king per side, the generator's fixed list holds at most 16
    // pieces per side, and a side not to move in check could have its king taken.
    for (const Color c : {White, Black})
        if (popcount(pos.pieces(c, King)) != 1) return fen_error(ParseFenError::InvalidKingCount);
    for (const Color c : {White, Black})
        if (popcount(pos.by_color[c]) > 16) return fen_error(ParseFenError::TooManyPieces);
    pos.refresh_checks_and_pins();
    if (pos.checkers[~pos.side_to_move]) return fen_error(ParseFenError::OpponentInCheck);
    // Check sets leave out the king, which never gives check in play; two
    // kings side by side would let the side to move take the other one.
    if (KING_MOVES[pos.king_square(White)] & pos.pieces(Black, King))
        return fen_error(ParseFenError::OpponentInCheck);

    pos.hash = zobrist_hash(pos);
    return pos;
}

std::string format(const Position& pos) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Piece p = pos.mailbox[make_square(file, rank)];
            if (p.is_none()) {
                ++empty;
                continue;
            }
            if (empty) fen.push_back(static_cast<char>('0' + empty));
            empty = 0;
            const char letter = role_letter(p.kind());
            fen.push_back(p.col() == White ? letter : static_cast<char>(letter - 'A' + 'a'));
        }
        if (empty) fen.push_back(static_cast<char>('0' + empty));
        if (rank) fen.push_back('/');
    }
    fen += pos.side_to_move == White ? " w " : " b ";
    const std::size_t rights = fen.size();
    constexpr std::pair<uint8_t, char> RIGHTS[] = {
        {WHITE_SHORT, 'K'}, {WHITE_LONG, 'Q'}, {BLACK_SHORT, 'k'}, {BLACK_LONG, 'q'}};
    for (const auto& [bit, letter] : RIGHTS)
        if (pos.castling & bit) fen.push_back(letter);
    if (fen.size() == rights) fen.push_back('-');
    fen.push_back(' ');
    fen += pos.ep_square == NO_SQUARE ? std::string("-") : square_name(pos.ep_square);
    fen.push_back(' ');
    fen += std::to_string(pos.halfmove_clock);
    fen.push_back(' ');
    fen += std::to_string(pos.fullmove);
    return fen;
}

}  // namespace Fen
}  // namespace tarvix
