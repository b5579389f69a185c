#include "uci/arguments.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "chess/error.h"
#include "engine/init.h"
#include "uci/lines.h"
#include "uci/output.h"
#include "uci/uci.h"

namespace tarvix {

namespace {

// An argument of the program's own, matched whole as its first argument.
struct ProgramArgument {
    std::string_view word;
    std::string_view summary;  // its line in the help
    int (*run)(std::span<const std::string> rest);
};

// "--help" and "--version" stand alone: a word after them is more likely a
// mistake than something to ignore.
int refuse_words_after(std::string_view word) {
    print_error(format_error_report(Error(std::string(word) + " takes no arguments")));
    return 1;
}

int print_help(std::span<const std::string> rest) {
    if (!rest.empty()) return refuse_words_after("--help");
    print_line(help_text());
    return 0;
}

int print_version(std::span<const std::string> rest) {
    if (!rest.empty()) return refuse_words_after("--version");
    print_line(engine_name());
    return 0;
}

constexpr ProgramArgument PROGRAM_ARGUMENTS[] = {
    {"--help", "prints this help", print_help},
    {"--version", "prints the engine's name and version", print_version},
};

// The commands of the loop (uci.cpp's table) with their lines in the help, in
// the table's order; a line without a word goes on the one before. A test
// checks that the help names the commands of the table.
constexpr std::pair<std::string_view, std::string_view> COMMAND_SUMMARIES[] = {
    {"uci", "identifies the engine and lists its options"},
    {"isready", "answers readyok"},
    {"debug", "on | off: a note on each search for a developer"},
    {"setoption", "name <name> [value <value>]: sets an option (\"uci\" lists them)"},
    {"position", "startpos | fen <fen> [moves <move> ...]: sets the position"},
    {"ucinewgame", "the start position, the table and the move histories emptied"},
    {"go", "[<limits>] [infinite] [ponder] [searchmoves <move> ...]: searches, answers bestmove"},
    {"", "(limits: wtime, btime, winc, binc, movestogo, movetime, depth, nodes, mate)"},
    {"", "go perft <depth>: counts the legal move tree"},
    {"stop", "ends the search; its bestmove follows"},
    {"ponderhit", "the expected move was played: the ponder search goes on under the clock"},
    {"quit", "ends the engine"},
    {"bench", "the fixed benchmark; its node total is the build's signature"},
    {"genfens", "<n> seed <s> book <None | file>: balanced opening positions for match managers"},
    {"eval", "the evaluation of the position"},
    {"zobrist", "the position's hash key"},
    {"d", "shows the position"},
#ifdef TARVIX_TUNE
    {"spsa", "the tunables in OpenBench's SPSA input format (the tuning build's own)"},
#endif
};

}  // namespace

std::string help_text() {
    std::string text =
        engine_name() +
        ", a chess engine that speaks UCI\n"
        "\n"
        "Usage:\n"
        "  tarvix                  reads commands from standard input until quit (as a GUI runs it)\n"
        "  tarvix <command> [...]  runs one command line and exits: status 0 when it succeeded, 1 "
        "when it failed;\n"
        "                          a go needs a limit (depth, nodes, movetime, a clock or mate)\n"
        "  tarvix analyse GAMES.pgn [options]\n"
        "                          annotates the games of a PGN file: each move's score, the mistakes,\n"
        "                          the better lines, the accuracies, a graph per game (its options:\n"
        "                          tarvix analyse --help)\n";
    for (const ProgramArgument& a : PROGRAM_ARGUMENTS) {
        std::string line = "  tarvix " + std::string(a.word);
        line.resize(26, ' ');
        text += line + std::string(a.summary) + "\n";
    }
    text += "\nCommands:\n";
    for (const auto& [word, summary] : COMMAND_SUMMARIES) {
        std::string line = "  " + std::string(word);
        line.resize(14, ' ');
        text += line + std::string(summary) + "\n";
    }
    text += "\nFor example: tarvix bench, tarvix go perft 5, tarvix \"go depth 12\".";
    return text;
}

int run_program(std::span<const std::string> args) {
    if (!args.empty()) {
        const auto own = std::find_if(std::begin(PROGRAM_ARGUMENTS), std::end(PROGRAM_ARGUMENTS),
                                      [&](const ProgramArgument& a) { return a.word == args.front(); });
        if (own != std::end(PROGRAM_ARGUMENTS)) return own->run(args.subspan(1));
    }
    init();
    // Never torn down: main ends the program with _Exit, which runs no
    // destructor, and a search's threads must not see the engine go first.
    static Uci uci;
    if (!args.empty()) return run_one_shot(uci, args);
    if (auto result = run_loop(uci); !result.ok()) {
        print_error(format_error_report(result.error()));
        return 1;
    }
    return 0;
}

}  // namespace tarvix
