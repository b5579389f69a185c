#include "uci/uci.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "chess/text.h"
#include "uci/commands.h"
#include "uci/lines.h"
#include "uci/output.h"

namespace tarvix {

namespace {

using Handler = CommandResult (*)(Uci&, Args);

// Every command word, matched whole and case-sensitively.
constexpr std::pair<std::string_view, Handler> COMMANDS[] = {
    {"uci", cmd_uci},
    {"isready", cmd_isready},
    {"debug", cmd_debug},
    {"setoption", cmd_setoption},
    {"position", cmd_position},
    {"ucinewgame", cmd_ucinewgame},
    {"go", cmd_go},
    {"stop", cmd_stop},
    {"ponderhit", cmd_ponderhit},
    {"quit", cmd_quit},
    {"bench", cmd_bench},
    {"genfens", cmd_genfens},
    {"eval", cmd_eval},
    {"zobrist", cmd_zobrist},
    {"d", cmd_d},
#ifdef TARVIX_TUNE
    // The tuning build's own; the default build's commands are the ones above.
    {"spsa", cmd_spsa},
#endif
};

// Runs the command named `word`; none when no command has that name.
std::optional<CommandResult> run_command(Uci& uci, std::string_view word, Args args) {
    const auto command = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                      [&](const auto& c) { return c.first == word; });
    if (command == std::end(COMMANDS)) return std::nullopt;
    return command->second(uci, args);
}

void report_unknown_command(const Uci& uci, const std::string& word) {
    report_unknown(uci, "Unknown command: " + echo(word));
}

}  // namespace

std::vector<std::string_view> command_words() {
    std::vector<std::string_view> words;
    for (const auto& c : COMMANDS) words.push_back(c.first);
    return words;
}

CommandResult handle_cmd(Uci& uci, const std::optional<std::string>& word, Args args) {
    if (!word) return Flow::Continue;
    if (auto result = run_command(uci, *word, args)) return std::move(*result);
    report_unknown_command(uci, *word);
    return Flow::Continue;
}

Result<void, Error> run_loop(Uci& uci) {
    print_line(engine_name());
    LineReader reader;
    std::string line;
    for (;;) {
        int error = 0;
        const auto status = reader.next(line, error);
        if (status == LineReader::Status::Failed) {
            return Error("Error reading input", {std::strerror(error)});
        }
        if (status == LineReader::Status::End) break;
        // One stray byte from a GUI (an option value in another code page)
        // costs that line only, not the game.
        if (!is_valid_utf8(line)) {
            report_refusal(uci, Error("input line is not valid UTF-8"));
            continue;
        }
        const Command cmd = tokenize(line);
        if (!cmd.word) continue;
        auto result = handle_cmd(uci, cmd.word, cmd.args);
        if (!result.ok()) {
            report_refusal(uci, result.error());
        } else if (result.value() == Flow::Quit) {
            break;
        }
    }
    // "quit" or the end of input: a running search still owes its move, and
    // that must be a searched one.
    uci.engine.stop_once_searched();
    print_line("Exiting...");
    return {};
}

int run_one_shot(Uci& uci, std::span<const std::string> args) {
    std::string joined;
    for (const std::string& a : args) {
        if (!joined.empty()) joined.push_back(' ');
        joined += a;
    }
    print_line(engine_name());
    const Command cmd = tokenize(joined);
    if (!cmd.word) return 0;
    uci.one_shot = true;
    // A word that names no command is a failed command here: there is no
    // next line to go on with, so the exit status is all the caller learns.
    const auto result = run_command(uci, *cmd.word, cmd.args);
    uci.engine.wait_for_search();
    if (!result) {
        report_unknown_command(uci, *cmd.word);
        return 1;
    }
    if (!result->ok()) {
        report_refusal(uci, result->error());
        return 1;
    }
    return uci.failed_in_background.load() ? 1 : 0;
}

}  // namespace tarvix
