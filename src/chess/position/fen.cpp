/*
 * Turns a six-field FEN text into a Position and writes one back, refusing a text at the first
 * thing wrong with it. Reading fills a local Position field by field, so a caller receives either
 * a finished position or one error. The order matters: the kings are counted before checks and
 * pins are computed, and the castling letters are judged only after that, because their meaning
 * depends on where kings and rooks stand. The hash comes last, over the completed state. Writing
 * relies on the castling rules stored while reading, so that the rook letters come out in the form
 * they were read in.
 */
#include "chess/position/fen.h"

#include "chess/text.h"

namespace tarvix {

// Only the fields that belong to `kind` are read; the others still hold their defaults.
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
            return "could not parse color: '" + echo(field) + "'";
        case CouldNotParseCastle:
            return "could not parse castling rights: '" + echo(field) + "'";
        case CastlingDoesNotFit:
            return "castling rights '" + echo(field) + "' do not fit the board";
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

// Where a smaller parser or the castling check gave its own reason, that reason is attached as the
// cause beneath the general message. The remaining kinds have none and fall to the default.
Error ParseFenError::to_error() const {
    switch (kind) {
        case CouldNotParsePiece:
            return Error(message(), {piece.message()});
        case InvalidEpSquare:
            return Error(message(), {square.message()});
        case CastlingDoesNotFit:
            return Error(message(), {detail});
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
    // A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up counts as one, so the result
    // is never zero.
    return 1;
}

ParseFenError fen_error(ParseFenError::Kind kind) { return ParseFenError{kind}; }

const char* color_name(Color c) { return c == White ? "white" : "black"; }
char rank_digit(Color c) { return c == White ? '1' : '8'; }

// Sets the rights and castling rules of `pos` from the letters of its castling
// field (already known to be letters of the field): K and Q name the outermost
// rook of their colour on that side of the king, a file letter the rook on
// that file. Returns what does not fit the board, or nothing.
std::string read_castling(Position& pos, std::string_view field) {
    // Rights and rules are collected locally and stored in `pos` only at the end, so a refused
    // field leaves the position's castling state as it was. An empty field skips the loop and
    // stores no rights.
    CastlingRules rules;
    uint8_t rights = 0;
    bool outermost_letters = false, file_letters = false;
    for (const char c : field) {
        const Color us = (c >= 'a' && c <= 'z') ? Black : White;
        const char upper = us == Black ? static_cast<char>(c - 'a' + 'A') : c;
        const int rank = us == White ? 0 : 7;
        // Needs a king of this colour on the board, since the square is the lowest bit of the king
        // set; parse counts the kings before it calls here.
        const Square king = pos.king_square(us);
        const std::string letter = std::string("'") + c + "'";
        if (rank_of(king) != rank)
            return letter + ": the " + color_name(us) + " king is not on rank " + rank_digit(us);
        const Bitboard rooks = pos.pieces(us, Rook) & (RANK_1 << (8 * rank));
        Square rook = NO_SQUARE;
        if (upper == 'K' || upper == 'Q') {
            outermost_letters = true;
            // The rank's rooks on one side of the king. With the king on e1 (square 4), K masks
            // with ~31, which keeps squares 5 and up, and Q with 15, which keeps 0 to 3. A king on
            // h8 shifts its bit out, so the K mask becomes ~(0 - 1) = 0 and no rook is found.
            const Bitboard beyond =
                rooks & (upper == 'K' ? ~((square_bb(king) << 1) - 1) : square_bb(king) - 1);
            // Outermost is the highest bit for K and the lowest for Q. Rooks on f1 and h1 give
            // 0xA0, with 56 leading zeros, so 63 - 56 = 7 picks h1.
            if (beyond)
                rook = upper == 'K' ? static_cast<Square>(63 - std::countl_zero(beyond)) : lsb(beyond);
            if (rook == NO_SQUARE)
                return letter + ": no " + std::string(color_name(us)) + " rook on rank " + rank_digit(us) +
                       " on the king's " + (upper == 'K' ? "h-file" : "a-file") + " side";
        } else {
            file_letters = true;
            const Square s = make_square(upper - 'A', rank);
            if (!contains(rooks, s))
                return letter + ": no " + std::string(color_name(us)) + " rook on " + square_name(s);
            rook = s;
        }
        // A file letter does not say which side it means, so the side follows from the rook's file
        // compared with the king's.
        const bool short_side = file_of(rook) > file_of(king);
        const uint8_t right = castling_right(us, short_side);
        const Square named = rules.rook_from[castling_index(right)];
        if (named == rook) continue;  // the same right written twice
        // A second, different rook on the same side: with the king on e1 and rooks on f1 and h1,
        // "HF" first records h1 as the short rook, then finds f1 claiming the same place.
        if (named != NO_SQUARE)
            return letter + ": the " + std::string(color_name(us)) + " king is not between the rooks of " +
                   square_name(named) + " and " + square_name(rook);
        rules.add(us, king, rook);
        rights |= right;
    }
    // Mixed letters count as X-FEN, and so does a field without letters; format(pos) chooses its
    // form by this flag.
    rules.shredder_fen = file_letters && !outermost_letters;
    pos.castling = rights;
    pos.castling_rules = rules;
    return {};
}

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
    // Captures by reference, so it reports the rank and file reached at the moment it is called.
    // Ranks count from 0 inside and from 1 in the message.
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
            // Tested before the length, so a slash after the first rank is reported as one too
            // many even when that rank is short.
            if (rank == 0) return fen_error(ParseFenError::TooManySlashesInBoard);
            // Only a short rank can fail here, as overlong ones have already returned.
            if (file != 8) return rank_error();
            --rank;
            file = 0;
            ++i;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return rank_error();
            ++i;
        } else {
            // The parser gets a whole character rather than the first byte of a longer one. The
            // minimum keeps a sequence cut off by the end of the field from running past it.
            const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(c)), board.size() - i);
            const auto piece = parse_piece(board.substr(i, len));
            if (!piece) {
                ParseFenError e{ParseFenError::CouldNotParsePiece};
                e.piece = piece.error();
                return e;
            }
            // Must precede place: file 8 would give a square number belonging to the next rank up.
            // Counting the extra piece first makes the message say 9 squares.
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

    // The castling field's letters, checked against the board once the
    // kings are known to be there.
    std::string_view castling_field = parts[2];
    for (std::size_t i = 0; i < parts[2].size(); ++i) {
        const char c = parts[2][i];
        if (c == '-') {
            // The loop goes on after a dash, so the last one decides and later letters are still
            // validated: "KQ-kq" leaves "kq", and "KQ-" leaves nothing.
            castling_field = parts[2].substr(i + 1);  // what came before counts for nothing
        } else if (!(c == 'K' || c == 'Q' || c == 'k' || c == 'q' || (c >= 'A' && c <= 'H') ||
                     (c >= 'a' && c <= 'h'))) {
            ParseFenError e{ParseFenError::CouldNotParseCastle};
            e.field = std::string(parts[2]);
            return e;
        }
    }

    const std::string_view ep = parts[3];
    // A one-character field can only be the dash; another single character is reported as a square
    // of length 1.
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
        // Taken as written, even if a piece stands there; make_move_with therefore tests that the
        // target is empty before it treats a pawn's move as en passant.
        pos.ep_square = sq.value();
    }

    // The type sets the range, 0 to 255, matching the top at which make_move_with stops the
    // counter.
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
    // Needs the complete board and one king per side, because both checks and pins are measured
    // from the king's square. The test that follows reads the checkers computed here.
    pos.refresh_checks_and_pins();
    if (pos.checkers[~pos.side_to_move]) return fen_error(ParseFenError::OpponentInCheck);
    // Check sets leave out the king, which never gives check in play; two
    // kings side by side would let the side to move take the other one.
    if (KING_MOVES[pos.king_square(White)] & pos.pieces(Black, King))
        return fen_error(ParseFenError::OpponentInCheck);

    if (auto fit = read_castling(pos, castling_field); !fit.empty()) {
        ParseFenError e{ParseFenError::CastlingDoesNotFit};
        // The error quotes the whole field, although only the part after the last dash was judged.
        e.field = std::string(parts[2]);
        e.detail = std::move(fit);
        return e;
    }

    // place has already mixed in the piece keys, but the side to move, the en-passant square and
    // the castling rights were assigned without touching the hash. It is therefore computed
    // afresh, once all of them are set. The pawn and non-pawn keys stay as place built them up.
    pos.hash = zobrist_hash(pos);
    return pos;
}

std::string format(const Position& pos) {
    return format(pos, pos.castling_rules.shredder_fen ? CastlingForm::Shredder : CastlingForm::XFen);
}

std::string board_field(const char (&squares)[64]) {
    std::string field;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = squares[make_square(file, rank)];
            if (c == '.') {
                ++empty;
                continue;
            }
            // A run of empty squares is written when a piece or the end of the rank closes it:
            // "...p...." becomes "3p4".
            if (empty) field.push_back(static_cast<char>('0' + empty));
            empty = 0;
            field.push_back(c);
        }
        if (empty) field.push_back(static_cast<char>('0' + empty));
        if (rank) field.push_back('/');
    }
    return field;
}

std::string format(const Position& pos, CastlingForm form) {
    char squares[64];
    for (Square s = 0; s < 64; ++s) {
        const Piece p = pos.mailbox[s];
        const char letter = p.is_none() ? '.' : role_letter(p.kind());
        squares[s] = p.is_none() || p.col() == White ? letter : static_cast<char>(letter - 'A' + 'a');
    }
    std::string fen = board_field(squares);
    fen += pos.side_to_move == White ? " w " : " b ";
    // The length before any castling letter; if it has not grown after the loop, no right was
    // written and a dash is needed.
    const std::size_t rights = fen.size();
    for (const uint8_t right : {WHITE_SHORT, WHITE_LONG, BLACK_SHORT, BLACK_LONG}) {
        if (!(pos.castling & right)) continue;
        const Color us = right & (WHITE_SHORT | WHITE_LONG) ? White : Black;
        const bool short_side = right == WHITE_SHORT || right == BLACK_SHORT;
        const Square rook = pos.castling_rules.rook_from[castling_index(right)];
        // X-FEN names the outermost rook by its side, another by its file.
        const Bitboard rooks = pos.pieces(us, Rook) & (RANK_1 << (8 * rank_of(rook)));
        // Own rooks farther out than the castling rook, measured from the rook and not from the
        // king. With the right on f1 (square 5) and another rook on h1, the mask ~63 keeps h1, so
        // the letter is F; a K would be read back as the h1 rook.
        const Bitboard beyond = rooks & (short_side ? ~((square_bb(rook) << 1) - 1) : square_bb(rook) - 1);
        char letter = form == CastlingForm::XFen && !beyond ? (short_side ? 'K' : 'Q')
                                                            : static_cast<char>('A' + file_of(rook));
        if (us == Black) letter = static_cast<char>(letter - 'A' + 'a');
        fen.push_back(letter);
    }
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
