#include "uci/commands.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chess/move.h"
#include "chess/position.h"
#include "chess/position/fen.h"
#include "chess/text.h"
#include "engine/genfens.h"
#include "uci/go_parser.h"
#include "uci/lines.h"
#include "uci/output.h"

namespace tarvix {

namespace {

constexpr std::string_view ONE_SHOT_GO_NEEDS_A_LIMIT =
    "a one-shot go needs a limit (depth, nodes, movetime, a clock or mate): nothing could stop it";

// The words of `args` joined by single blanks.
std::string joined(Args args) {
    std::string text;
    for (std::string_view word : args) {
        if (!text.empty()) text.push_back(' ');
        text.append(word);
    }
    return text;
}

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) print_line(line);
}

// A command that has nothing to say on success.
CommandResult done(const Result<void, Error>& r) {
    if (!r.ok()) return r.error();
    return Flow::Continue;
}

// A command that may start work on the search's thread: refused while a
// search runs, and the running one goes on and answers alone.
CommandResult started(const Result<Engine::Start, Error>& r) {
    if (!r.ok()) return r.error();
    if (r.value() == Engine::Start::Busy) return Error(std::string(BUSY_MESSAGE));
    return Flow::Continue;
}

CommandResult perft(Uci& uci, Args args) {
    if (args.empty()) return Error("No depth provided");
    const auto depth = parse_int<uint8_t>(args[0]);
    if (!depth.ok()) return Error(depth.error().message());

    const auto start = std::chrono::steady_clock::now();
    const auto divide = uci.engine.perft(depth.value());
    if (!divide.ok()) return divide.error();
    uint64_t total = 0;
    for (const PerftDivide& d : divide.value()) {
        total += d.nodes;
        print_line(perft_line(d.move, d.nodes));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    print_line("");
    print_line(speed_report_line(total, static_cast<uint64_t>(ns)));
    return Flow::Continue;
}

}  // namespace

void report_refusal(const Uci& uci, const Error& e) {
    print_error(format_error_report(e));
    if (!uci.one_shot) print_line(info_string_line(error_line(e)));
}

void report_unknown(const Uci& uci, const std::string& message) {
    print_error(message + "\n");
    if (!uci.one_shot) print_line(info_string_line("Error: " + message));
}

// ---------------------------------------------------------------------------
// Handshake

CommandResult cmd_uci(Uci& uci, Args) {
    print_lines(handshake_lines(uci.engine.options()));
    return Flow::Continue;
}

CommandResult cmd_isready(Uci&, Args) {
    print_line("readyok");
    return Flow::Continue;
}

CommandResult cmd_debug(Uci& uci, Args args) {
    if (args.empty() || (args[0] != "on" && args[0] != "off")) return Error("debug needs 'on' or 'off'");
    uci.reporter.set_debug(args[0] == "on");
    return Flow::Continue;
}

// ---------------------------------------------------------------------------
// Options

// "setoption name N value V". The name may be of several words ("Move
// Overhead"), matched with single blanks between them; the value is the rest
// of the line after the first "value" that follows the name, its spaces kept
// (a path may hold spaces, or the word "value"). A "value" before the name
// takes the words up to "name".
CommandResult cmd_setoption(Uci& uci, Args args) {
    const auto at = [&](std::string_view word) {
        return static_cast<std::size_t>(std::find(args.begin(), args.end(), word) - args.begin());
    };
    const std::size_t name_at = at("name");
    if (name_at == args.size()) return Error("setoption needs 'name <option>'");
    const std::size_t value_at = at("value");
    std::size_t name_end = args.size();
    std::string_view value;
    if (value_at < name_at) {
        if (value_at + 1 < name_at) value = text_between(args[value_at + 1], args[name_at - 1]);
    } else {
        name_end = value_at;
        if (value_at + 1 < args.size()) value = text_between(args[value_at + 1], args.back());
    }
    if (name_at + 1 >= name_end) return Error("setoption needs 'name <option>'");
    const std::string name = joined(args.subspan(name_at + 1, name_end - name_at - 1));
    // Like an unknown command: a word the GUI may try, not a failure.
    if (!uci.engine.options().find(name)) {
        report_unknown(uci, "No such option: " + echo(name));
        return Flow::Continue;
    }
    const auto set = uci.engine.set_option(name, value);
    if (set.ok()) {
        // A problem that did not stop the option (a folder of SyzygyPath
        // missing, a table file refused) is reported, and told the GUI too.
        for (const Error& problem : set.value().problems) {
            print_error(format_error_report(problem));
            print_line(info_string_line(error_line(problem)));
        }
        for (const std::string& line : set.value().lines) print_line(info_string_line(line));
        return Flow::Continue;
    }
    return set.error().error;
}

// ---------------------------------------------------------------------------
// Position

// "position startpos [moves M…]" or "position fen F [moves M…]", the FEN
// being every word up to "moves". Anything else is refused, not guessed at:
// a GUI that sent something else meant some position, and the start
// position is seldom it.
CommandResult cmd_position(Uci& uci, Args args) {
    constexpr std::string_view NEEDS = "position needs 'startpos' or 'fen <fen>'";
    const auto refused = [&](Error why) { return done(uci.engine.refuse_position(std::move(why))); };
    if (args.empty()) return refused(Error(std::string(NEEDS)));
    const auto moves_at = std::find(args.begin(), args.end(), "moves");
    std::string fen;
    if (args[0] == "startpos") {
        if (args.begin() + 1 != moves_at)
            return refused(
                Error("position: expected 'moves' after 'startpos', found '" + echo(args[1]) + "'"));
        fen = START_FEN;
    } else if (args[0] == "fen") {
        if (args.begin() + 1 == moves_at) return refused(Error("position fen needs a FEN"));
        fen = joined(Args(args.begin() + 1, moves_at));
    } else {
        return refused(Error(std::string(NEEDS) + ", not '" + echo(args[0]) + "'"));
    }
    std::vector<Engine::GivenMove> moves;
    if (moves_at != args.end()) {
        for (auto it = moves_at + 1; it != args.end(); ++it) {
            auto m = parse_move(*it);
            if (!m.ok()) return refused(m.error().to_error());
            moves.emplace_back(m.value(), *it);
        }
    }
    return done(uci.engine.set_position(fen, moves));
}

CommandResult cmd_ucinewgame(Uci& uci, Args) { return done(uci.engine.new_game()); }

// ---------------------------------------------------------------------------
// Search

// Every "go" that finds the engine free gets its "bestmove": words that
// cannot be read are left out and told, the rest is searched.
CommandResult cmd_go(Uci& uci, Args args) {
    if (!args.empty() && args[0] == "perft") return perft(uci, args.subspan(1));
    GoRequest request = parse_go_limits(args);
    for (const Error& e : request.left_out) uci.reporter.trouble(error_line(e));
    if (uci.one_shot) {
        const Limits& l = request.limits;
        if (l.infinite || l.ponder || !(l.depth || l.nodes || l.movetime || l.wtime || l.btime || l.mate))
            return Error(std::string(ONE_SHOT_GO_NEEDS_A_LIMIT));
    }
    return started(uci.engine.go(std::move(request.limits), uci.reporter));
}

CommandResult cmd_stop(Uci& uci, Args) {
    uci.engine.stop();
    return Flow::Continue;
}

CommandResult cmd_ponderhit(Uci& uci, Args) {
    uci.engine.ponderhit();
    return Flow::Continue;
}

CommandResult cmd_quit(Uci&, Args) { return Flow::Quit; }

// ---------------------------------------------------------------------------
// For testers

// Refused while a search runs, before it prints a word: its fifty moves
// among the search's lines would answer the GUI's "go" fifty times.
CommandResult cmd_bench(Uci& uci, Args) {
    bool begun = false;
    const auto bench = uci.engine.bench(uci.reporter, [&](std::string_view fen) {
        if (!begun) print_line("Running benchmark...");
        begun = true;
        print_line("FEN: " + std::string(fen));
    });
    if (!bench.ok()) return bench.error();
    const auto [nodes, ns] = bench.value();
    print_line(speed_report_line(nodes, ns));
    // OpenBench reads the total and the speed from the last line that has
    // them ("N nodes", "N nps").
    print_line(bench_total_line(nodes, ns));
    return Flow::Continue;
}

// Opening positions for match managers, made on the search's thread, so
// that in the loop "isready", "stop" and "quit" are answered as during a
// search. A failure is reported from there; a one-shot command, which waits
// for it, then ends with status 1.
CommandResult cmd_genfens(Uci& uci, Args args) {
    auto request = parse_genfens(args);
    if (!request.ok()) return request.error();
    return started(uci.engine.genfens(
        std::move(request.value()), [](const std::string& fen) { print_line(genfens_line(fen)); },
        [&uci](const Error& e) {
            report_refusal(uci, e);
            uci.failed_in_background.store(true);
        }));
}

// ---------------------------------------------------------------------------
// For developers

CommandResult cmd_eval(Uci& uci, Args) {
    const auto eval = uci.engine.evaluate();
    if (!eval.ok()) return eval.error();
    print_lines(eval_lines(eval.value()));
    return Flow::Continue;
}

CommandResult cmd_d(Uci& uci, Args) {
    const auto pos = uci.engine.position();
    if (!pos.ok()) return pos.error();
    print_lines(board_lines(pos.value()));
    return Flow::Continue;
}

CommandResult cmd_zobrist(Uci& uci, Args) {
    const auto keys = uci.engine.hash_keys();
    if (!keys.ok()) return keys.error();
    print_lines(zobrist_lines(keys.value()));
    return Flow::Continue;
}

#ifdef TARVIX_TUNE
// Reads the options only, as "uci" does, so it answers during a search too.
CommandResult cmd_spsa(Uci& uci, Args) {
    print_lines(spsa_lines(uci.engine.options()));
    return Flow::Continue;
}
#endif

}  // namespace tarvix
