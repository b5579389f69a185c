/*
 * Turns lines of UCI text into calls on a shared search manager and prints the answers. run_loop
 * or run_one_shot cuts a line into words with tokenize, and handle_cmd picks the handler, whose
 * result is an error, false to go on or true to quit. Handlers that touch the manager take it with
 * try_lock and fail at once instead of waiting, because a running search keeps it until it is
 * done. A "go" moves that guard into the search thread, so stop_search must raise the stop request
 * and join the thread before the manager can be relied on to be free.
 */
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
#include "engine/search_commands.h"

namespace tarvix {

namespace {

constexpr std::string_view BUILD_PROFILE = "release";
constexpr std::string_view BUILD_DATE = "2025-08-19";
constexpr std::string_view VERSION = "v2.0.1";
constexpr std::string_view AUTHOR = "Quen Mardle";

// One text covers both reasons for try_lock to return nothing: another guard holds the manager, or
// an exception has poisoned it. In the second case every later command that needs the manager gets
// this message too.
const char* const LOCK_ERROR = "Failed to lock search manager";

// A check has no bounds in its line, and its stored 0 or 1 is written as a word. A spin such as
// Hash gives "option name Hash type spin default 16 min 1 max 16384".
std::string option_line(const UciOption& o) {
    if (o.type == UciOption::Type::Check)
        return "option name " + o.name + " type check default " + (o.default_value ? "true" : "false");
    return "option name " + o.name + " type spin default " + std::to_string(o.default_value) + " min " +
           std::to_string(o.min) + " max " + std::to_string(o.max);
}

// Folds only the letters A to Z, so the result does not depend on the locale. The sizes are
// compared first because std::equal takes no end for `b` here and would read past a shorter one.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The words of `args` joined by single blanks.
std::string joined(std::span<const std::string_view> args) {
    std::string text;
    for (std::string_view word : args) {
        // The blank goes in before every word but the first, so there is none at either end and no
        // words give an empty string. Runs of blanks in the input collapse, which lets "Move
        // Overhead" still match the declared name.
        if (!text.empty()) text.push_back(' ');
        text.append(word);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Handshake

CommandResult cmd_uci(Uci& uci) {
    // The order matters to the GUI: identity first, then the options, and "uciok" last, since that
    // word tells it the list is complete.
    print_line("id name " + engine_name());
    print_line(std::string("id author ") + std::string(AUTHOR));
    for (const UciOption& o : uci.option_set.option_list) print_line(option_line(o));
    print_line("");
    print_line("uciok");
    return false;
}

// Takes no lock on the manager, so it is answered while a search is running, as the protocol
// requires.
CommandResult cmd_isready() {
    print_line("readyok");
    return false;
}

// ---------------------------------------------------------------------------
// Options

// "setoption name N value V": the name and the value may be of several words
// each (the name is "Move Overhead"), in either order.
CommandResult cmd_setoption(Uci& uci, std::span<const std::string_view> args) {
    // A keyword switches the mode and is itself dropped; words before the first keyword are
    // ignored. "name Move Overhead value 50" collects {Move, Overhead} and {50}.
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
    const std::string name = joined(name_words);
    // Points into option_list, so it holds only as long as no option is added; nothing below adds
    // one.
    UciOption* option = uci.option_set.find(name);
    if (!option) {
        // An unknown name is reported on standard error but counts as success, so the caller does
        // not report it a second time.
        print_error("No such option: " + name + "\n");
        return false;
    }
    // The value is checked before the manager is taken, so bad text gets its own message even
    // during a search. A spin's value is already clamped from here on.
    const auto value = parse_option_value(*option, joined(value_words));
    if (!value.ok()) return value.error();

    // Needed for every option, even one the manager is not told about, so no option changes while
    // a search holds the manager.
    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);

    // Only the option named is applied, and the table is made anew only when
    // its size changes: a new table is an empty one, and a large one takes
    // time and, for a moment, twice the memory.
    if (option->name == "Hash") {
        // The comparison comes first and short-circuits: a Hash equal to the current one never
        // reaches set_tt_size_mb, so the table keeps its contents.
        if (value.value() != option->value && !(*manager)->set_tt_size_mb(static_cast<uint64_t>(value.value()))) {
            return Error("Failed to allocate a transposition table of " + std::to_string(value.value()) +
                         " MiB; the previous table is kept");
        }
    } else if (option->name == "Threads") {
        (*manager)->thread_count = static_cast<uint64_t>(value.value());
    } else if (option->name == "Move Overhead") {
        (*manager)->move_overhead_ms = static_cast<uint32_t>(value.value());
    }
    // Stored last, after the manager has accepted it, so a failed Hash change leaves the old value
    // on record. Ponder has no branch above; its value is read from the option set at the next
    // "go".
    option->value = value.value();
    return false;
}

// ---------------------------------------------------------------------------
// Position

CommandResult cmd_position(Uci& uci, std::span<const std::string_view> args) {
    // "startpos moves e2e4 e7e5" leaves fen_parts empty and gives two moves. Words right after
    // "startpos", or before any keyword, are ignored.
    enum class Mode { None, Startpos, Fen, Moves } mode = Mode::None;
    std::vector<std::string_view> fen_parts;
    // Each move keeps the word it came from, so an illegal one can be reported as the GUI wrote
    // it.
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
            // Only the form of the move is checked here; legality depends on the position reached
            // by the moves before it and is tested further down.
            auto m = parse_move(tok);
            if (!m.ok()) return m.error().to_error();
            moves.emplace_back(m.value(), tok);
        }
    }

    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);

    std::string fen;
    // The start position is used whenever no FEN words were collected, whether or not "startpos"
    // was given.
    if (fen_parts.empty()) {
        fen = START_FEN;
    } else {
        // The tokenizer has split the FEN at its blanks, so its fields are put back together with
        // one blank between them before parsing.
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
        // Each move is tested against the position left by the previous ones, so test and move
        // must alternate. With e2e4 e7e5, the second is legal only once the first has been played.
        // An early return drops `pos` and keeps the manager's position.
        if (!is_legal_move(pos, move)) return Error("illegal move: " + std::string(text));
        pos.make_move_with(move, acc);
    }
    (*manager)->position = std::move(pos);
    return false;
}

// Puts the start position back and leaves the option values alone. It fails while a search holds
// the manager, so a GUI has to stop the search first.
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
    // Parsed as an 8-bit unsigned number, so a depth above 255 or below 0 is an error and not a
    // wrapped value.
    const auto depth = parse_int<uint8_t>(args[0]);
    if (!depth.ok()) return Error(depth.error().message());

    // The clock starts before the lock and stops after the last move line, so the reported time
    // includes printing those lines.
    const auto start = std::chrono::steady_clock::now();
    auto manager = shared.try_lock();
    if (!manager) return Error(LOCK_ERROR);

    uint64_t total = 0;
    // The guard is held for the whole count, which runs on the calling thread: the command loop
    // reads no further line until it has finished. The total is the sum of the counts per root
    // move.
    for (const PerftDivide& d : perft_divide((*manager)->position, depth.value())) {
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

// Starts the search of a "go" command on a thread of its own, which holds the
// manager for the whole search and writes "bestmove" once it has let it go.
// The manager is taken here, before the thread starts, and the controls are
// armed under it: a "stop" read next always reaches this search, and a "go"
// during a search fails on the lock and leaves the running one alone.
CommandResult cmd_go_search(Uci& uci, Limits limits) {
    // The guard is local until it is moved into start_search, so an early return below releases
    // the manager again.
    auto manager = uci.search_manager->try_lock();
    if (!manager) {
        // Reported here and returned as success, unlike the other handlers, which return the same
        // message as an error.
        print_error(std::string(LOCK_ERROR) + "\n");
        return false;
    }
    // parse_go_limits cannot judge legality because it has no position, so it is done here, under
    // the lock, on the position that will be searched.
    for (const Move m : limits.searchmoves)
        if (!is_legal_move((*manager)->position, m)) return Error("illegal move: " + move_name(m));
    // The previous search has let the manager go; it may still be writing
    // its move.
    if (uci.search_thread) uci.search_thread->join();
    // Cleared before the new start, so that if start_search fails no joined thread is left behind
    // for stop_search to join again.
    uci.search_thread.reset();

    // Must come before the thread exists: arming after the start could wipe out a stop meant for
    // this search.
    uci.control->arm(limits.ponder);
    // Moving the guard out leaves the local one without an owner, so its destructor does nothing
    // at the end of this function and the manager stays locked for the search.
    auto thread = start_search(std::move(*manager), std::move(limits), uci.control,
                               uci.option_set.value("Ponder") != 0);
    if (!thread.ok()) return thread.error();
    uci.search_thread = std::move(thread.value());
    return false;
}

// Searches the built-in benchmark positions on a manager of its own, so it
// neither needs nor changes the shared one.
CommandResult cmd_bench(Uci& /*uci*/) {
    // Runs on the calling thread, so the command loop answers nothing until it ends. Only success
    // or failure is used here, not the total.
    auto total = run_bench();
    if (!total.ok()) return total.error();
    return false;
}

CommandResult cmd_go(Uci& uci, std::span<const std::string_view> args) {
    // "perft" counts only as the first word. It is dropped from the arguments, so the depth
    // becomes the first of them.
    if (!args.empty() && args[0] == "perft") return cmd_perft(*uci.search_manager, args.subspan(1));
    auto limits = parse_go_limits(args);
    if (!limits.ok()) return limits.error();
    return cmd_go_search(uci, std::move(limits.value()));
}

// ---------------------------------------------------------------------------
// Inspection

CommandResult cmd_eval(Uci& uci) {
    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);
    const Position& pos = (*manager)->position;

    // This line is printed before the network is loaded, so it appears even when the load fails
    // and the command ends in an error.
    PSQTAccumulator psqt;
    psqt.reset(pos);
    print_line("Eval: " + std::to_string(score(pos, psqt.mg, psqt.eg)));

    // A freshly loaded network, so the line shows what the built-in file
    // gives, independent of the manager's copy.
    auto net = PerspectiveNet::load();
    if (!net.ok()) return net.error();
    NNUEAccumulator acc(*net.value(), pos);
    acc.reset(pos);
    // The network's raw output is seen from the side to move, which is passed in, and scale_output
    // turns it into the printed number.
    const float output = net.value()->forward(acc, pos.side_to_move);
    print_line("NNUE Eval: " + std::to_string(scale_output(output)));
    return false;
}

std::string hex(uint64_t v) {
    // A 64-bit value takes at most 16 hexadecimal digits. to_chars writes no terminating zero, so
    // the string is built from the two pointers. There are no leading zeros: 255 gives "ff".
    char buf[17];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, 16).ptr;
    return std::string(buf, end);
}

CommandResult cmd_zobrist(Uci& uci) {
    auto manager = uci.search_manager->try_lock();
    if (!manager) return Error(LOCK_ERROR);
    const Position& pos = (*manager)->position;
    // The first line comes from calling zobrist_hash on the position, the second from the hash
    // stored in it, so the two can be compared.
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

    // Hands out a buffered line if there is one and reads more only when no line feed is left.
    // With "uci\nisready\n" buffered, the first call returns 4 characters and sets start_ to 4;
    // the second finds the line feed at 11 and returns 11 + 1 - 4 = 8. `error` is set only for
    // Failed.
    Status next(std::string& line, int& error) {
        for (;;) {
            const std::size_t nl = buffer_.find('\n', start_);
            if (nl != std::string::npos) {
                line.assign(buffer_, start_, nl + 1 - start_);
                start_ = nl + 1;
                return Status::Line;
            }
            // Input that ends without a line feed still yields its last line, without one. The
            // call after that returns End, and so does any later call, with no further read.
            if (end_of_input_) {
                if (start_ == buffer_.size()) return Status::End;
                line.assign(buffer_, start_);
                start_ = buffer_.size();
                return Status::Line;
            }
            // Drops the lines already handed out before reading more, so the buffer holds just one
            // unfinished line at this point instead of growing with the whole session.
            buffer_.erase(0, start_);
            start_ = 0;
            char chunk[65536];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0) {
                // A signal interrupted the read before any data came; that is not a failure, so
                // the read is tried again.
                if (errno == EINTR) continue;
                error = errno;
                return Status::Failed;
            }
            if (n == 0) {
                // Only noted here: the next turn of the loop deals with what is left in the
                // buffer.
                end_of_input_ = true;
            } else {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
        }
    }

private:
    // Characters before start_ have been handed out already; those from start_ on are still to be
    // returned.
    std::string buffer_;
    std::size_t start_ = 0;
    bool end_of_input_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Option set

void UciOptionSet::add_spin(std::string name, int64_t default_value, int64_t min, int64_t max) {
    // The default is given twice: once as the declared default and once, at the end, as the
    // current value.
    option_list.push_back({std::move(name), UciOption::Type::Spin, default_value, min, max, default_value});
}

void UciOptionSet::add_check(std::string name, bool default_value) {
    option_list.push_back({std::move(name), UciOption::Type::Check, default_value, 0, 1, default_value});
}

std::string UciOptionSet::listing() const {
    std::string out;
    for (const UciOption& o : option_list) out += option_line(o) + "\n";
    return out;
}

// Returns the first match in declaration order. The pointer becomes invalid when add_spin or
// add_check makes the list grow.
UciOption* UciOptionSet::find(std::string_view name) {
    for (UciOption& o : option_list)
        if (equal_ignoring_case(o.name, name)) return &o;
    return nullptr;
}

const UciOption* UciOptionSet::find(std::string_view name) const {
    // The cast selects the other overload; without it this function would call itself forever.
    // Nothing is modified, and the result is const again.
    return const_cast<UciOptionSet*>(this)->find(name);
}

int64_t UciOptionSet::value(std::string_view name) const {
    const UciOption* o = find(name);
    // An undeclared name gives 0, which a caller cannot tell from a stored 0 or an unticked check.
    return o ? o->value : 0;
}

Result<int64_t, Error> parse_option_value(const UciOption& option, std::string_view text) {
    const auto invalid = [&] { return Error("Invalid value for option " + option.name + ": " + std::string(text)); };
    // Only the two words are accepted, in any case: "TRUE" gives 1, while "1" is an error.
    if (option.type == UciOption::Type::Check) {
        if (equal_ignoring_case(text, "true")) return int64_t{1};
        if (equal_ignoring_case(text, "false")) return int64_t{0};
        return invalid();
    }
    const auto number = parse_int<int64_t>(text);
    if (!number.ok()) {
        // Beyond 64 bits is still a number, just far out of bounds.
        if (number.error().kind == IntErrorKind::PosOverflow) return option.max;
        if (number.error().kind == IntErrorKind::NegOverflow) return option.min;
        return invalid();
    }
    // With the Hash bounds of 1 and 16384, "0" becomes 1 and "99999" becomes 16384; neither is an
    // error. Only text that is not a number is refused.
    return std::clamp(number.value(), option.min, option.max);
}

UciOptionSet default_option_set() {
    UciOptionSet set;
    // These names are compared literally, case included, in cmd_setoption and when a search
    // starts, so renaming one here means changing it there too.
    set.add_spin("Threads", 1, 1, 128);
    set.add_spin("Hash", 16, 1, 16384);
    set.add_spin("Move Overhead", DEFAULT_MOVE_OVERHEAD_MS, 0, 5000);
    set.add_check("Ponder", false);
    return set;
}

Uci make_uci(UciOptionSet options, std::unique_ptr<SearchManager> manager) {
    // The control is shared because the search thread gets it too, while the command loop uses it
    // to reach that thread. The options are only recorded here, not applied to the manager.
    return Uci{std::move(options), std::make_shared<TryMutex<SearchManager>>(std::move(manager)),
               std::make_shared<SearchControl>(), nullptr};
}

void stop_search(Uci& uci) {
    // The request must come before the join, or an infinite search would never end and the join
    // would wait forever. With no thread, only the request is made, so calling this twice does no
    // harm.
    uci.control->request_stop();
    if (uci.search_thread) uci.search_thread->join();
    uci.search_thread.reset();
}

std::string engine_name() {
    std::string date;
    for (char c : BUILD_DATE) {
        // The date loses its dashes, so that it stays one part of a name whose parts are separated
        // by dashes.
        if (c != '-') date.push_back(c);
    }
    return "Tarvix " + std::string(BUILD_PROFILE) + "-" + date + "-" + std::string(VERSION);
}

Command tokenize(std::string_view line) {
    Command cmd;
    auto words = split_white_space(line);
    if (words.empty()) return cmd;
    cmd.word = std::string(words[0]);
    // The word is copied but the arguments are views, so `line` must outlive the command and stay
    // unchanged while it is used.
    cmd.args.assign(words.begin() + 1, words.end());
    return cmd;
}

// ---------------------------------------------------------------------------
// Dispatch

CommandResult handle_cmd(Uci& uci, const std::optional<std::string>& word,
                         std::span<const std::string_view> args) {
    if (!word) return false;
    const std::string& w = *word;
    // Command words match exactly, case included, unlike option names. "quit" alone returns true;
    // it stops nothing itself, since run_loop does that after leaving the loop.
    if (w == "uci") return cmd_uci(uci);
    if (w == "isready") return cmd_isready();
    if (w == "setoption") return cmd_setoption(uci, args);
    if (w == "position") return cmd_position(uci, args);
    if (w == "ucinewgame") return cmd_ucinewgame(uci);
    if (w == "go") return cmd_go(uci, args);
    if (w == "stop") {
        // Returns once the search has written its move, so the next line
        // (a "position" and "go" sent at once) finds the manager free.
        stop_search(uci);
        return false;
    }
    if (w == "ponderhit") {
        uci.control->ponderhit();
        return false;
    }
    if (w == "quit") return true;
    if (w == "bench") return cmd_bench(uci);
    if (w == "eval") return cmd_eval(uci);
    if (w == "zobrist") return cmd_zobrist(uci);
    print_error("Unknown command: " + w + "\n");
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
        // A blank line has no word and is skipped without a message.
        if (!cmd.word) continue;
        auto result = handle_cmd(uci, cmd.word, cmd.args);
        if (!result.ok()) {
            // A failed command is reported and the loop goes on; only "quit", the end of input or
            // a failed read leaves it.
            print_error(format_error_report(result.error()));
        } else if (result.value()) {
            break;
        }
    }
    // "quit" or the end of input: a running search still owes its move.
    stop_search(uci);
    print_line("Exiting...");
    return true;
}

CommandResult run_one_shot(Uci& uci, std::span<const std::string> args) {
    std::string joined;
    for (const std::string& a : args) {
        // The arguments are joined and cut again, so "go depth 5" passed as one quoted argument
        // works like three separate ones. The text must live until the command has run, because
        // the arguments point into it.
        if (!joined.empty()) joined.push_back(' ');
        joined += a;
    }
    print_line(engine_name());
    const Command cmd = tokenize(joined);
    auto result = handle_cmd(uci, cmd.word, cmd.args);
    stop_search(uci);
    return result;
}

// ---------------------------------------------------------------------------
// go limits

Result<Limits, Error> parse_go_limits(std::span<const std::string_view> args) {
    Limits limits;
    // A bare "go" sets no limit at all, so it is treated as "go infinite".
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
        {"depth", Key::Depth},         {"nodes", Key::Nodes},       {"wtime", Key::Wtime},
        {"btime", Key::Btime},         {"winc", Key::Winc},         {"binc", Key::Binc},
        {"movestogo", Key::Movestogo}, {"movetime", Key::Movetime}, {"mate", Key::Mate},
        {"searchmoves", Key::Searchmoves},
    };

    // Parses `tok` with the type of `field` and stores it.
    std::optional<Error> error;
    // The field's own value type sets the range that parses, so a number too large for it is an
    // error. The lambda cannot return from the parser, so it leaves the error in `error`, which is
    // tested after the switch.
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
            // The keyword stays pending after its value: that lets "searchmoves" take several
            // moves, and for the other keys a further number replaces the first.
            pending = kw->second;
            continue;
        }
        // This word and "ponder" take no value, so they are not in the table and leave `pending`
        // as it was: in "searchmoves e2e4 ponder d2d4" both moves are collected.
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
                // A word before any keyword is ignored.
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
    // 3000000 nodes in 1500000000 ns give 1 s and 500000000 ns, a rate of 3000000 / 1.5 / 1e6 =
    // 2.00, and so "Nodes: 3000000, Time: 1s 500ms, Nodes/s: 2.00M". Milliseconds are cut off, not
    // rounded.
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
