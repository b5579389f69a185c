/*
 * Turns PGN text into games, matches their moves to a board and writes them out again. A lexer
 * cuts the text into tokens that own their strings, and a reader builds one game at a time from
 * them, filing it under games or errors when it ends. That pass keeps moves as plain text and
 * touches no board. resolve_moves must then fill in the start position and the moves, because the
 * writer makes its SAN from those and not from the text that was read. Resolving and writing both
 * walk a variation from a copy of the position before the move it replaces.
 */
#include "chess/pgn.h"

#include <algorithm>
#include <optional>

#include "chess/position/fen.h"
#include "chess/san.h"

namespace tarvix {

namespace {

// The seven tags every exported game starts with, in order, and what an
// unknown one is written as.
struct RosterTag {
    std::string_view name;
    std::string_view unknown;
};
constexpr RosterTag ROSTER[] = {{"Event", "?"}, {"Site", "?"},  {"Date", "????.??.??"}, {"Round", "?"},
                                {"White", "?"}, {"Black", "?"}, {"Result", "*"}};

// The glyphs files write for NAGs, beside "$n".
struct Glyph {
    std::string_view text;
    int nag;
};
constexpr Glyph GLYPHS[] = {{"!", 1},    {"?", 2},  {"!!", 3},   {"??", 4}, {"!?", 5},  {"?!", 6},
                            {"=", 10},   {"∞", 13}, {"+=", 14},  {"⩲", 14}, {"=+", 15}, {"⩱", 15},
                            {"+/-", 16}, {"±", 16}, {"-/+", 17}, {"∓", 17}, {"+-", 18}, {"-+", 19}};

// Compares the whole text, so the table's order does not matter and "+-" (18) cannot be mistaken
// for part of "+/-" (16). Some numbers have two spellings. Text outside the table, such as "!!!",
// gives nullopt.
std::optional<int> glyph_nag(std::string_view text) {
    for (const Glyph& g : GLYPHS)
        if (g.text == text) return g.nag;
    return std::nullopt;
}

// The termination markers, with the forms some files write for a draw.
std::optional<std::string> result_marker(std::string_view word) {
    if (word == "1-0" || word == "0-1" || word == "*" || word == "1/2-1/2") return std::string(word);
    // Other draw forms become "1/2-1/2" here, so a result taken from a file is one of four texts.
    if (word == "½-½" || word == "1/2") return std::string("1/2-1/2");
    return std::nullopt;
}

// The text without the white space around it.
std::string trimmed(std::string_view s) {
    // For " a b " first is 1 and the last other character is at 3, so the length is 3 - 1 + 1 = 3:
    // "a b". Line breaks inside the text stay.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// One piece of the text; fields its kind does not use keep their defaults. A default token is End,
// which is what the lexer hands back once the text runs out.
struct Token {
    // Broken: text that is no token (the message in `text`); BrokenTag: a
    // tag pair that is none, which starts a game as a tag does.
    enum Kind : uint8_t { Tag, Comment, Open, Close, Nag, Word, Broken, BrokenTag, End };
    Kind kind = End;
    std::string text;   // the tag's name, the comment, the word
    std::string value;  // the tag's value
    int nag = 0;
    int line = 0;
};

// The file cut into tokens. A fault (a comment left open, a tag pair
// without its value) is a broken token with its line in the message, and
// the reading goes on after it: a tag pair's fault ends at the end of its
// line, a comment left open at the end of the file.
class Lexer {
public:
    // Keeps a view and no copy, so the text must outlive the lexer.
    explicit Lexer(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a UTF-8 byte order mark
    }

    // White space goes first so that t.line is the line the token starts on, even if a comment
    // then runs over several lines. Once at the end, further calls keep returning End.
    Token next() {
        skip_space();
        Token t;
        t.line = line_;
        if (pos_ >= text_.size()) return t;
        const char c = text_[pos_];
        switch (c) {
            case '[':
                return tag();
            case '{': {
                // Brace comments do not nest: the first '}' closes, so "{a {b} c}" ends after the
                // b.
                const std::size_t close = text_.find('}', pos_ + 1);
                if (close == std::string_view::npos) {
                    pos_ = text_.size();
                    return broken(t.line, "a comment '{' is never closed", Token::Broken);
                }
                t.kind = Token::Comment;
                t.text = trimmed(text_.substr(pos_ + 1, close - pos_ - 1));
                // The jump to the closing brace bypasses skip_space, which counts lines elsewhere,
                // so the line breaks inside the comment are added here. Without this, later
                // messages would name lines too early.
                line_ +=
                    static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                                text_.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
                pos_ = close + 1;
                return t;
            }
            case ';': {
                std::size_t end = text_.find('\n', pos_);
                if (end == std::string_view::npos) end = text_.size();
                t.kind = Token::Comment;
                t.text = trimmed(text_.substr(pos_ + 1, end - pos_ - 1));
                // A brace would end the comment once it is written in braces.
                std::replace(t.text.begin(), t.text.end(), '}', ')');
                // Stops on the line break and leaves it to skip_space, which counts it and checks
                // the next line for a '%'.
                pos_ = end;
                return t;
            }
            case '(':
            case ')':
                t.kind = c == '(' ? Token::Open : Token::Close;
                ++pos_;
                return t;
            case '$': {
                std::size_t end = pos_ + 1;
                while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9') ++end;
                // The uint8_t bounds a NAG to 0 to 255. Digits that do not parse become a Broken
                // token, which costs the whole game, not just the glyph.
                auto number = parse_int<uint8_t>(text_.substr(pos_ + 1, end - pos_ - 1));
                if (!number.ok()) {
                    const std::string nag(text_.substr(pos_, end - pos_));
                    pos_ = end;
                    return broken(t.line, "'" + nag + "' is no NAG", Token::Broken);
                }
                t.kind = Token::Nag;
                t.nag = number.value();
                pos_ = end;
                return t;
            }
            default:
                break;
        }
        // A word also ends at a character that starts another token, so "Nf3)" and "Nf3$1" split
        // after the move without a space.
        std::size_t end = pos_;
        while (end < text_.size() && !is_space(text_[end]) &&
               std::string_view("{}()[];$").find(text_[end]) == std::string_view::npos)
            ++end;
        // A character that starts no token (a stray ']') is a word of its
        // own, which no move reads as.
        if (end == pos_) ++end;
        t.kind = Token::Word;
        t.text = std::string(text_.substr(pos_, end - pos_));
        pos_ = end;
        return t;
    }

private:
    // Puts the line into the message itself, since the reader passes t.text on as the error
    // unchanged.
    static Token broken(int line, const std::string& message, Token::Kind kind) {
        Token t;
        t.kind = kind;
        t.line = line;
        t.text = "line " + std::to_string(line) + ": " + message;
        return t;
    }

    static bool is_space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

    // The place where line breaks between tokens are counted. An escaped '%' line is skipped up to
    // its line break, which the next turn of the loop then counts.
    void skip_space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
                // A line starting with '%' is an escape for other programs.
                if (pos_ < text_.size() && text_[pos_] == '%') {
                    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
                }
            } else if (is_space(c)) {
                ++pos_;
            } else if (pos_ == 0 && c == '%') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    // [Name "value"], the value with \" and \\ escapes.
    Token tag() {
        Token t;
        t.kind = Token::Tag;
        t.line = line_;
        // Gives up the rest of the line but not its line break, so the count stays right and the
        // next tag pair is read normally.
        const auto fail = [&] {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            return broken(t.line, "a tag pair is malformed", Token::BrokenTag);
        };
        ++pos_;
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        // The cast is needed because isalnum is undefined for a negative char, which a byte of
        // UTF-8 text can be.
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            t.text.push_back(text_[pos_++]);
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        if (t.text.empty() || pos_ >= text_.size() || text_[pos_] != '"') return fail();
        for (++pos_;; ++pos_) {
            // A value may not run over a line break, so a missing quote spoils one line and not
            // the tags below it.
            if (pos_ >= text_.size() || text_[pos_] == '\n') return fail();
            const char c = text_[pos_];
            if (c == '"') break;
            // Steps over the backslash so that the character after it is stored: \" gives a quote
            // that does not end the value. Before any other character the backslash is kept as
            // text. The writer's escaped() is the reverse.
            if (c == '\\' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == '"' || text_[pos_ + 1] == '\\'))
                ++pos_;
            t.value.push_back(text_[pos_]);
        }
        ++pos_;
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
        if (pos_ >= text_.size() || text_[pos_] != ']') return fail();
        ++pos_;
        return t;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// The games of a file, built token by token.
class Reader {
public:
    // End does not close the last game by itself, hence the finish() after the loop; it also
    // catches a game without a termination marker. The result is moved out, so a Reader serves for
    // one file.
    PgnFile read(std::string_view text) {
        Lexer lexer(text);
        for (;;) {
            const Token token = lexer.next();
            if (token.kind == Token::End) break;
            take(token);
        }
        if (started_) finish();
        return std::move(file_);
    }

private:
    void begin(int line) {
        game_ = PgnGame{};
        // Broken games take a number too: if the second of three fails, games holds 1 and 3 and
        // errors holds 2.
        game_.number = ++count_;
        game_.line = line;
        // Must follow the reset of game_. The stack always keeps the main line at the bottom, so a
        // size above 1 means a variation is open.
        lines_ = {&game_.main};
        started_ = true;
        in_moves_ = false;
        broken_ = false;
    }

    // Files the game under errors or games, never both. An earlier fault wins over an open
    // variation, as the reading of the moves stopped there and the stack says nothing more.
    void finish() {
        if (broken_) {
            file_.errors.push_back(PgnGameError{game_.number, game_.line, game_.players(), error_});
        } else if (lines_.size() > 1) {
            file_.errors.push_back(PgnGameError{game_.number, game_.line, game_.players(),
                                                Error("a variation '(' is never closed")});
        } else {
            if (!ended_) {
                // Without a marker in the move text the Result tag decides, in its standard form:
                // "1/2" becomes "1/2-1/2", and a missing or odd value becomes "*".
                const std::string_view tagged = game_.tag("Result");
                game_.result = result_marker(tagged).value_or("*");
            }
            // Leaves game_ moved from and lines_ out of date; begin() has to run before line() is
            // used again.
            file_.games.push_back(std::move(game_));
        }
        started_ = false;
        ended_ = false;
    }

    void fail(const Error& error) {
        if (!started_) begin(0);
        // The first fault is the one reported; later ones may just follow from it.
        if (!broken_) error_ = error;
        broken_ = true;
    }

    PgnVariation& line() { return *lines_.back(); }

    // Tags and move text are handled apart, because either can start a new game, but under
    // different conditions.
    void take(const Token& t) {
        if (t.kind == Token::Tag || t.kind == Token::BrokenTag) {
            // Tags after the moves (or after a broken game's text) start the
            // next game.
            if (started_ && (in_moves_ || ended_)) finish();
            if (!started_) begin(t.line);
            if (t.kind == Token::BrokenTag) {
                fail(Error(t.text));
            } else if (!broken_) {
                game_.tags.push_back(PgnTag{t.text, t.value});
            }
            return;
        }
        if (!started_) begin(t.line);
        if (ended_) {
            // Move text after a termination marker without tags between: a
            // game of its own.
            finish();
            begin(t.line);
        }
        // Set before the check for a broken game, so that its skipped text still counts as moves
        // and the next tag starts a new game instead of joining the broken one.
        in_moves_ = true;
        if (broken_) return;
        const std::string where = "line " + std::to_string(t.line) + ": ";
        switch (t.kind) {
            case Token::Comment:
                // A comment belongs to the move before it, or to the line itself if it has no move
                // yet, as after "(".
                if (line().moves.empty()) {
                    line().comments.push_back(t.text);
                } else {
                    line().moves.back().comments.push_back(t.text);
                }
                return;
            case Token::Nag:
                // A NAG with no move before it in its line is dropped.
                if (!line().moves.empty()) line().moves.back().nags.push_back(t.nag);
                return;
            case Token::Open:
                if (line().moves.empty()) return fail(Error(where + "a variation '(' before any move"));
                line().moves.back().variations.emplace_back();
                // The pointer stays valid while the variation is open: additions go to the
                // innermost line, so the vectors that hold the outer moves and this variation
                // cannot grow. Adding to an outer line before the matching ')' would break this.
                lines_.push_back(&line().moves.back().variations.back());
                return;
            case Token::Close:
                // Popping the main line would leave line() without an element to return.
                if (lines_.size() == 1) return fail(Error(where + "a ')' closes no variation"));
                lines_.pop_back();
                return;
            case Token::Word:
                return word(t.text, where);
            case Token::Broken:
                return fail(Error(t.text));
            default:
                return;
        }
    }

    // The order of the tests matters: "1-0" would fail as a move number followed by text, so
    // results are tried first, then glyphs standing alone, then numbers. What remains is kept as a
    // move without checking it; resolve_moves does that.
    void word(std::string_view w, const std::string& where) {
        if (const auto result = result_marker(w)) {
            if (lines_.size() > 1)
                return fail(Error(where + "the result " + std::string(w) + " inside a variation"));
            game_.result = *result;
            ended_ = true;
            return;
        }
        if (const auto nag = glyph_nag(w)) {
            if (!line().moves.empty()) line().moves.back().nags.push_back(*nag);
            return;
        }
        // A move number, in any style: "12.", "12...", "12.Nf3", "12...Nf6",
        // "12" alone, or the dots alone after a comment.
        if (!w.starts_with("0-0")) {
            // Castling with zeros is kept out above, as its first 0 would count as a move number.
            // "12.Nf3" gives digits 2 and i 3, leaving "Nf3"; "e4" leaves i at 0 and passes whole.
            std::size_t i = 0;
            while (i < w.size() && w[i] >= '0' && w[i] <= '9') ++i;
            const std::size_t digits = i;
            for (;;) {
                if (i < w.size() && w[i] == '.') {
                    ++i;
                } else if (w.substr(i).starts_with("…")) {
                    i += std::string_view("…").size();
                } else {
                    break;
                }
            }
            // "12", "12..." and "..." are used up entirely and dropped. The numbers are not
            // compared with the game; the writer takes its own from the position.
            if (i == w.size() && (digits > 0 || i > 0)) return;
            // Digits running straight into other text: "12x" stops with i and digits both 2.
            if (digits > 0 && i == digits)
                return fail(Error(where + "'" + std::string(w) + "' is neither a move nor a move number"));
            w.remove_prefix(i);
        }
        // Glyphs glued to the move ("Nf3!?") become its NAGs.
        std::size_t marks = w.size();
        while (marks > 0 && (w[marks - 1] == '!' || w[marks - 1] == '?')) --marks;
        PgnMove move;
        move.san = std::string(w.substr(0, marks));
        // "Nf3!?" has marks 3, so "Nf3" is the move and "!?" becomes NAG 5. A run that is no
        // glyph, such as "!!!", is cut off without a NAG.
        if (marks < w.size()) {
            if (const auto nag = glyph_nag(w.substr(marks))) move.nags.push_back(*nag);
        }
        line().moves.push_back(std::move(move));
    }

    PgnFile file_;
    PgnGame game_;
    std::vector<PgnVariation*> lines_;  // the line being read and those it branches from
    int count_ = 0;
    bool started_ = false;
    bool in_moves_ = false;  // the game's move text has begun
    bool ended_ = false;     // its termination marker has been read
    bool broken_ = false;
    Error error_;
};

// "12. Nf3" or "12... Nf3": how a move of `pos` is named in a message.
std::string numbered(const Position& pos, std::string_view san) {
    // Needs the position before the move, where side_to_move is still the mover.
    return std::to_string(pos.fullmove) + (pos.side_to_move == White ? ". " : "... ") + std::string(san);
}

// Takes the position by value, so a variation plays its moves on its own copy and the caller's
// board is untouched. Stops at the first move that does not resolve; moves before it stay filled
// in.
Result<void, Error> resolve_line(PgnVariation& line, Position pos, bool variation) {
    NoAccumulator none;
    for (PgnMove& m : line.moves) {
        // Variations come before the move is made, since they are alternatives to it and start
        // from the same position.
        for (PgnVariation& v : m.variations)
            if (auto r = resolve_line(v, pos, true); !r.ok()) return r.error();
        auto move = parse_san(pos, m.san);
        if (!move.ok())
            return Error("move " + numbered(pos, m.san) + (variation ? " (in a variation)" : "") + ": " +
                         move.error().message());
        m.move = move.value();
        pos.make_move_with(m.move, none);
    }
    return {};
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast keeps tolower defined for bytes above 127, which may be negative as char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Move text cut into atoms that a line may break between.
class MoveText {
public:
    void atom(std::string text) {
        // After open() the text joins the last atom, so "(" and "12..." become "(12..." and no
        // line can break between them.
        if (glue_) {
            atoms_.back() += text;
            glue_ = false;
        } else {
            atoms_.push_back(std::move(text));
        }
    }
    // The next atom is written right after the last one ("(" then "12.").
    void open(std::string text) {
        atoms_.push_back(std::move(text));
        glue_ = true;
    }
    // Sticks to the last atom, giving "Nf3)"; something must have been added before.
    void close(char c) { atoms_.back() += c; }

    // Splits the comment into words, so long ones can wrap; runs of white space and line breaks
    // from the file shrink to a single space or a new line.
    void comment(std::string_view text) {
        atom("{");
        // Words, with each "[%command ...]" kept whole.
        std::string word;
        bool in_command = false;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            // One step past the end counts as a space, which flushes a last word outside a
            // command.
            const char c = i < text.size() ? text[i] : ' ';
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (c == '[' && text.substr(i).starts_with("[%")) in_command = true;
            if (c == ']') in_command = false;
            if (space && !in_command) {
                if (!word.empty()) atom(std::move(word));
                word.clear();
            } else {
                word.push_back(space ? ' ' : c);
            }
        }
        atom("}");
    }

    std::string lines(std::size_t width) const {
        std::string out, line;
        for (const std::string& a : atoms_) {
            // The 1 is the space between atoms. At width 79 a line of 75 still takes an atom of 3
            // (75 + 1 + 3 = 79), but one of 4 starts a new line. Sizes are bytes, and an atom
            // longer than the width is written whole.
            if (!line.empty() && line.size() + 1 + a.size() > width) {
                out += line + "\n";
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += a;
        }
        if (!line.empty()) out += line + "\n";
        return out;
    }

private:
    std::vector<std::string> atoms_;
    bool glue_ = false;
};

// Expects resolved moves, as both the SAN and the numbers come from playing m.move on pos.
void write_line(MoveText& text, const PgnVariation& line, Position pos) {
    NoAccumulator none;
    bool numbered_next = true;  // the next move needs its number, Black's too
    for (const std::string& c : line.comments) text.comment(c);
    for (const PgnMove& m : line.moves) {
        if (pos.side_to_move == White) {
            text.atom(std::to_string(pos.fullmove) + ".");
        } else if (numbered_next) {
            text.atom(std::to_string(pos.fullmove) + "...");
        }
        text.atom(san_of(pos, m.move));
        for (const int nag : m.nags) text.atom(std::string("$").append(std::to_string(nag)));
        for (const std::string& c : m.comments) text.comment(c);
        for (const PgnVariation& v : m.variations) {
            text.open("(");
            // Passes the position before m is made, by value, matching resolve_line.
            write_line(text, v, pos);
            text.close(')');
        }
        // A comment or variation interrupts the line, so Black's next move repeats its number:
        // "12. Nf3 { best } 12... Nc6".
        numbered_next = !m.comments.empty() || !m.variations.empty();
        pos.make_move_with(m.move, none);
    }
}

std::string escaped(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void tag_line(std::string& out, std::string_view name, std::string_view value) {
    out += '[';
    out += name;
    out += " \"";
    out += escaped(value);
    out += "\"]\n";
}

}  // namespace

// The first tag of that name counts, with case respected. The view points into the tag, so
// changing the tags can invalidate it.
std::string_view PgnGame::tag(std::string_view name) const {
    for (const PgnTag& t : tags)
        if (t.name == name) return t.value;
    return {};
}

// Replaces the first tag of that name in place, so the order of the tags stays, or else appends
// one.
void PgnGame::set_tag(std::string_view name, std::string value) {
    for (PgnTag& t : tags) {
        if (t.name == name) {
            t.value = std::move(value);
            return;
        }
    }
    tags.push_back(PgnTag{std::string(name), std::move(value)});
}

std::string PgnGame::players() const {
    const auto name = [&](std::string_view tag_name) {
        const std::string_view v = tag(tag_name);
        return v.empty() ? std::string("?") : std::string(v);
    };
    return name("White") + " - " + name("Black");
}

std::string PgnGameError::message() const {
    std::string text = "game " + std::to_string(number);
    // A line of 0 means the place is unknown, and the players are left out with it.
    if (line > 0) text += " (line " + std::to_string(line) + ", " + players + ")";
    return text + ": " + error.one_line();
}

PgnFile read_pgn(std::string_view text) { return Reader().read(text); }

Result<void, Error> resolve_moves(PgnGame& game) {
    const std::string variant = lower(game.tag("Variant"));
    // Matches by part of the name, so that "Chess960" and "Fischerandom" both count, in any case.
    game.chess960 = variant.find("960") != std::string::npos || variant.find("fischer") != std::string::npos;
    if (!game.chess960 && !variant.empty() && variant != "standard" && variant != "chess" &&
        variant != "normal" && variant != "from position")
        return Error("the variant " + std::string(game.tag("Variant")) + " is neither chess nor Chess960");
    const std::string_view fen = game.tag("FEN");
    // Falling back to the standard start here would resolve the moves on the wrong board.
    if (game.tag("SetUp") == "1" && fen.empty())
        return Error("the SetUp tag asks for a FEN tag, which is missing");
    auto start = Fen::parse(fen.empty() ? std::string_view(START_FEN) : fen);
    if (!start.ok()) return Error::wrap("the FEN tag is no position", start.error().to_error());
    game.start = std::move(start.value());
    // The board is passed as a copy, so game.start remains the first position, which write_pgn
    // starts from.
    return resolve_line(game.main, game.start, false);
}

std::string san_line(const Position& from, const std::vector<Move>& line) {
    Position pos = from;
    NoAccumulator none;
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!out.empty()) out += ' ';
        if (pos.side_to_move == White) {
            out += std::to_string(pos.fullmove) + ". ";
        } else if (i == 0) {
            out += std::to_string(pos.fullmove) + "... ";
        }
        out += san_of(pos, line[i]);
        pos.make_move_with(line[i], none);
    }
    return out;
}

// Call after resolve_moves has succeeded; the moves are written from game.start.
std::string write_pgn(const PgnGame& game) {
    std::string out;
    for (const RosterTag& r : ROSTER) {
        // A tag the game lacks is written as unknown; one it has, as it is,
        // empty or not.
        const auto given = std::find_if(game.tags.begin(), game.tags.end(),
                                        [&](const PgnTag& t) { return t.name == r.name; });
        // A game without a Result tag gets the result it was read with: one that ended in "1-0" is
        // written with that in the tag too.
        std::string_view value = r.name == "Result" ? std::string_view(game.result) : r.unknown;
        if (given != game.tags.end()) value = given->value;
        tag_line(out, r.name, value);
    }
    // A FEN tag is read only beside SetUp "1" by some tools.
    if (!game.tag("FEN").empty() && game.tag("SetUp").empty()) tag_line(out, "SetUp", "1");
    for (const PgnTag& t : game.tags) {
        const bool roster = std::any_of(std::begin(ROSTER), std::end(ROSTER),
                                        [&](const RosterTag& r) { return r.name == t.name; });
        // Roster tags have been written above; the others follow in the game's own order.
        if (!roster) tag_line(out, t.name, t.value);
    }
    out += "\n";
    MoveText text;
    write_line(text, game.main, game.start);
    text.atom(game.result);
    // With its line break a full line comes to 80 bytes.
    out += text.lines(79);
    out += "\n";
    return out;
}

}  // namespace tarvix
