#include "engine/uci.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "chess/chessmove.h"
#include "chess/movegen.h"
#include "chess/perft.h"
#include "chess/position.h"
#include "chess/position/fen.h"
#include "chess/position/zobrist.h"
#include "engine/eval/nnue.h"
#include "engine/eval/psqt.h"
#include "engine/genfens.h"
#include "engine/search_commands.h"

namespace tarvix {

namespace {

constexpr std::string_view BUILD_PROFILE = "release";
constexpr std::string_view BUILD_DATE = "2025-08-19";
constexpr std::string_view VERSION = "v2.0.1";
constexpr std::string_view AUTHOR = "Quen Mardle";

const char* const LOCK_ERROR = "Failed to lock search manager";

std::string option_line(const UciOption& o) {
    return "option name " + o.name + " type spin default " + std::to_string(o.default_value) + " min " +
           std::to_string(o.min) + " max " + std::to_string(o.max);
}

// The stored value of a declared option as a number within its bounds, for
// the manager: a thread count or table size outside them would leave a search
// without a worker or ask for a table that cannot exist.
std::optional<int64_t> clamped_option(const UciOptionSet& set, std::string_view name) {
    const auto value = set.get_int(name);
    if (!value) return std::nullopt;
    for (const UciOption& o : set.option_list) {
        if (o.name == name) return std::clamp<int64_t>(*value, o.min, o.max);
    }
    return *value;
}

// ---------------------------------------------------------------------------
// Handshake

CommandResult cmd_uci(Uci& uci) {
    print_line("id name " + engine_name());
    print_line(std::string("id author ") + std::string(AUTHOR));
    for (const UciOption& o : uci.option_set.option_list) print_line(option_line(o));
    print_line("");
    print_line("uciok");
    return false;
}

CommandResult cmd_isready() {
    print_line("readyok");
    return false;
}

// ---------------------------------------------------------------------------
// Options

CommandResult cmd_setoption(Uci& uci, std::span<const std::string_view> args) {
    enum class Mode { None, Name, Value } mode = Mode::None;
    std::string_view name, value;
    for (std::string_view tok : args) {
        if (tok == "name") {
            mode = Mode::Name;
        } else if (tok == "value") {
            mode = Mode::Value;
        } else if (mode == Mode::Name) {
            name = tok;
        } else if (mode == Mode::Value) {
            value = tok;
        }
    }
    // Stored before the manager is touched, so a value sent during a search
    // takes effect at the next successful setoption.
    uci.option_set.set_value(std::string(name), std::string(value));

    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);

    // Both options are re-applied from their stored texts on every setoption.
    std::optional<Error> failure;
    if (const auto mb = clamped_option(uci.option_set, "Hash")) {
        if (!(*manager)->set_tt_size_mb(static_cast<uint64_t>(*mb))) {
            failure = Error("Failed to allocate a transposition table of " + std::to_string(*mb) +
                            " MiB; the previous table is kept");
        }
    }
    if (const auto threads = clamped_option(uci.option_set, "Threads")) {
        (*manager)->thread_count = static_cast<uint64_t>(*threads);
    }
    if (failure) return *failure;
    return false;
}

// ---------------------------------------------------------------------------
// Position

CommandResult cmd_position(Uci& uci, std::span<const std::string_view> args) {
    enum class Mode { None, Startpos, Fen, Moves } mode = Mode::None;
    std::vector<std::string_view> fen_parts;
    std::vector<std::pair<Move, std::string_view>> moves;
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

    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);

    std::string fen;
    if (fen_parts.empty()) {
        fen = START_FEN;
    } else {
        for (std::string_view part : fen_parts) {
            if (!fen.empty()) fen.push_back(' ');
            fen.append(part);
        }
    }
    auto parsed = Fen::parse(fen);
    if (!parsed.ok()) return parsed.error().to_error();
    Position pos = std::move(parsed.value());

    // The moves are played on a new position and it replaces the manager's
    // only when all of them are legal: make_move_with trusts its move, and a
    // half-played line would leave the GUI and the engine on different boards.
    NoAccumulator acc;
    for (const auto& [move, text] : moves) {
        if (!is_legal_move(pos, move)) return Error("illegal move: " + std::string(text));
        pos.make_move_with(move, acc);
    }
    (*manager)->position = std::move(pos);
    return false;
}

CommandResult cmd_ucinewgame(Uci& uci) {
    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);
    auto parsed = Fen::parse(START_FEN);
    if (!parsed.ok()) return parsed.error().to_error();
    (*manager)->position = std::move(parsed.value());
    return false;
}

// ---------------------------------------------------------------------------
// Perft

CommandResult cmd_perft(TryMutex<SearchManager>& shared, std::span<const std::string_view> args) {
    if (args.empty()) return Error("No depth provided");
    const auto depth = parse_int<uint8_t>(args[0]);
    if (!depth.ok()) return Error(depth.error().message());

    const auto start = std::chrono::steady_clock::now();
    auto manager = shared.try_lock();
    if (!manager) return Error(LOCK_ERROR);

    uint64_t total = 0;
    if (depth.value() >= 1) {
        Position pos = (*manager)->position;
        Move moves[256];
        std::size_t count = 0;
        MoveGen gen(pos);
        for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves[count++] = m;

        NoAccumulator acc;
        for (std::size_t i = 0; i < count; ++i) {
            pos.make_move_with(moves[i], acc);
            const uint64_t nodes = perft(pos, static_cast<uint8_t>(depth.value() - 1));
            pos.unmake_move_with(moves[i], acc);
            total += nodes;
            print_line(move_name(moves[i]) + ": " + std::to_string(nodes));
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    print_line("");
    print_line(speed_report_line(total, static_cast<uint64_t>(ns)));
    return false;
}

// ---------------------------------------------------------------------------
// Search and bench

// Starts the search of a "go" command on a detached thread that takes the
// manager's lock once (or writes "Failed to lock search manager" to standard
// error and ends) and holds it for the whole search. The stop flag is cleared
// by that thread only once it really has the manager, and before this returns,
// so a "stop" read next always reaches the new search and a "go" during a
// search leaves the running search's flag alone.
CommandResult cmd_go_search(Uci& uci, const Limits& limits) {
    start_search_thread(uci.search_manager, limits, uci.stop_flag);
    return false;
}

// Searches the built-in benchmark positions on a manager of its own, so it
// neither needs nor changes the shared one.
CommandResult cmd_bench(Uci& /*uci*/) {
    auto total = run_bench();
    if (!total.ok()) return total.error();
    return false;
}

// Opening positions for match managers; a manager of its own searches them,
// so the shared one is neither needed nor changed.
CommandResult cmd_genfens(std::span<const std::string_view> args) {
    auto request = parse_genfens(args);
    if (!request.ok()) return request.error();
    auto done = run_genfens(request.value());
    if (!done.ok()) return done.error();
    return false;
}

CommandResult cmd_go(Uci& uci, std::span<const std::string_view> args) {
    if (!args.empty() && args[0] == "perft") return cmd_perft(*uci.search_manager, args.subspan(1));
    auto limits = parse_go_limits(args);
    if (!limits.ok()) return limits.error().to_error();
    return cmd_go_search(uci, limits.value());
}

// ---------------------------------------------------------------------------
// Inspection

CommandResult cmd_eval(Uci& uci) {
    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);
    const Position& pos = (*manager)->position;

    PSQTAccumulator psqt;
    psqt.reset(pos);
    print_line("Eval: " + std::to_string(score(pos, psqt.mg, psqt.eg)));

    // A freshly loaded network, so the line shows what the built-in file
    // gives, independent of the manager's copy.
    auto net = PerspectiveNet::load();
    if (!net.ok()) return net.error();
    NNUEAccumulator acc(*net.value(), pos);
    acc.reset(pos);
    const float output = net.value()->forward(acc, pos.side_to_move);
    print_line("NNUE Eval: " + std::to_string(scale_output(output)));
    return false;
}

std::string hex(uint64_t v) {
    char buf[17];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, 16).ptr;
    return std::string(buf, end);
}

CommandResult cmd_zobrist(Uci& uci) {
    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);
    const Position& pos = (*manager)->position;
    print_line("Zobrist hash: " + hex(zobrist_hash(pos)));
    print_line("Zobrist hash: " + hex(pos.hash));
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
// Option set

void UciOptionSet::add_option(UciOption option) {
    values[option.name] = std::to_string(option.default_value);
    option_list.push_back(std::move(option));
}

std::string UciOptionSet::listing() const {
    std::string out;
    for (const UciOption& o : option_list) out += option_line(o) + "\n";
    return out;
}

std::optional<int32_t> UciOptionSet::get_int(std::string_view name) const {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    const auto parsed = parse_int<int32_t>(it->second);
    if (!parsed.ok()) return std::nullopt;
    return parsed.value();
}

void UciOptionSet::set_value(std::string name, std::string value) {
    values.insert_or_assign(std::move(name), std::move(value));
}

UciOptionSet default_option_set() {
    UciOptionSet set;
    set.add_option({"Threads", 1, 1, 128});
    set.add_option({"Hash", 16, 1, 16384});
    return set;
}

Uci make_uci(UciOptionSet options, std::unique_ptr<SearchManager> manager) {
    return Uci{std::move(options), std::make_shared<TryMutex<SearchManager>>(std::move(manager)),
               std::make_shared<std::atomic<bool>>(false)};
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
    if (w == "setoption") return cmd_setoption(uci, args);
    if (w == "position") return cmd_position(uci, args);
    if (w == "ucinewgame") return cmd_ucinewgame(uci);
    if (w == "go") return cmd_go(uci, args);
    if (w == "stop") {
        uci.stop_flag->store(true, std::memory_order_relaxed);
        return false;
    }
    if (w == "quit") return true;
    if (w == "bench") return cmd_bench(uci);
    if (w == "eval") return cmd_eval(uci);
    if (w == "zobrist") return cmd_zobrist(uci);
    if (w == "genfens") return cmd_genfens(args);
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
    // A word that names no command is a failed command here: there is no
    // next line to go on with, so the exit status is all the caller learns.
    const auto result = run_command(uci, *cmd.word, cmd.args);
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

Result<Limits, LimitsParseError> parse_go_limits(std::span<const std::string_view> args) {
    Limits limits;
    if (args.empty()) {
        limits.infinite = true;
        return limits;
    }
    enum class Key { None, Depth, Nodes, Wtime, Btime, Winc, Binc, Movestogo, Movetime } pending = Key::None;
    static constexpr std::pair<std::string_view, Key> KEYWORDS[] = {
        {"depth", Key::Depth},         {"nodes", Key::Nodes},       {"wtime", Key::Wtime},
        {"btime", Key::Btime},         {"winc", Key::Winc},         {"binc", Key::Binc},
        {"movestogo", Key::Movestogo}, {"movetime", Key::Movetime},
    };

    // Parses `tok` with the type of `field` and stores it.
    std::optional<LimitsParseError> error;
    auto store = [&](auto& field, std::string_view tok) {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        auto v = parse_int<T>(tok);
        if (v.ok()) {
            field = v.value();
        } else {
            error = LimitsParseError{v.error()};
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
