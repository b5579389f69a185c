#include "uci/uci.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "chess/move.h"
#include "chess/position.h"
#include "chess/position/fen.h"
#include "chess/text.h"
#include "engine/bench.h"
#include "engine/genfens.h"
#include "engine/search/search.h"
#include "uci/output.h"

namespace tarvix {

namespace {

constexpr std::string_view BUILD_PROFILE = "release";
constexpr std::string_view BUILD_DATE = "2025-08-19";
constexpr std::string_view VERSION = "v2.0.1";
constexpr std::string_view AUTHOR = "Quen Mardle";

constexpr std::string_view ONE_SHOT_GO_NEEDS_A_LIMIT =
    "a one-shot go needs a limit (depth, nodes, movetime, a clock or mate): nothing could stop it";

std::string option_line(const EngineOption& o) {
    if (o.type == EngineOption::Type::Button) return "option name " + o.name + " type button";
    if (o.type == EngineOption::Type::Check)
        return "option name " + o.name + " type check default " + (o.default_value ? "true" : "false");
    return "option name " + o.name + " type spin default " + std::to_string(o.default_value) + " min " +
           std::to_string(o.min) + " max " + std::to_string(o.max);
}

// The words of `args` joined by single blanks.
std::string joined(std::span<const std::string_view> args) {
    std::string text;
    for (std::string_view word : args) {
        if (!text.empty()) text.push_back(' ');
        text.append(word);
    }
    return text;
}

// A command that has nothing to say on success.
CommandResult done(const Result<void, Error>& r) {
    if (!r.ok()) return r.error();
    return false;
}

// ---------------------------------------------------------------------------
// Handshake

CommandResult cmd_uci(Uci& uci) {
    print_line("id name " + engine_name());
    print_line(std::string("id author ") + std::string(AUTHOR));
    for (const EngineOption& o : uci.engine.options().all()) print_line(option_line(o));
    print_line("");
    print_line("uciok");
    return false;
}

CommandResult cmd_isready() {
    print_line("readyok");
    return false;
}

// "debug on" or "debug off": with it on, each search adds "info string"
// notes on its budget and its end.
CommandResult cmd_debug(Uci& uci, std::span<const std::string_view> args) {
    if (args.empty() || (args[0] != "on" && args[0] != "off")) return Error("debug needs 'on' or 'off'");
    uci.reporter.set_debug(args[0] == "on");
    return false;
}

// ---------------------------------------------------------------------------
// Options

// "setoption name N value V": the name and the value may be of several words
// each (the name is "Move Overhead"), in either order.
CommandResult cmd_setoption(Uci& uci, std::span<const std::string_view> args) {
    enum class Mode { None, Name, Value } mode = Mode::None;
    std::vector<std::string_view> name_words, value_words;
    for (std::string_view tok : args) {
        if (tok == "name") {
            mode = Mode::Name;
        } else if (tok == "value") {
            mode = Mode::Value;
        } else if (mode == Mode::Name) {
            name_words.push_back(tok);
        } else if (mode == Mode::Value) {
            value_words.push_back(tok);
        }
    }
    if (name_words.empty()) return Error("setoption needs 'name <option>'");
    const std::string name = joined(name_words);
    // Like an unknown command: a word the GUI may try, not a failure.
    if (!uci.engine.options().find(name)) {
        print_error("No such option: " + name + "\n");
        return false;
    }
    return done(uci.engine.set_option(name, joined(value_words)));
}

// ---------------------------------------------------------------------------
// Position

CommandResult cmd_position(Uci& uci, std::span<const std::string_view> args) {
    enum class Mode { None, Startpos, Fen, Moves } mode = Mode::None;
    std::vector<std::string_view> fen_parts;
    std::vector<Engine::GivenMove> moves;
    for (std::string_view tok : args) {
        if (tok == "startpos") {
            mode = Mode::Startpos;
        } else if (tok == "fen") {
            mode = Mode::Fen;
        } else if (tok == "moves") {
            mode = Mode::Moves;
        } else if (mode == Mode::Fen) {
            fen_parts.push_back(tok);
        } else if (mode == Mode::Moves) {
            auto m = parse_move(tok);
            if (!m.ok()) return m.error().to_error();
            moves.emplace_back(m.value(), tok);
        }
    }
    const std::string fen = fen_parts.empty() ? std::string(START_FEN) : joined(fen_parts);
    return done(uci.engine.set_position(fen, moves));
}

// ---------------------------------------------------------------------------
// Perft

CommandResult cmd_perft(Uci& uci, std::span<const std::string_view> args) {
    if (args.empty()) return Error("No depth provided");
    const auto depth = parse_int<uint8_t>(args[0]);
    if (!depth.ok()) return Error(depth.error().message());

    const auto start = std::chrono::steady_clock::now();
    const auto divide = uci.engine.perft(depth.value());
    if (!divide.ok()) return divide.error();
    uint64_t total = 0;
    for (const PerftDivide& d : divide.value()) {
        total += d.nodes;
        print_line(move_name(d.move) + ": " + std::to_string(d.nodes));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    print_line("");
    print_line(speed_report_line(total, static_cast<uint64_t>(ns)));
    return false;
}

// ---------------------------------------------------------------------------
// Search and bench

CommandResult cmd_go(Uci& uci, std::span<const std::string_view> args) {
    if (!args.empty() && args[0] == "perft") return cmd_perft(uci, args.subspan(1));
    auto limits = parse_go_limits(args);
    if (!limits.ok()) return limits.error();
    if (uci.one_shot) {
        const Limits& l = limits.value();
        if (l.infinite || l.ponder || !(l.depth || l.nodes || l.movetime || l.wtime || l.btime || l.mate))
            return Error(std::string(ONE_SHOT_GO_NEEDS_A_LIMIT));
    }
    const auto started = uci.engine.go(std::move(limits.value()), uci.reporter);
    if (!started.ok()) return started.error();
    // A "go" during a search: the running one goes on and answers alone.
    if (started.value() == Engine::Start::Busy) return Error(std::string(BUSY_MESSAGE));
    return false;
}

// Searches the built-in benchmark positions on a state of its own, so it
// neither needs nor changes the shared one.
CommandResult cmd_bench(Uci& uci) {
    print_line("Running benchmark...");
    const auto bench =
        run_bench(uci.reporter, [](std::string_view fen) { print_line("FEN: " + std::string(fen)); });
    if (!bench.ok()) return bench.error();
    const auto [nodes, ns] = bench.value();
    print_line(speed_report_line(nodes, ns));
    // The same figures as whole numbers, for tools that read the total and the
    // speed from the last line that has them (OpenBench: "N nodes", "N nps").
    const uint64_t nps =
        ns == 0 ? 0 : static_cast<uint64_t>(static_cast<unsigned __int128>(nodes) * 1'000'000'000 / ns);
    print_line(std::to_string(nodes) + " nodes " + std::to_string(nps) + " nps");
    return false;
}

// Opening positions for match managers, searched on states of their own.
// In the loop they are made on the search's thread, so that "isready",
// "stop" and "quit" are answered as during a search; a one-shot command,
// which nothing can stop, makes them here and fails with their error.
CommandResult cmd_genfens(Uci& uci, std::span<const std::string_view> args) {
    auto request = parse_genfens(args);
    if (!request.ok()) return request.error();
    const auto print_position = [](const std::string& fen) { print_line("info string genfens " + fen); };
    if (uci.one_shot) {
        auto found = run_genfens(request.value(), print_position);
        if (!found.ok()) return found.error();
        return false;
    }
    const auto started = uci.engine.genfens(std::move(request.value()), print_position,
                                            [](const Error& e) { print_error(format_error_report(e)); });
    if (!started.ok()) return started.error();
    if (started.value() == Engine::Start::Busy) return Error(std::string(BUSY_MESSAGE));
    return false;
}

// ---------------------------------------------------------------------------
// Inspection

CommandResult cmd_eval(Uci& uci) {
    const auto eval = uci.engine.evaluate();
    if (!eval.ok()) return eval.error();
    print_line("Eval: " + std::to_string(eval.value().psqt));
    print_line("NNUE Eval: " + std::to_string(eval.value().network));
    return false;
}

std::string hex(uint64_t v) {
    char buf[17];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, 16).ptr;
    return std::string(buf, end);
}

CommandResult cmd_zobrist(Uci& uci) {
    const auto keys = uci.engine.hash_keys();
    if (!keys.ok()) return keys.error();
    print_line("Zobrist hash: " + hex(keys.value().recomputed));
    print_line("Zobrist hash: " + hex(keys.value().kept));
    return false;
}

// ---------------------------------------------------------------------------
// Input

// Standard input cut into lines of any length, each with its line feed.
class LineReader {
public:
    enum class Status { Line, End, Failed };

    Status next(std::string& line, int& error) {
        for (;;) {
            const std::size_t nl = buffer_.find('\n', start_);
            if (nl != std::string::npos) {
                line.assign(buffer_, start_, nl + 1 - start_);
                start_ = nl + 1;
                return Status::Line;
            }
            if (end_of_input_) {
                if (start_ == buffer_.size()) return Status::End;
                line.assign(buffer_, start_);
                start_ = buffer_.size();
                return Status::Line;
            }
            buffer_.erase(0, start_);
            start_ = 0;
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return Status::Failed;
            }
            if (n == 0) {
                end_of_input_ = true;
            } else {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
        }
    }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool end_of_input_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Output

void UciReporter::iteration(const IterationReport& report) { print_line(info_line(report)); }

void UciReporter::best_move(Move best, Move ponder) { print_line(bestmove_line(best, ponder)); }

void UciReporter::trouble(std::string_view message) { print_error(std::string(message) + "\n"); }

void UciReporter::note(std::string_view text) {
    if (debug_.load(std::memory_order_relaxed)) print_line("info string " + std::string(text));
}

std::string option_listing(const OptionSet& options) {
    std::string out;
    for (const EngineOption& o : options.all()) out += option_line(o) + "\n";
    return out;
}

std::string info_line(const IterationReport& r) {
    const uint64_t ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(r.elapsed).count()) + 1;
    std::string line = "info depth " + std::to_string(r.depth);
    if (r.multipv > 0) line += " multipv " + std::to_string(r.multipv);
    if (const std::optional<int> moves = mate_in_moves(r.score)) {
        line += " score mate " + std::to_string(*moves);
    } else {
        line += " score cp " + std::to_string(r.score);
    }
    if (r.wdl)
        line += " wdl " + std::to_string(r.wdl->win) + " " + std::to_string(r.wdl->draw) + " " +
                std::to_string(r.wdl->loss);
    line += " time " + std::to_string(ms) + " nodes " + std::to_string(r.nodes) + " nps " +
            std::to_string(r.nodes * 1000 / ms) + " hashfull " + std::to_string(r.hashfull);
    // A mate or a stalemate has no line: no "pv" at all rather than an empty one.
    if (!r.pv.empty()) line += " pv";
    for (const Move m : r.pv) {
        line += ' ';
        line += move_name(m);
    }
    return line;
}

std::string bestmove_line(Move best, Move ponder) {
    std::string line = "bestmove " + (best.is_none() ? std::string("0000") : move_name(best));
    if (!ponder.is_none()) line += " ponder " + move_name(ponder);
    return line;
}

std::string engine_name() {
    std::string date;
    for (char c : BUILD_DATE) {
        if (c != '-') date.push_back(c);
    }
    return "Tarvix " + std::string(BUILD_PROFILE) + "-" + date + "-" + std::string(VERSION);
}

Command tokenize(std::string_view line) {
    Command cmd;
    auto words = split_white_space(line);
    if (words.empty()) return cmd;
    cmd.word = std::string(words[0]);
    cmd.args.assign(words.begin() + 1, words.end());
    return cmd;
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {

// Runs the command named `w`; none when no command has that name.
std::optional<CommandResult> run_command(Uci& uci, const std::string& w,
                                         std::span<const std::string_view> args) {
    if (w == "uci") return cmd_uci(uci);
    if (w == "isready") return cmd_isready();
    if (w == "debug") return cmd_debug(uci, args);
    if (w == "setoption") return cmd_setoption(uci, args);
    if (w == "position") return cmd_position(uci, args);
    if (w == "ucinewgame") return done(uci.engine.new_game());
    if (w == "go") return cmd_go(uci, args);
    if (w == "stop") {
        // Returns once the search has written its move, so the next line
        // (a "position" and "go" sent at once) finds the state free.
        uci.engine.stop();
        return false;
    }
    if (w == "ponderhit") {
        uci.engine.ponderhit();
        return false;
    }
    if (w == "quit") return true;
    if (w == "bench") return cmd_bench(uci);
    if (w == "eval") return cmd_eval(uci);
    if (w == "zobrist") return cmd_zobrist(uci);
    if (w == "genfens") return cmd_genfens(uci, args);
    return std::nullopt;
}

void report_unknown_command(const std::string& word) { print_error("Unknown command: " + word + "\n"); }

}  // namespace

CommandResult handle_cmd(Uci& uci, const std::optional<std::string>& word,
                         std::span<const std::string_view> args) {
    if (!word) return false;
    if (auto result = run_command(uci, *word, args)) return std::move(*result);
    report_unknown_command(*word);
    return false;
}

Result<bool, Error> run_loop(Uci& uci) {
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
            print_error(format_error_report(Error("input line is not valid UTF-8")));
            continue;
        }
        const Command cmd = tokenize(line);
        if (!cmd.word) continue;
        auto result = handle_cmd(uci, cmd.word, cmd.args);
        if (!result.ok()) {
            print_error(format_error_report(result.error()));
        } else if (result.value()) {
            break;
        }
    }
    // "quit" or the end of input: a running search still owes its move, and
    // that must be a searched one.
    uci.engine.stop_once_searched();
    print_line("Exiting...");
    return true;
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
        report_unknown_command(*cmd.word);
        return 1;
    }
    if (!result->ok()) {
        print_error(format_error_report(result->error()));
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// go limits

Result<Limits, Error> parse_go_limits(std::span<const std::string_view> args) {
    Limits limits;
    if (args.empty()) {
        limits.infinite = true;
        return limits;
    }
    enum class Key {
        None,
        Depth,
        Nodes,
        Wtime,
        Btime,
        Winc,
        Binc,
        Movestogo,
        Movetime,
        Mate,
        Searchmoves
    } pending = Key::None;
    static constexpr std::pair<std::string_view, Key> KEYWORDS[] = {
        {"depth", Key::Depth},         {"nodes", Key::Nodes},
        {"wtime", Key::Wtime},         {"btime", Key::Btime},
        {"winc", Key::Winc},           {"binc", Key::Binc},
        {"movestogo", Key::Movestogo}, {"movetime", Key::Movetime},
        {"mate", Key::Mate},           {"searchmoves", Key::Searchmoves},
    };

    // Parses `tok` with the type of `field` and stores it.
    std::optional<Error> error;
    auto store = [&](auto& field, std::string_view tok) {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        auto v = parse_int<T>(tok);
        if (v.ok()) {
            field = v.value();
        } else {
            error = LimitsParseError{v.error()}.to_error();
        }
    };

    for (std::string_view tok : args) {
        const auto kw = std::find_if(std::begin(KEYWORDS), std::end(KEYWORDS),
                                     [&](const auto& k) { return k.first == tok; });
        if (kw != std::end(KEYWORDS)) {
            pending = kw->second;
            continue;
        }
        if (tok == "infinite") {
            limits.infinite = true;
            continue;
        }
        if (tok == "ponder") {
            limits.ponder = true;
            continue;
        }
        switch (pending) {
            case Key::None:
                break;
            case Key::Depth:
                store(limits.depth, tok);
                break;
            case Key::Nodes:
                store(limits.nodes, tok);
                break;
            case Key::Wtime:
                store(limits.wtime, tok);
                break;
            case Key::Btime:
                store(limits.btime, tok);
                break;
            case Key::Winc:
                store(limits.winc, tok);
                break;
            case Key::Binc:
                store(limits.binc, tok);
                break;
            case Key::Movestogo:
                store(limits.movestogo, tok);
                break;
            case Key::Movetime:
                store(limits.movetime, tok);
                break;
            case Key::Mate:
                store(limits.mate, tok);
                break;
            case Key::Searchmoves: {
                // Every word up to the next keyword is one of the moves.
                auto m = parse_move(tok);
                if (!m.ok()) return m.error().to_error();
                limits.searchmoves.push_back(m.value());
                break;
            }
        }
        if (error) return *error;
    }
    return limits;
}

std::string speed_report_line(uint64_t nodes, uint64_t elapsed_ns) {
    const uint64_t secs = elapsed_ns / 1'000'000'000;
    const uint64_t sub_ns = elapsed_ns % 1'000'000'000;
    // A zero interval cannot be measured as a rate; call it 0 rather than inf.
    const double rate = elapsed_ns == 0
                            ? 0.0
                            : static_cast<double>(nodes) /
                                  (static_cast<double>(secs) + static_cast<double>(sub_ns) / 1e9) / 1e6;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", rate);
    return "Nodes: " + std::to_string(nodes) + ", Time: " + std::to_string(secs) + "s " +
           std::to_string(sub_ns / 1'000'000) + "ms, Nodes/s: " + buf + "M";
}

}  // namespace tarvix
