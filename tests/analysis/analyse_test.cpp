// Game analysis: the winning chance and the classes of moves, the review
// and annotations of a game on evaluations made up for it, and `tarvix
// analyse` as a player runs it on a file of real games with every construct
// of PGN (games.pgn beside this file), at depth 2 so that it runs in every
// build: its output read back by the engine, by Debian's pgn-extract and by
// chessops (tools/chessops/pgn_check.mjs), its graphs, its errors and its
// exit status.
#include "analysis/analyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../check_tools.h"
#include "../chess/test_util.h"
#include "analysis/annotate.h"
#include "analysis/judgement.h"
#include "chess/castling_notation.h"
#include "chess/pgn.h"
#include "chess/score.h"

namespace tarvix {
namespace {

namespace fs = std::filesystem;

// Read both by the tests themselves and, as a path on the command line, by the built program. The
// in-process tests above the `Analysed` struct need no file. The ones below run the binary through
// the shell, then compare what it wrote with this file as `read_games` resolves it. It is never
// written to: outputs go to a scratch folder, and naming it as `--output` is one of the refused
// command lines.
const std::string GAMES = std::string(TARVIX_TEST_DATA) + "/analysis/games.pgn";

TEST(Judgement, WinningChanceAccuracyAndClasses) {
    for (const int material : {0, 20, 58, 78}) {
        for (const int32_t score : {0, 50, 200, 900}) {
            // The two sides' chances at one score and material add up to a whole, so a score and
            // its negation must mirror each other. The tolerance covers rounding in the sum of two
            // doubles.
            EXPECT_NEAR(winning_chance(score, material) + winning_chance(-score, material), 1.0, 1e-12);
        }
        EXPECT_NEAR(winning_chance(0, material), 0.5, 1e-12);
        EXPECT_LT(winning_chance(100, material), winning_chance(300, material));
    }
    // Mate and table-win scores are certain results, not points on the curve, so they compare
    // exactly: 1.0 for the winner and 0.0 for the side being mated, whatever the material.
    EXPECT_EQ(winning_chance(MATE - 5, 30), 1.0);
    EXPECT_EQ(winning_chance(-MATE + 4, 30), 0.0);
    EXPECT_EQ(winning_chance(TB_WIN - 10, 3), 1.0);

    // The values sit on and just below each limit. A limit belongs to the worse class: 0.0499 is
    // still good and 0.05 is already an inaccuracy, and likewise at 0.10 and 0.15.
    const struct {
        double loss;
        MoveClass cls;
    } classes[] = {{0.0, MoveClass::Good},          {0.0499, MoveClass::Good},  {0.05, MoveClass::Inaccuracy},
                   {0.0999, MoveClass::Inaccuracy}, {0.10, MoveClass::Mistake}, {0.1499, MoveClass::Mistake},
                   {0.15, MoveClass::Blunder},      {1.0, MoveClass::Blunder}};
    for (const auto& c : classes) EXPECT_EQ(classify(c.loss), c.cls) << c.loss;
    EXPECT_EQ(class_nag(MoveClass::Inaccuracy), 6);
    EXPECT_EQ(class_nag(MoveClass::Mistake), 2);
    EXPECT_EQ(class_nag(MoveClass::Blunder), 4);

    // Both ends are exact: no loss gives 100 and a loss of the whole chance gives 0. The value at
    // 0.10 pins the curve between them, so a changed formula fails here even if it keeps the ends.
    EXPECT_EQ(move_accuracy(0.0), 100.0);
    EXPECT_NEAR(move_accuracy(0.10), 63.58, 0.01);
    EXPECT_EQ(move_accuracy(1.0), 0.0);
    SideSummary s;
    // Three moves: a good one, a mistake exactly on the 0.10 limit and a blunder.
    s.add(0.0);
    s.add(0.10);
    s.add(0.20);
    // A side's accuracy is the plain mean of its moves' accuracies, not the accuracy of its mean
    // loss. On a curve that is not a straight line the two differ.
    EXPECT_NEAR(s.accuracy(), (100.0 + move_accuracy(0.10) + move_accuracy(0.20)) / 3, 1e-9);
    // The sum is 2 and the next lines find one mistake and one blunder, which leaves no
    // inaccuracy. The good move is counted in none of the three.
    EXPECT_EQ(s.inaccuracies + s.mistakes + s.blunders, 2);
    EXPECT_EQ(s.mistakes, 1);
    EXPECT_EQ(s.blunders, 1);
}

// Makes the evaluation a search would have given. `score` is from the view of `side`, the side to
// move, not White's. The material is fixed at 70, so expected chances must be computed with 70
// too. `end` is left as it is by default; a test of a finished game sets it itself.
PositionEval searched(Color side, int32_t score, std::vector<Move> line) {
    PositionEval e;
    e.side_to_move = side;
    e.material = 70;
    e.score = score;
    // Has to come before the move below, which leaves `line` without its contents. An empty line
    // means there is no best move.
    e.best = line.empty() ? NO_MOVE : line[0];
    e.line = std::move(line);
    return e;
}

TEST(Annotate, EvalTextFromWhitesSide) {
    PositionEval white = searched(White, 0, {});
    EXPECT_EQ(eval_text(white), "0.00");
    white.score = MATE - 5;  // mates at ply 5: in 3 moves
    EXPECT_EQ(eval_text(white), "#3");
    // Black, to move, mates at ply 3, which is his second move. Seen from White's side that is a
    // loss, hence the minus.
    PositionEval black = searched(Black, MATE - 3, {});
    EXPECT_EQ(eval_text(black), "#-2");
    // Here Black is the one mated, at ply 2. White needs a single move for it, so the text is
    // positive again.
    black.score = -MATE + 2;
    EXPECT_EQ(eval_text(black), "#1");
    // The same score for either mover is an equal advantage for opposite sides, so the texts may
    // differ in the sign only.
    white.score = 300;
    black.score = 300;
    const std::string up = eval_text(white), down = eval_text(black);
    EXPECT_EQ("-" + up, down);
    // The rest of the text from the point on is the point and two digits, three characters.
    EXPECT_EQ(up.size() - up.find('.'), 3u) << up;  // two decimals
    // How the game ended outranks the score. Checkmate on the board gives no text at all, and
    // stalemate gives 0.00 although the score left in the record is still -MATE.
    PositionEval mated = searched(Black, -MATE, {});
    mated.end = GameEnd::Checkmate;
    EXPECT_EQ(eval_text(mated), "");
    mated.end = GameEnd::Stalemate;
    EXPECT_EQ(eval_text(mated), "0.00");
}

// The scholar's mate with evaluations made up for it: 3... Nf6 throws the
// game away, where 3... Qe7 holds.
TEST(Annotate, ReviewAndAnnotationsOfAGame) {
    // The input already carries an evaluation, a clock and a "!" on the losing move, so the test
    // can tell what is replaced from what is kept.
    PgnFile file = read_pgn(
        "[White \"W\"]\n[Black \"B\"]\n\n1. e4 {[%eval 0.3] [%clk 0:05:00]} e5 2. Qh5 Nc6 3. Bc4 Nf6! 4. "
        "Qxf7# 1-0");
    ASSERT_EQ(file.games.size(), 1u);
    PgnGame& game = file.games[0];
    ASSERT_TRUE(resolve_moves(game).ok());
    const auto m = [](const char* text) { return test::mv(text); };
    // Eight evaluations for seven moves: entry i is the position before move i and entry i + 1 the
    // one after it. Scores are for the side to move, so a steady White advantage changes sign from
    // line to line, as in 30 and -30.
    std::vector<PositionEval> evals = {
        searched(White, 30, {m("e2e4")}),
        searched(Black, -30, {m("e7e5")}),
        searched(White, 20, {m("g1f3")}),  // 2. Qh5 is not the best move, but loses little
        searched(Black, 0, {m("b8c6")}),
        searched(White, 40, {m("f1c4")}),
        searched(Black, -40, {m("d8e7"), m("h5f3")}),
        searched(White, MATE - 1, {m("h5f7")}),
        searched(Black, -MATE, {}),
    };
    // Without this the last position would be an ordinary one with a lost score.
    evals.back().end = GameEnd::Checkmate;
    const GameReview review = review_game(game, evals);
    ASSERT_EQ(review.losses.size(), 7u);
    EXPECT_EQ(review.losses[0], 0.0);  // the best move
    // 2. Qh5 takes White from 20 units to 0, a slightly better than even chance to an even one.
    // The loss has to be above zero, but too small to earn a mark.
    EXPECT_GT(review.losses[2], 0.0);
    EXPECT_LT(review.losses[2], INACCURACY_LOSS);
    EXPECT_NEAR(review.losses[5], winning_chance(-40, 70), 1e-12);  // from the chance to hold to none
    EXPECT_EQ(review.classes[5], MoveClass::Blunder);
    // The last position has Black to move and mated; the list holds White's chances, so it ends at
    // certainty.
    EXPECT_EQ(review.white_chance.back(), 1.0);
    EXPECT_EQ(review.black.blunders, 1);
    EXPECT_EQ(review.white.blunders + review.white.mistakes + review.white.inaccuracies, 0);

    annotate_game(game, evals, review, "depth 2");
    const std::vector<PgnMove>& moves = game.main.moves;
    // The clock is kept, the other analysis's score replaced by ours.
    // 30 units at this material are 13 centipawns (eval/wdl.h).
    EXPECT_EQ(moves[0].comments, (std::vector<std::string>{"[%clk 0:05:00]", "[%eval 0.13]"}));
    // The blunder: its NAG instead of the file's "!", the judgement and the better line.
    EXPECT_EQ(moves[5].nags, std::vector<int>{NAG_BLUNDER});
    // Exactly one comment: score, judgement and better move share it. The assertion stops the test
    // here, as indexing an empty list would be undefined.
    ASSERT_EQ(moves[5].comments.size(), 1u);
    // Both scores are White's view. Before the move Black stood at -40 units, which is 0.18 for
    // White at this material; after it White mates in one, hence #1.
    EXPECT_EQ(moves[5].comments[0], "[%eval #1] (0.18 -> #1) Blunder. Qe7 was best.");
    ASSERT_EQ(moves[5].variations.size(), 1u);
    // The whole line of the evaluation before the blunder becomes the variation: d8e7 and the
    // reply h5f3.
    EXPECT_EQ(moves[5].variations[0].moves.size(), 2u);
    EXPECT_EQ(moves[5].variations[0].moves[0].san, "Qe7");
    // The mating move needs no score.
    EXPECT_TRUE(moves[6].comments.empty());
    // The tag holds the accuracy with one decimal. The longest value, 100.0, fits the buffer
    // easily.
    char accuracy[16];
    std::snprintf(accuracy, sizeof accuracy, "%.1f", review.white.accuracy());
    EXPECT_EQ(game.tag("WhiteAccuracy"), accuracy);
    ASSERT_FALSE(game.main.comments.empty());
    EXPECT_NE(game.main.comments.back().find("Black: accuracy"), std::string::npos);
    std::string written = write_pgn(game);

    // Its output analysed again: the second analysis replaces the first.
    PgnFile again = read_pgn(written);
    ASSERT_EQ(again.games.size(), 1u);
    ASSERT_TRUE(resolve_moves(again.games[0]).ok());
    annotate_game(again.games[0], evals, review_game(again.games[0], evals), "depth 2");
    // Compared byte for byte, so it must run before the line feeds of `written` are replaced
    // below. A comment, glyph or variation added a second time would show here.
    EXPECT_EQ(write_pgn(again.games[0]), written);

    // The writer may break a line between any two words. With blanks for line feeds the search
    // does not depend on where the breaks fall.
    std::replace(written.begin(), written.end(), '\n', ' ');
    EXPECT_NE(
        written.find("3... Nf6 $4 { [%eval #1] (0.18 -> #1) Blunder. Qe7 was best. } (3... Qe7 4. Qf3)"),
        std::string::npos)
        << written;
}

// The games of a file as the engine reads them, resolved.
std::vector<PgnGame> read_games(const std::string& path) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one. A game that fails to resolve is reported and
    // stays in the list.
    PgnFile file = read_pgn(test::read_text(path));
    EXPECT_TRUE(file.errors.empty()) << (file.errors.empty() ? "" : file.errors[0].message());
    for (PgnGame& g : file.games) {
        auto r = resolve_moves(g);
        EXPECT_TRUE(r.ok()) << g.number << ": " << (r.ok() ? "" : r.error().message);
    }
    // A member of a local object is not moved from by a plain return; without the explicit move
    // all the games would be copied.
    return std::move(file.games);
}

// Gives the main line as coordinate moves, variations left out, so two games compare equal
// whatever their annotations. The moves must have been resolved first. The notation matters for
// castling: the outside tools write it differently, so each caller picks the one its tool uses.
std::vector<std::string> main_line(const PgnGame& g, CastlingNotation notation = CastlingNotation::KingStep) {
    std::vector<std::string> out;
    Position pos = g.start;
    NoAccumulator none;
    for (const PgnMove& m : g.main.moves) {
        // The name depends on the position before the move, so it is taken before the move is made
        // on `pos`.
        out.push_back(move_name(written_move(pos, m.move, notation)));
        pos.make_move_with(m.move, none);
    }
    return out;
}

// The fixture analysed at depth 2, in a scratch folder.
struct Analysed {
    // Members are initialised in the order they are declared, and `output` calls `dir.file`, so
    // the folder has to stay first. Keeping it here makes it live as long as the test that reads
    // the files.
    test::ScratchDir dir;
    std::string output = dir.file("annotated.pgn");
    test::CommandResult run;

    // The analysis runs to its end inside the constructor, which makes no check of its own. Each
    // test therefore asserts `run.status` before it looks at the output.
    explicit Analysed(const std::string& options = "--threads 1 --jobs 2") {
        run = test::run_command(std::string(TARVIX_BINARY) + " analyse " + test::quoted(GAMES) +
                                    " --depth 2 --quiet " + options + " --output " + test::quoted(output),
                                dir.path);
    }
};

// Quotes a string for JSON: a quote or backslash gets a backslash before it, so a"b becomes
// "a\"b". Other bytes pass through unchanged, UTF-8 included.
std::string json(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST(Analyse, TheEngineReadsItsOutputBackAsTheGamesWere) {
    const Analysed a;
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::vector<PgnGame> input = read_games(GAMES);
    const std::vector<PgnGame> output = read_games(a.output);
    // Must stop the test on a mismatch: the loop uses one index for both lists.
    ASSERT_EQ(output.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const PgnGame& in = input[i];
        const PgnGame& out = output[i];
        SCOPED_TRACE(in.players());
        EXPECT_EQ(main_line(out), main_line(in));
        EXPECT_EQ(out.result, in.result);
        // Goes through the input's tags only, so the output may have more, such as the two
        // accuracies checked next.
        for (const PgnTag& t : in.tags) EXPECT_EQ(out.tag(t.name), t.value) << t.name;
        EXPECT_FALSE(out.tag("WhiteAccuracy").empty());
        EXPECT_FALSE(out.tag("BlackAccuracy").empty());
        for (std::size_t k = 0; k < out.main.moves.size(); ++k) {
            const PgnMove& m = out.main.moves[k];
            int evals = 0;
            // Counts comments with a score. More than one would mean that an older score was kept
            // beside the new one; a mating move has none, as there is nothing left to evaluate.
            for (const std::string& c : m.comments) evals += c.find("[%eval ") != std::string::npos;
            EXPECT_EQ(evals, m.san.ends_with("#") ? 0 : 1) << m.san;
            // A marked move has the better line first among its variations.
            const bool marked =
                std::any_of(m.nags.begin(), m.nags.end(), [](int n) { return n == 2 || n == 4 || n == 6; });
            if (marked) {
                ASSERT_FALSE(m.variations.empty()) << m.san;
                // The variation is there to show something better, so it cannot begin with the
                // move that was played.
                EXPECT_NE(m.variations[0].moves[0].move, m.move);
            }
        }
        // One summary line for the game.
        EXPECT_NE(a.run.out.find("game " + std::to_string(in.number) + ", " + in.players()),
                  std::string::npos);
    }
    // What the file had besides: clocks and comments, the variations.
    std::string text = test::read_text(a.output);
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_NE(text.find("{ [%clk 0:10:00] }"), std::string::npos);
    EXPECT_NE(text.find("{ Philidor's Defence }"), std::string::npos);
    // The one search here that must find nothing: analysis scores from elsewhere do not survive,
    // while clocks and remarks do.
    EXPECT_EQ(text.find("[%eval 0.45]"), std::string::npos);
    EXPECT_NE(text.find("Morphy prefers development to 8. Qxb7"), std::string::npos);
    EXPECT_NE(text.find("(4... dxe5 5. Qxd8+ Kxd8 6. Nxe5 (6. Bc4 Ke8) 6... Be6)"), std::string::npos);

    // A graph per game, named after the output, beside it.
    for (const PgnGame& g : input) {
        // The name is the output's without its extension, a dash and the game's number in the
        // file: annotated.pgn gives annotated-1.svg for the first game.
        const std::string svg = test::read_text(a.dir.file("annotated-" + std::to_string(g.number) + ".svg"));
        EXPECT_TRUE(svg.starts_with("<?xml")) << g.number;
        // The closing tag at the very end shows that the graph was written completely.
        EXPECT_TRUE(svg.ends_with("</svg>\n")) << g.number;
        EXPECT_NE(svg.find("<path"), std::string::npos);
        if (g.number == 1) {
            EXPECT_NE(svg.find("<title>Paul Morphy - Duke Karl / Count Isouard, 1-0</title>"),
                      std::string::npos);
        }
    }
}

// The output analysed again on the same budget: the second analysis
// replaces the first, and the file comes out as it went in.
TEST(Analyse, ASecondAnalysisReplacesTheFirst) {
    const Analysed a;
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::string again = a.dir.file("again.pgn");
    // Depth, threads and jobs equal the defaults of `Analysed`. Another budget, or a search shared
    // by several threads, could give other scores, and the files would then differ for no fault of
    // the annotations.
    const test::CommandResult r = test::run_command(
        std::string(TARVIX_BINARY) + " analyse " + test::quoted(a.output) +
            " --depth 2 --quiet --no-graphs --threads 1 --jobs 2 --output " + test::quoted(again),
        a.dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_text(again), test::read_text(a.output));
}

TEST(Analyse, PgnExtractReadsTheOutputWithoutAWarning) {
    const std::optional<std::string> tool = test::find_program("pgn-extract");
    // Leaves the test when the tool is missing, so `*tool` below is used only when it holds a
    // path, and no analysis is run in vain.
    TARVIX_NEED_TOOL(tool, "pgn-extract (apt-get install pgn-extract)");
    const Analysed a;
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::string moves = a.dir.file("moves.txt");
    // The options strip tags, comments, glyphs and variations and write the moves in UCI form.
    // `-s` silences the usual summary, so anything on standard error is a complaint about the
    // file.
    const test::CommandResult r = test::run_command(
        *tool + " -s -Wuci --notags -C -N -V -o " + test::quoted(moves) + " " + test::quoted(a.output),
        a.dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // Its main lines, one game a paragraph, are the input's.
    std::string expected;
    for (const PgnGame& g : read_games(GAMES)) {
        std::string line;
        for (const std::string& m : main_line(g)) line += m + " ";
        expected += line + g.result + "\n";
    }
    std::string got;
    std::istringstream text(test::read_text(moves));
    // The tool may spread a game over several lines. They are joined by blanks until one ends in a
    // result, which closes the game; empty lines between games are skipped.
    for (std::string line, game; std::getline(text, line);) {
        if (line.empty()) continue;
        game += (game.empty() ? "" : " ") + line;
        if (line.ends_with("1-0") || line.ends_with("0-1") || line.ends_with("1/2-1/2") ||
            line.ends_with("*")) {
            // Only the tool's text is lowered: a promotion letter it writes as a capital then
            // equals the engine's small one.
            std::transform(game.begin(), game.end(), game.begin(), [](char c) { return std::tolower(c); });
            got += game + "\n";
            game.clear();
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(Analyse, ChessopsReadsTheOutputAsTheGamesWere) {
    TARVIX_NEED_TOOL(test::chessops_installed(), "node with chessops (npm ci --prefix tools/chessops)");
    const Analysed a;
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::string expected = a.dir.file("expected.json");
    {
        // The inner block closes the stream, and so flushes the file, before node is started to
        // read it.
        std::ofstream out(expected);
        out << "[";
        bool first_game = true;
        for (const PgnGame& g : read_games(GAMES)) {
            out << (first_game ? "" : ",") << "\n{\"tags\": [";
            first_game = false;
            // Tags go out as pairs in a list rather than as an object, which keeps their order.
            for (std::size_t i = 0; i < g.tags.size(); ++i)
                out << (i ? ", " : "") << "[" << json(g.tags[i].name) << ", " << json(g.tags[i].value) << "]";
            out << "], \"moves\": [";
            // Castling as the king taking its own rook, the form this tool is compared in, unlike
            // the default used for pgn-extract.
            const std::vector<std::string> line = main_line(g, CastlingNotation::KingTakesRook);
            for (std::size_t i = 0; i < line.size(); ++i) out << (i ? ", " : "") << json(line[i]);
            out << "], \"result\": " << json(g.result) << "}";
        }
        out << "\n]\n";
    }
    const test::CommandResult r =
        test::run_command("node " + test::quoted(test::chessops_folder() + "/pgn_check.mjs") + " " +
                              test::quoted(a.output) + " " + test::quoted(expected),
                          a.dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The count shows that the script really compared the whole file. It has to change when a game
    // is added to or removed from games.pgn.
    EXPECT_NE(r.out.find("7 games read back by chessops as they were"), std::string::npos) << r.out;
}

// Several games at once, each on several threads: the same games, in the
// file's order (under ThreadSanitizer too).
TEST(Analyse, SeveralJobsOfSeveralThreads) {
    const Analysed a("--threads 2 --jobs 3 --hash 4");
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    const std::vector<PgnGame> input = read_games(GAMES);
    const std::vector<PgnGame> output = read_games(a.output);
    ASSERT_EQ(output.size(), input.size());
    // Only moves and order are compared. Two threads sharing one search need not reach the same
    // scores on each run, so evaluations are left out.
    for (std::size_t i = 0; i < input.size(); ++i) EXPECT_EQ(main_line(output[i]), main_line(input[i]));
    EXPECT_NE(a.run.out.find("3 jobs of 2 threads"), std::string::npos) << a.run.out;
}

// One game cut into pieces for several jobs: every position searched once,
// the game whole.
TEST(Analyse, OneGameOnSeveralJobs) {
    test::ScratchDir dir;
    const std::string games = dir.file("one.pgn");
    std::vector<PgnGame> fixture = read_games(GAMES);
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(games) << write_pgn(fixture[4]);
    const test::CommandResult r =
        test::run_command(std::string(TARVIX_BINARY) + " analyse " + test::quoted(games) +
                              " --depth 2 --quiet --no-graphs --jobs 3",
                          dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // A game of n moves has n + 1 positions, the start and the final one included. A position
    // searched twice where two pieces meet would raise the number.
    const std::string positions = std::to_string(fixture[4].main.moves.size() + 1) + " positions in ";
    EXPECT_NE(r.out.find(positions), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 jobs of 1 thread"), std::string::npos) << r.out;
    // With no `--output`, the name is made from the input's: one.pgn gives one-annotated.pgn in
    // the same folder.
    const std::vector<PgnGame> written = read_games(dir.file("one-annotated.pgn"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(main_line(written[0]), main_line(fixture[4]));
    for (const PgnMove& m : written[0].main.moves) {
        const bool evaluated = std::any_of(m.comments.begin(), m.comments.end(),
                                           [](const std::string& c) { return c.starts_with("[%eval "); });
        EXPECT_EQ(evaluated, !m.san.ends_with("#")) << m.san;
    }
}

TEST(Analyse, AGameThatCannotBeReadIsNamedAndTheOthersAreAnalysed) {
    test::ScratchDir dir;
    const std::string games = dir.file("games.pgn");
    std::ofstream(games) << "[White \"A\"]\n\n1. e4 e5 *\n\n"
                            "[White \"B\"]\n[Black \"C\"]\n\n1. d4 d5 2. Bg5 Bg4 3. Qxd5 *\n\n"
                            "[White \"D\"]\n\n1. c4 c5 *\n";
    const test::CommandResult r = test::run_command(
        std::string(TARVIX_BINARY) + " analyse " + test::quoted(games) + " --depth 1 --quiet", dir.path);
    // Status 1 says that some game failed though the rest were done; a refused command line ends
    // with 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: game 2 (line 5, B - C): move 3. Qxd5: 'Qxd5' is no legal move here"),
              std::string::npos)
        << r.err;
    const std::vector<PgnGame> written = read_games(dir.file("games-annotated.pgn"));
    // The unreadable game is left out altogether rather than written without annotations.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].tag("White"), "A");
    EXPECT_EQ(written[1].tag("White"), "D");
    EXPECT_NE(r.out.find("1 game could not be read"), std::string::npos) << r.out;
}

TEST(Analyse, TheCommandLineIsCheckedBeforeAnything) {
    test::ScratchDir dir;
    // Each error is only part of the expected message, enough to tell the refusals apart without
    // fixing their full wording.
    const struct {
        std::string args;
        std::string error;
    } cases[] = {
        {"", "Error: no games file"},
        {test::quoted(GAMES) + " --depth 2 --nodes 100", "Error: one budget per position"},
        {test::quoted(GAMES) + " --depth x", "Error: --depth wants a number, not 'x'"},
        {test::quoted(GAMES) + " --threads 0", "Error: --threads must be from 1 to 1024"},
        {test::quoted(GAMES) + " --frobnicate", "Error: unknown option --frobnicate"},
        {test::quoted(dir.file("missing.pgn")), "Error: cannot read"},
        {"/dev/null", "Error: no game in /dev/null"},
        {test::quoted(GAMES) + " --evalfile " + test::quoted(dir.file("none.nnue")), "Error: the network"},
        {test::quoted(GAMES) + " --syzygy " + test::quoted(dir.file("nowhere")), "names no folder"},
        {test::quoted(GAMES) + " --output " + test::quoted(GAMES), "is the input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const test::CommandResult r =
            test::run_command(std::string(TARVIX_BINARY) + " analyse " + c.args, dir.path);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Nothing on standard output: the refusal comes before any analysis has begun to report.
        EXPECT_EQ(r.out, "");
    }
    // The program's help names the command, and its own lists the options.
    const test::CommandResult program_help =
        test::run_command(std::string(TARVIX_BINARY) + " --help", dir.path);
    EXPECT_NE(program_help.out.find("tarvix analyse GAMES.pgn"), std::string::npos) << program_help.out;
    const test::CommandResult help =
        test::run_command(std::string(TARVIX_BINARY) + " analyse --help", dir.path);
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--nodes", "--depth", "--movetime", "--threads", "--hash", "--jobs",
                               "--syzygy", "--evalfile", "--output", "--graphs", "--no-graphs"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A rook ending the endgame tables decide: the positions are marked, and the
// scores are the tables' wins.
TEST(Analyse, PositionsTheTablesDecideAreMarked) {
    test::ScratchDir dir;
    const std::string games = dir.file("ending.pgn");
    // A start from a set position, king and rook against king with White to move. The rook is
    // never lost in these moves, so the tables call each position a win for White.
    std::ofstream(games)
        << "[White \"A\"]\n[Black \"B\"]\n[SetUp \"1\"]\n[FEN \"8/8/8/4k3/8/8/8/R3K3 w - - 0 1\"]\n\n"
           "1. Kd2 Kd4 2. Ra4+ Kc5 *\n";
    const test::CommandResult r =
        test::run_command(std::string(TARVIX_BINARY) + " analyse " + test::quoted(games) +
                              " --depth 4 --quiet --no-graphs --syzygy " +
                              test::quoted(std::string(TARVIX_TEST_DATA) + "/engine/tablebase/syzygy"),
                          dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = test::read_text(dir.file("ending-annotated.pgn"));
    EXPECT_NE(text.find("Tablebase: White wins."), std::string::npos) << text;
    // The name a graph would have had for game 1; `--no-graphs` must keep it from being made.
    EXPECT_FALSE(fs::exists(dir.file("ending-annotated-1.svg")));
}

}  // namespace
}  // namespace tarvix
