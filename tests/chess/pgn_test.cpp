// PGN as files hold it: move numbers in every style, comments, NAGs and
// variations kept, the SetUp, FEN and Variant tags, games that cannot be
// read refused alone, and the writer's export format read back as it was.
#include "chess/pgn.h"

#include <gtest/gtest.h>

#include "../check_tools.h"
#include "chess/castling_notation.h"
#include "chess/position/fen.h"
#include "test_util.h"

namespace tarvix {
namespace {

// The main line of a resolved game in UCI, castling as the king's step in
// the standard game and as the king taking its rook in Chess960.
std::string main_line(const PgnGame& g) {
    // Joins the move words with single spaces and leaves none at either end; a game without moves
    // gives an empty string.
    std::string out;
    for (const PgnMove& m : g.main.moves) {
        if (!out.empty()) out += ' ';
        out += move_name(m.move);
    }
    return out;
}

// Reads a text that must hold exactly one game and resolves its moves, so that callers can compare
// squares. The checks are EXPECTs because gtest's fatal ASSERT macros only work in functions
// returning void; a failure is recorded and the function runs on.
PgnGame only_game(std::string_view text) {
    PgnFile file = read_pgn(text);
    EXPECT_TRUE(file.errors.empty()) << (file.errors.empty() ? "" : file.errors[0].message());
    EXPECT_EQ(file.games.size(), 1u);
    // A failed EXPECT does not leave the function, so without this exit an empty list would be
    // indexed on the next line.
    if (file.games.empty()) return {};
    PgnGame game = std::move(file.games[0]);
    auto r = resolve_moves(game);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return game;
}

TEST(Pgn, MoveNumbersInEveryStyle) {
    // Each text spells the same five plies, so one expected line serves them all. They differ in
    // the dots and spaces around numbers, a number repeated for Black, the one-character ellipsis,
    // CRLF line ends, suffix marks, a missing result and a tag section in front.
    const char* const texts[] = {
        "1. e4 e5 2. Nf3 Nc6 3. Bb5 *",
        "1.e4 e5 2.Nf3 Nc6 3.Bb5 *",
        "1. e4 1... e5 2. Nf3 2... Nc6 3. Bb5 *",
        "1.e4 1...e5 2.Nf3 2...Nc6 3.Bb5 *",
        "1 e4 e5 2 Nf3 Nc6 3 Bb5 *",
        "1. e4 e5 2. Nf3 {a comment} 2. ... Nc6 3. Bb5 *",
        "1. e4 e5 2. Nf3 2…Nc6 3. Bb5 *",
        "1. e4 e5\r\n2. Nf3 Nc6\r\n3. Bb5 *\r\n",
        "1. e4! e5?! 2. Nf3 $1 Nc6 3. Bb5!! *",
        "1. e4 e5 2. Nf3 Nc6 3. Bb5",
        "[Event \"x\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 *",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const PgnGame g = only_game(text);
        EXPECT_EQ(main_line(g), "e2e4 e7e5 g1f3 b8c6 f1b5");
        // The text that ends without any result must give "*" as well.
        EXPECT_EQ(g.result, "*");
    }
}

TEST(Pgn, KeepsCommentsNagsAndVariations) {
    const PgnGame g = only_game(
        "[White \"A \\\"quoted\\\" name\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n"
        "{Start} 1. e4 {[%clk 0:01:00]} e5 ; the rest of the line\n"
        "2. Nf3 $1 (2. f4 exf4 (2... d5) 3. Nf3) 2... Nc6?! 3. Bb5 a6 1-0\n");
    EXPECT_EQ(g.tag("White"), "A \"quoted\" name");
    EXPECT_EQ(g.result, "1-0");
    // Six plies: e4 e5 Nf3 Nc6 Bb5 a6. The moves inside the parentheses are not counted in the
    // main line.
    ASSERT_EQ(g.main.moves.size(), 6u);
    // A comment before the first move has no move to hang on, so it belongs to the line itself;
    // later ones go to the move they follow.
    EXPECT_EQ(g.main.comments, std::vector<std::string>{"Start"});
    EXPECT_EQ(g.main.moves[0].comments, std::vector<std::string>{"[%clk 0:01:00]"});
    // A semicolon comment ends with its text line; the blank after the semicolon is not kept.
    EXPECT_EQ(g.main.moves[1].comments, std::vector<std::string>{"the rest of the line"});
    EXPECT_EQ(g.main.moves[2].nags, std::vector<int>{NAG_GOOD});
    // The suffix ?! is kept as a NAG just like a written $ number, which is why the export below
    // shows $6 after Nc6.
    EXPECT_EQ(g.main.moves[3].nags, std::vector<int>{NAG_INACCURACY});
    // A variation is stored at the move it replaces: 2. f4 stands in for 2. Nf3, the third ply,
    // hence index 2.
    ASSERT_EQ(g.main.moves[2].variations.size(), 1u);
    const PgnVariation& v = g.main.moves[2].variations[0];
    ASSERT_EQ(v.moves.size(), 3u);
    // The capture resolves to e5f4 only if the variation is played from the position before 2.
    // Nf3, with White's pawn gone to f4.
    EXPECT_EQ(move_name(v.moves[1].move), "e5f4");
    // Nesting follows the same rule: 2... d5 replaces exf4, the second move of the variation, so
    // it hangs on index 1 there.
    ASSERT_EQ(v.moves[1].variations.size(), 1u);
    EXPECT_EQ(move_name(v.moves[1].variations[0].moves[0].move), "d7d5");

    // Export format: the roster first, comments in braces, Black's move
    // numbered after a comment or a variation, lines of at most 80.
    EXPECT_EQ(write_pgn(g),
              "[Event \"?\"]\n[Site \"?\"]\n[Date \"????.??.??\"]\n[Round \"?\"]\n"
              "[White \"A \\\"quoted\\\" name\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n"
              "{ Start } 1. e4 { [%clk 0:01:00] } 1... e5 { the rest of the line } 2. Nf3 $1\n"
              "(2. f4 exf4 (2... d5) 3. Nf3) 2... Nc6 $6 3. Bb5 a6 1-0\n\n");
}

TEST(Pgn, StartsFromTheFenTagAndPlaysChess960) {
    const PgnGame study = only_game(
        "[SetUp \"1\"]\n[FEN \"8/8/1KP5/3r4/8/8/8/k7 w - - 0 1\"]\n\n"
        "1. c7 Rd6+ 2. Kb5 Rd5+ 3. Kb4 Rd4+ 4. Kb3 Rd3+ 5. Kc2 Rd4 6. c8=R Ra4 7. Kb3 1-0");
    // Thirteen plies from the tagged position. The seventh white word but one, c7c8r, carries the
    // promotion piece as a fifth letter.
    EXPECT_EQ(main_line(study), "c6c7 d5d6 b6b5 d6d5 b5b4 d5d4 b4b3 d4d3 b3c2 d3d4 c7c8r d4a4 c2b3");
    // A FEN tag on its own does not make the game Chess960; the Variant tag in the next game does.
    EXPECT_FALSE(study.chess960);
    // A FEN tag without SetUp gets one in export format.
    const std::string fen_only = write_pgn(only_game("[FEN \"8/8/1KP5/3r4/8/8/8/k7 w - - 0 1\"]\n\n1. c7 *"));
    // The search string spans both tags, so it also checks that SetUp comes directly before FEN.
    EXPECT_NE(fen_only.find("[SetUp \"1\"]\n[FEN "), std::string::npos) << fen_only;

    const std::string chess960 =
        "[Variant \"Chess960\"]\n[SetUp \"1\"]\n"
        "[FEN \"bqnnrkrb/pppppppp/8/8/8/8/PPPPPPPP/BQNNRKRB w KQkq - 0 1\"]\n\n"
        "1. O-O O-O 2. e4 e5 *";
    const PgnGame g = only_game(chess960);
    EXPECT_TRUE(g.chess960);
    // Castling is the king taking its rook in the move words, O-O in text.
    EXPECT_EQ(main_line(g), "f1g1 f8g8 e2e4 e7e5");
    const std::string written = write_pgn(g);
    EXPECT_NE(written.find("1. O-O O-O 2. e4 e5 *"), std::string::npos) << written;
}

TEST(Pgn, WritesWhatItReadsBack) {
    // A tag the game has empty stays empty; one it lacks is unknown.
    const std::string empty = write_pgn(only_game("[White \"\"]\n\n1. e4 *"));
    // White was given as an empty string and Black not at all, so one is written back as "" and
    // the other as "?".
    EXPECT_NE(empty.find("[White \"\"]\n[Black \"?\"]"), std::string::npos) << empty;

    const std::string text = test::read_text(std::string(TARVIX_TEST_DATA) + "/analysis/games.pgn");
    PgnFile file = read_pgn(text);
    // Gtest evaluates the streamed message only when the assertion fails, so errors[0] exists
    // whenever it is read.
    ASSERT_TRUE(file.errors.empty()) << file.errors[0].message();
    ASSERT_EQ(file.games.size(), 7u);
    for (PgnGame& g : file.games) {
        SCOPED_TRACE(g.players());
        ASSERT_TRUE(resolve_moves(g).ok());
        const std::string written = write_pgn(g);
        for (std::size_t start = 0, end; start < written.size(); start = end + 1) {
            end = written.find('\n', start);
            // Here end is the index of the newline, so end - start is the line's length without
            // it; a blank line gives 0.
            EXPECT_LE(end - start, 80u) << written.substr(start, end - start);
        }
        PgnGame again = only_game(written);
        EXPECT_EQ(main_line(again), main_line(g));
        EXPECT_EQ(again.result, g.result);
        // The comparison runs over the tags of the game first read, since the writer may add
        // roster tags that it lacked.
        for (const PgnTag& t : g.tags) EXPECT_EQ(again.tag(t.name), t.value) << t.name;
        // Writing the reread game must give the same text again. This also covers the comments,
        // NAGs and variations that main_line passes over.
        EXPECT_EQ(write_pgn(again), written);
    }
}

// One unreadable game and a fragment of the message it must cause. The fragment is searched for
// within the message, so it leaves out the game number and players in front.
struct BrokenCase {
    const char* what;
    const char* game;  // the second of three games
    const char* error;
};

// The move numbers in the messages are worked out, not copied: "xyz" and "]" have no number in the
// text, yet are reported as move 2... because Black is to move. In the ambiguous case the knights
// on b1 and f3 can both reach d2.
const BrokenCase BROKEN_CASES[] = {
    {"an illegal move", "1. e4 e5 2. Ke3 *", "move 2. Ke3: 'Ke3' is no legal move here"},
    {"an ambiguous move", "1. Nf3 d5 2. d3 Nf6 3. Nd2 *", "move 3. Nd2: 'Nd2' is ambiguous"},
    {"an illegal move in a variation", "1. e4 (1. d4 d5 2. Bf4 Bf5 3. Bxf7) e5 *",
     "move 3. Bxf7 (in a variation): 'Bxf7' is no legal move here"},
    {"no move at all", "1. e4 e5 2. Nf3 xyz *", "move 2... xyz: 'xyz' is not a move in algebraic notation"},
    {"a bad FEN", "[SetUp \"1\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n\n1. e4 *",
     "the FEN tag is no position"},
    {"a FEN missing", "[SetUp \"1\"]\n\n1. e4 *", "the SetUp tag asks for a FEN tag"},
    {"another variant", "[Variant \"Atomic\"]\n\n1. e4 *",
     "the variant Atomic is neither chess nor Chess960"},
    {"a stray parenthesis", "1. e4 e5 ) 2. Nf3 *", "a ')' closes no variation"},
    {"a malformed tag pair", "[White \"A]\n[Black \"B\"]\n\n1. e4 e5 *", "line 5: a tag pair is malformed"},
    {"a NAG without its number", "1. e4 $ e5 *", "'$' is no NAG"},
    {"a stray bracket", "1. e4 e5 2. Nf3] Nc6 *", "move 2... ]: ']' is not a move in algebraic notation"},
    {"a variation left open", "1. e4 (1. d4 d5 2. c4 *", "the result * inside a variation"},
};

TEST(Pgn, AGameThatCannotBeReadIsRefusedAlone) {
    for (const BrokenCase& c : BROKEN_CASES) {
        SCOPED_TRACE(c.what);
        std::string game = c.game;
        if (!game.starts_with("[")) game = "[White \"A\"]\n[Black \"B\"]\n\n" + game;
        const std::string text =
            "[White \"W\"]\n\n1. d4 d5 *\n\n" + game + "\n\n[White \"Z\"]\n\n1. c4 c5 *\n";
        PgnFile file = read_pgn(text);
        // Errors are gathered from two stages, reading the file and resolving the moves, so the
        // table need not say which stage refuses a game.
        std::vector<std::string> errors;
        for (const PgnGameError& e : file.errors) errors.push_back(e.message());
        std::vector<int> read;
        for (PgnGame& g : file.games) {
            if (auto r = resolve_moves(g); r.ok()) {
                read.push_back(g.number);
            } else {
                // Resolving returns a bare error; wrapping it with the game's number, line and
                // players gives it the same message form as a reading error.
                errors.push_back(PgnGameError{g.number, g.line, g.players(), r.error()}.message());
            }
        }
        // The refused game still uses up its number, so the last game is 3 and not 2.
        EXPECT_EQ(read, (std::vector<int>{1, 3}));
        // Exactly one error means that neither stage reports the broken game twice and that its
        // neighbours cause none.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("game 2 (line 5, ")) << errors[0];
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
}

TEST(Pgn, WhatIsLeftOpenAtTheEndOfTheFileIsReported) {
    // Nothing is resolved in this test: reading alone has to notice what is still open when the
    // text ends.
    PgnFile open_variation = read_pgn("1. e4 e5 *\n\n1. d4 (1. c4 c5");
    ASSERT_EQ(open_variation.errors.size(), 1u);
    EXPECT_NE(open_variation.errors[0].message().find("a variation '(' is never closed"), std::string::npos)
        << open_variation.errors[0].message();

    PgnFile file = read_pgn("1. e4 e5 *\n\n1. d4 {never closed d5 *\n");
    // The open brace swallows the rest of the text, its "*" included, so only the first game is
    // delivered.
    ASSERT_EQ(file.games.size(), 1u);
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0].number, 2);
    EXPECT_NE(file.errors[0].message().find("line 3: a comment '{' is never closed"), std::string::npos)
        << file.errors[0].message();
}

}  // namespace
}  // namespace tarvix
