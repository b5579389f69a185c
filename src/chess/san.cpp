#include "chess/san.h"

#include <optional>

#include "chess/movegen.h"

namespace tarvix {

namespace {

bool castles_short(Move m) { return CastlingRules::short_side(m.from(), m.to()); }

// What a SAN text says of its move, before it is matched with the legal moves.
struct SanPattern {
    bool castling = false;
    bool short_side = false;
    Role role = Pawn;
    int from_file = -1;  // -1: not given
    int from_rank = -1;
    Square to = NO_SQUARE;
    uint8_t promotion = NO_PROMOTION;
};

std::optional<Role> piece_role(char c) {
    switch (c) {
        case 'N':
            return Knight;
        case 'B':
            return Bishop;
        case 'R':
            return Rook;
        case 'Q':
            return Queen;
        case 'K':
            return King;
        default:
            return std::nullopt;
    }
}

// The role a promotion letter names, in either case.
std::optional<Role> promotion_role(char c) {
    const auto role = piece_role(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    if (!role || *role == King) return std::nullopt;
    return role;
}

bool is_file(char c) { return c >= 'a' && c <= 'h'; }
bool is_rank(char c) { return c >= '1' && c <= '8'; }

// The move's marks stripped: check and mate signs, the annotation glyphs
// some files glue to the move ("e4!?", "Qh5+?!") and an "e.p." after an en
// passant capture.
std::string_view strip_marks(std::string_view s) {
    for (bool again = true; again;) {
        again = false;
        while (!s.empty() && (s.back() == '+' || s.back() == '#' || s.back() == '!' || s.back() == '?')) {
            s.remove_suffix(1);
            again = true;
        }
        for (std::string_view ep : {"e.p.", "ep"}) {
            if (s.size() > ep.size() + 2 && s.ends_with(ep)) {
                s.remove_suffix(ep.size());
                again = true;
            }
        }
    }
    return s;
}

std::optional<SanPattern> read_pattern(std::string_view s) {
    SanPattern p;
    if (s == "O-O" || s == "0-0" || s == "O-O-O" || s == "0-0-0") {
        p.castling = true;
        p.short_side = s.size() == 3;
        return p;
    }
    if (s.empty()) return std::nullopt;
    if (const auto role = piece_role(s[0])) {
        p.role = *role;
        s.remove_prefix(1);
    } else if (s[0] == 'P') {
        s.remove_prefix(1);
    }
    // The promotion: "e8=Q", "e8Q", "e8(Q)", "e8/Q", the letter in either case.
    if (s.size() >= 4 && s.back() == ')' && s[s.size() - 3] == '(') {
        const auto role = promotion_role(s[s.size() - 2]);
        if (!role) return std::nullopt;
        p.promotion = *role;
        s.remove_suffix(3);
    } else if (s.size() >= 3) {
        // A letter after a rank, '=' or '/' can only be a promotion.
        const char before = s[s.size() - 2];
        if (const auto role = promotion_role(s.back());
            role && (is_rank(before) || before == '=' || before == '/')) {
            p.promotion = *role;
            s.remove_suffix(1);
            if (s.back() == '=' || s.back() == '/') s.remove_suffix(1);
        }
    }
    if (s.size() < 2 || !is_file(s[s.size() - 2]) || !is_rank(s.back())) return std::nullopt;
    p.to = make_square(s[s.size() - 2] - 'a', s.back() - '1');
    s.remove_suffix(2);
    // The capture sign, or the dash of long notation ("Ng1-f3").
    if (!s.empty() && (s.back() == 'x' || s.back() == ':' || s.back() == '-')) s.remove_suffix(1);
    if (!s.empty() && is_file(s.front())) {
        p.from_file = s.front() - 'a';
        s.remove_prefix(1);
    }
    if (!s.empty() && is_rank(s.front())) {
        p.from_rank = s.front() - '1';
        s.remove_prefix(1);
    }
    if (!s.empty()) return std::nullopt;
    if (p.promotion != NO_PROMOTION && p.role != Pawn) return std::nullopt;
    return p;
}

bool matches(const Position& pos, Move m, const SanPattern& p) {
    const bool castling = pos.is_castling(m);
    if (p.castling) return castling && castles_short(m) == p.short_side;
    if (castling || pos.mailbox[m.from()].role != p.role || m.to() != p.to || m.promotion() != p.promotion)
        return false;
    // A pawn named without its file moves straight ahead.
    if (p.role == Pawn && p.from_file < 0 && file_of(m.from()) != file_of(m.to())) return false;
    if (p.from_file >= 0 && file_of(m.from()) != p.from_file) return false;
    if (p.from_rank >= 0 && rank_of(m.from()) != p.from_rank) return false;
    return true;
}

}  // namespace

std::string san_of(const Position& pos, Move m) {
    std::string san;
    const Piece piece = pos.mailbox[m.from()];
    if (pos.is_castling(m)) {
        san = castles_short(m) ? "O-O" : "O-O-O";
    } else if (piece.role == Pawn) {
        if (pos.is_capture(m)) {
            san += static_cast<char>('a' + file_of(m.from()));
            san += 'x';
        }
        san += square_name(m.to());
        if (m.is_promotion()) {
            san += '=';
            san += role_letter(static_cast<Role>(m.promotion()));
        }
    } else {
        san += role_letter(piece.kind());
        // The least that tells the move from the other pieces of its kind
        // that can go to the same square: the file if it is theirs alone,
        // else the rank if it is, else both.
        bool shared = false, same_file = false, same_rank = false;
        for (const Move other : MoveList(pos)) {
            if (other == m || other.to() != m.to() || pos.mailbox[other.from()] != piece ||
                pos.is_castling(other))
                continue;
            shared = true;
            same_file |= file_of(other.from()) == file_of(m.from());
            same_rank |= rank_of(other.from()) == rank_of(m.from());
        }
        if (shared) {
            if (!same_file || same_rank) san += static_cast<char>('a' + file_of(m.from()));
            if (same_file) san += static_cast<char>('1' + rank_of(m.from()));
        }
        if (pos.is_capture(m)) san += 'x';
        san += square_name(m.to());
    }
    Position after = pos;
    NoAccumulator none;
    after.make_move_with(m, none);
    if (after.in_check()) san += MoveList(after).empty() ? '#' : '+';
    return san;
}

Result<Move, ParseSanError> parse_san(const Position& pos, std::string_view text) {
    const std::optional<SanPattern> pattern = read_pattern(strip_marks(text));
    if (!pattern) return ParseSanError{ParseSanError::Malformed, std::string(text)};
    Move found = NO_MOVE;
    int count = 0;
    for (const Move m : MoveList(pos)) {
        if (!matches(pos, m, *pattern)) continue;
        found = m;
        ++count;
    }
    if (count == 0) return ParseSanError{ParseSanError::Illegal, std::string(text)};
    if (count > 1) return ParseSanError{ParseSanError::Ambiguous, std::string(text), count};
    return found;
}

std::string ParseSanError::message() const {
    switch (kind) {
        case Malformed:
            return "'" + text + "' is not a move in algebraic notation";
        case Illegal:
            return "'" + text + "' is no legal move here";
        case Ambiguous:
            return "'" + text + "' is ambiguous: " + std::to_string(candidates) + " legal moves read so";
    }
    return "";
}

}  // namespace tarvix
