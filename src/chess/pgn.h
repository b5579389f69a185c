// Portable Game Notation: games as files hold them, read and written.
//
// The reader takes PGN as it is found: tag pairs, brace and rest-of-line
// comments, NAGs and the glyphs "!", "?", "!?" ..., variations nested to any
// depth, move numbers in every style ("1.e4", "1. e4", "1... e5", "12.
// ..."), castling with letters or zeros, the SetUp and FEN tags, Chess960
// games, results and "*". It keeps all of that in a tree of moves, so that a
// tool can add to a game and write it back with nothing of the file lost.
// Reading is in two steps: the text into games (read_pgn), then each
// game's moves resolved on its board (resolve_moves), so that a game with a
// broken move is refused alone and the games after it are still read.
//
// The writer gives export format: the seven tags of the roster first, SAN
// in its one correct form, move numbers where the standard asks, comments
// in braces, lines of at most 80 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "chess/move.h"
#include "chess/position.h"

namespace tarvix {

struct PgnVariation;

struct PgnMove {
    std::string san;  // as written in the file (marks such as "!" moved to nags)
    Move move;        // set by resolve_moves
    std::vector<int> nags;
    std::vector<std::string> comments;  // after the move, in order
    // Alternatives to this move, each from the position before it.
    std::vector<PgnVariation> variations;
};

struct PgnVariation {
    std::vector<std::string> comments;  // before its first move
    std::vector<PgnMove> moves;
};

struct PgnTag {
    std::string name;
    std::string value;
};

struct PgnGame {
    int number = 0;  // in the file, from 1
    int line = 0;    // of the file, where the game starts
    std::vector<PgnTag> tags;
    PgnVariation main;         // the game's comments before its first move, and its moves
    std::string result = "*";  // the termination marker: "1-0", "0-1", "1/2-1/2" or "*"
    // Set by resolve_moves: the position the game starts from (the FEN tag's
    // or the standard start), and whether it is a Chess960 game.
    Position start;
    bool chess960 = false;

    // The tag's value, or "" when the game has none of that name.
    std::string_view tag(std::string_view name) const;
    void set_tag(std::string_view name, std::string value);
    // "White - Black" from the tags, for messages and titles.
    std::string players() const;
};

// A game of the file that could not be read, with what was wrong.
struct PgnGameError {
    int number = 0;
    int line = 0;
    std::string players;
    Error error;

    // "game 3 (line 41, Morphy - Duke): ..." with the causes.
    std::string message() const;
};

struct PgnFile {
    std::vector<PgnGame> games;        // read as text, moves not yet resolved
    std::vector<PgnGameError> errors;  // games whose text could not be read
};

// Every game of `text`, in order. A game whose text breaks off (a comment or
// variation left open, a stray parenthesis) is reported and skipped.
PgnFile read_pgn(std::string_view text);

// Sets up the game's start position from its tags and resolves each SAN
// text of the game, variations included, to its legal move. The error names
// the move ("12... Nxe4") and why it is not one.
Result<void, Error> resolve_moves(PgnGame& game);

// The SAN of each move of `line` from `pos`, with move numbers: "12. Nf3 Nc6
// 13. Bb5" or, with Black to move first, "12... Nc6 13. Bb5".
std::string san_line(const Position& pos, const std::vector<Move>& line);

// The game, resolved, in export format, ending with an empty line.
std::string write_pgn(const PgnGame& game);

// The numeric annotation glyphs for move quality.
constexpr int NAG_GOOD = 1;         // !
constexpr int NAG_MISTAKE = 2;      // ?
constexpr int NAG_BRILLIANT = 3;    // !!
constexpr int NAG_BLUNDER = 4;      // ??
constexpr int NAG_INTERESTING = 5;  // !?
constexpr int NAG_INACCURACY = 6;   // ?!

}  // namespace tarvix
