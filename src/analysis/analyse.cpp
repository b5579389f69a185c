/*
 * Implements the analyse command: it parses the arguments, reads and resolves the games of a PGN
 * file, searches their positions on several threads, and writes the annotated games, their graphs
 * and a summary. Each game becomes a Slot, and the slots are cut into pieces that the jobs claim
 * through an atomic counter. The job that completes a game's last piece annotates it, and finished
 * games are written in file order under one mutex. Meanwhile the calling thread only reports
 * progress; it reads the results after joining the jobs. Settings are checked and the analysers
 * built before the output file is truncated.
 */
#include "analysis/analyse.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "analysis/annotate.h"
#include "analysis/graph.h"
#include "chess/pgn.h"
#include "engine/init.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The run's messages on standard error, whole lines from any thread.
class ErrorLog {
public:
    // Erases a progress line still standing on the terminal before printing, so the message does
    // not land on its tail. The whole line goes out under the lock, so messages from several jobs
    // cannot mix.
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (progress_shown_) std::cerr << "\r\033[K";
        progress_shown_ = false;
        std::cerr << text << '\n' << std::flush;
    }
    // The progress line: rewritten in place on a terminal, else a line.
    void progress(const std::string& text, bool terminal) {
        std::lock_guard lock(mutex_);
        if (terminal) {
            // No newline is written, so the cursor stays on this line and the next call can return
            // to its start and overwrite it. The flag tells line() and end_progress() that the
            // line is still open.
            std::cerr << "\r\033[K" << text << std::flush;
            progress_shown_ = true;
        } else {
            std::cerr << text << '\n' << std::flush;
        }
    }
    // Moves off an open progress line, leaving its last state visible, so that the summary starts
    // on a line of its own. Does nothing if no progress line is open.
    void end_progress() {
        std::lock_guard lock(mutex_);
        if (progress_shown_) std::cerr << '\n' << std::flush;
        progress_shown_ = false;
    }

private:
    std::mutex mutex_;
    bool progress_shown_ = false;
};

// Parses an option's number and holds it to min..max, both ends included. Callers rely on the
// range for their narrowing casts, so a wider limit there needs a look at the type it is stored
// in.
Result<uint64_t, Error> number_of(std::string_view option, std::string_view text, uint64_t min,
                                  uint64_t max) {
    auto n = parse_int<uint64_t>(text);
    if (!n.ok()) return Error(std::string(option) + " wants a number, not '" + std::string(text) + "'");
    if (n.value() < min || n.value() > max)
        return Error(std::string(option) + " must be from " + std::to_string(min) + " to " +
                     std::to_string(max));
    return n.value();
}

std::string duration_text(double seconds) {
    // Rounds to the nearest second before choosing the format, so 3599.6 becomes 3600 and prints
    // as 1:00:00, while 75.4 prints as 1:15. Expects a value that is not negative.
    const auto s = static_cast<long long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    }
    return buf;
}

// Reads the file as bytes, with no newline translation. An empty file is not an error here:
// inserting nothing sets the fail bit of text, not of in, and the result is an empty string.
Result<std::string, Error> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Error("cannot read " + path);
    return text.str();
}

// The games of the file and what became of each, in the file's order.
struct Slot {
    // Points into the vector of games held by run_analyse, which must not grow or shrink while
    // slots refer to it.
    PgnGame* game = nullptr;  // null for a game that could not be read
    std::string error;        // why it could not be read or analysed
    // Set at once for a game that could not be read, otherwise when its last piece is handled.
    // Once the jobs run it is read and written under their mutex, and the writer stops at the
    // first slot where it is false.
    bool done = false;
    std::string pgn;                  // the annotated game, until it is written
    std::string summary;              // its line of the summary, once it is annotated
    std::vector<PositionEval> evals;  // filled by its pieces
    // Pieces not yet handed in, counted down under the mutex. The job that brings it to zero has
    // the game to itself from then on.
    std::size_t pieces_left = 0;
};

// A run of consecutive positions of one game, which one job searches in
// turn: a whole game while there are games enough for every job.
struct GamePiece {
    std::size_t slot;
    std::size_t first;
    // One past the last position, so a piece covers first up to but not including last.
    std::size_t last;
};

// The shortest piece a game is cut into: each piece starts on an empty
// table, which the first few searches fill again.
constexpr std::size_t MIN_PIECE_POSITIONS = 4;

}  // namespace

std::string analyse_usage() {
    // The defaults come from the constants themselves, so the text follows a change to them. The
    // backslash in the blunder mark keeps two question marks and a parenthesis from forming a
    // trigraph; it prints as two plain question marks.
    return "Usage: tarvix analyse GAMES.pgn [options]\n"
           "\n"
           "Annotates every game of GAMES.pgn: each move's score as [%eval], the\n"
           "inaccuracies (?!), mistakes (?) and blunders (?\?) by the winning chance\n"
           "they lose, with the better line, and each side's accuracy. Writes the\n"
           "annotated PGN, an SVG graph of each game, and a summary on standard output.\n"
           "\n"
           "Budget per position (one of them; default --nodes " +
           std::to_string(DEFAULT_ANALYSIS_NODES) +
           ",\nabout a second on one thread):\n"
           "  --nodes N         nodes per position, all threads together\n"
           "  --depth N         search depth per position\n"
           "  --movetime MS     milliseconds per position\n"
           "\n"
           "Engine:\n"
           "  --threads N       search threads of each search (default 1)\n"
           "  --hash MB         transposition table of each job, in MiB (default " +
           std::to_string(DEFAULT_ANALYSIS_HASH_MB) +
           ")\n"
           "  --jobs N          searches at once, on several games or pieces of one\n"
           "                    (default: cores / threads)\n"
           "  --syzygy PATH     Syzygy endgame tables, folders joined by ':'\n"
           "  --evalfile FILE   a network file instead of the built-in network\n"
           "\n"
           "Output:\n"
           "  --output FILE     the annotated PGN (default: beside GAMES.pgn,\n"
           "                    GAMES-annotated.pgn); -o FILE too\n"
           "  --graphs DIR      the folder of the graphs, one <output name>-<game>.svg\n"
           "                    per game (default: the output's folder)\n"
           "  --no-graphs       no graphs\n"
           "  --quiet           no progress line on standard error\n"
           "  --help            this text\n"
           "\n"
           "Exit status: 0 when every game was analysed, 1 when some could not be\n"
           "read (the others are written), 2 when nothing could be done.\n";
}

// Walks the arguments once, storing options in any order and stopping at the first error. The
// checks that need the whole line, such as a single budget and a games file, come after the loop.
Result<AnalyseOptions, Error> parse_analyse_args(const std::vector<std::string>& args) {
    AnalyseOptions o;
    int budgets = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        // Only long options take the "--name=value" form. The split is at the first '=', so
        // "--output=a=b.pgn" gives the value "a=b.pgn". After it, name holds the bare option for
        // the comparisons and messages below.
        if (name.starts_with("--")) {
            if (const auto eq = name.find('='); eq != std::string::npos) {
                inline_value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // Yields the inline value or else consumes the next argument by advancing i, so it must be
        // called just once per option. The next argument is taken even if it begins with a dash.
        const auto value = [&]() -> Result<std::string, Error> {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) return Error(name + " wants a value");
            return args[++i];
        };
        const auto flag = [&]() -> Result<void, Error> {
            if (inline_value) return Error(name + " takes no value");
            return {};
        };
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--no-graphs" || name == "--quiet") {
            // The assignment below serves both flags: for --quiet it sets quiet to true, for
            // --no-graphs it sets graphs to false.
            if (auto f = flag(); !f.ok()) return f.error();
            (name == "--quiet" ? o.quiet : o.graphs) = name == "--quiet";
        } else if (name == "--nodes" || name == "--depth" || name == "--movetime" || name == "--threads" ||
                   name == "--hash" || name == "--jobs" || name == "--syzygy" || name == "--evalfile" ||
                   name == "--output" || name == "-o" || name == "--graphs") {
            auto v = value();
            if (!v.ok()) return v.error();
            const std::string& text = v.value();
            const auto number = [&](uint64_t min, uint64_t max) { return number_of(name, text, min, max); };
            if (name == "--nodes" || name == "--depth" || name == "--movetime") {
                // Counts every budget option, even the same one given twice, so that more than one
                // is refused after the loop.
                ++budgets;
                if (name == "--nodes") {
                    auto n = number(1, UINT64_MAX / 2);
                    if (!n.ok()) return n.error();
                    o.budget.nodes = n.value();
                    o.budget_text = text + " nodes";
                } else if (name == "--depth") {
                    // The upper limit keeps the value within the uint8_t it is cast to.
                    auto n = number(1, 120);
                    if (!n.ok()) return n.error();
                    o.budget.depth = static_cast<uint8_t>(n.value());
                    o.budget_text = "depth " + text;
                } else {
                    // The limit is that of the int32_t the value is stored in, so the cast below
                    // cannot overflow.
                    auto n = number(1, INT32_MAX);
                    if (!n.ok()) return n.error();
                    o.budget.movetime_ms = static_cast<int32_t>(n.value());
                    o.budget_text = text + " ms";
                }
            } else if (name == "--threads" || name == "--jobs") {
                auto n = number(1, 1024);
                if (!n.ok()) return n.error();
                (name == "--threads" ? o.threads : o.jobs) = n.value();
            } else if (name == "--hash") {
                auto n = number(1, 16384);
                if (!n.ok()) return n.error();
                o.hash_mb = n.value();
            } else if (name == "--syzygy") {
                o.syzygy_path = text;
            } else if (name == "--evalfile") {
                o.eval_file = text;
            } else if (name == "--graphs") {
                o.graphs_dir = text;
            } else {
                o.output = text;
            }
        } else if (name.starts_with("-") && name != "-") {
            return Error("unknown option " + name);
        } else if (o.input.empty()) {
            o.input = name;
        } else {
            return Error("one games file at a time: " + o.input + " and " + name);
        }
    }
    // Help wins over the checks below, so "--help" alone does not complain about a missing games
    // file. An error met inside the loop is still reported first.
    if (o.help) return o;
    if (budgets > 1) return Error("one budget per position: --nodes, --depth or --movetime");
    if (budgets == 0) {
        o.budget.nodes = DEFAULT_ANALYSIS_NODES;
        o.budget_text = std::to_string(DEFAULT_ANALYSIS_NODES) + " nodes";
    }
    if (o.input.empty()) return Error("no games file: tarvix analyse GAMES.pgn");
    return o;
}

int run_analyse(const std::vector<std::string>& args) {
    ErrorLog log;
    auto parsed = parse_analyse_args(args);
    if (!parsed.ok()) {
        log.line("Error: " + parsed.error().message + "\nTry 'tarvix analyse --help'.");
        return 2;
    }
    AnalyseOptions& o = parsed.value();
    if (o.help) {
        std::cout << analyse_usage() << std::flush;
        return 0;
    }
    // Logs the message and yields exit status 2, so that a caller can write "return fail(...)".
    const auto fail = [&](const std::string& message) {
        log.line("Error: " + message);
        return 2;
    };
    // The tables that moves, hash keys and the search read.
    init();

    // Where everything goes.
    const fs::path input(o.input);
    // By default "games/a.pgn" gives "games/a-annotated.pgn". Graphs go to the output's folder
    // unless one is named; an output without a folder has an empty parent path, which is replaced
    // by the current folder.
    fs::path output = o.output.empty() ? input.parent_path() / (input.stem().string() + "-annotated.pgn")
                                       : fs::path(o.output);
    fs::path graphs_dir = o.graphs_dir.empty() ? output.parent_path() : fs::path(o.graphs_dir);
    if (graphs_dir.empty()) graphs_dir = ".";
    std::error_code ec;
    // Compares the files themselves rather than the spelling of their paths, so "a.pgn" and
    // "./a.pgn" match. An output that does not exist yet yields false with ec set, and the run
    // goes on. This must come before the output is opened, which would empty the input.
    if (fs::equivalent(input, output, ec)) return fail("the output " + output.string() + " is the input");

    auto text = read_file(o.input);
    if (!text.ok()) return fail(text.error().message);

    // The network and the endgame tables, checked once before any job
    // starts.
    AnalyserSettings settings;
    settings.budget = o.budget;
    settings.hash_mb = o.hash_mb;
    settings.syzygy_path = o.syzygy_path;
    auto network = o.eval_file.empty() ? PerspectiveNet::load() : PerspectiveNet::load_file(o.eval_file);
    if (!network.ok()) {
        return fail("the network " + o.eval_file + " cannot be used: " + network.error().one_line());
    }
    settings.network = std::move(network.value());
    if (!o.syzygy_path.empty()) {
        // This object serves only to check the path and count the tables; it is gone at the end of
        // the block, and the analysers get the path through the settings.
        Tablebases tables;
        const Tablebases::Found found = tables.init(Tablebases::split_path(o.syzygy_path));
        for (const Error& e : found.problems) log.line("Error: --syzygy: " + e.message);
        // Some missing folders are tolerated, after their problems are logged; the run stops only
        // when every folder of the path is missing.
        if (found.missing_folders == static_cast<int>(Tablebases::split_path(o.syzygy_path).size()))
            return fail("--syzygy " + o.syzygy_path + " names no folder");
        if (!o.quiet) log.line("found " + std::to_string(found.wdl) + " tablebases");
    }
    // Holds a reference to log, which is declared first in this function and so outlives the
    // analysers.
    settings.warn = [&log](const std::string& message) { log.line(message); };

    // The games, each read and resolved on its own board.
    PgnFile file = read_pgn(text.value());
    // One slot for each game, readable or not. Game numbers start at 1 and count both kinds, so
    // number - 1 is the game's place in the file and the index of its slot.
    std::vector<Slot> slots(file.games.size() + file.errors.size());
    for (const PgnGameError& e : file.errors)
        slots[static_cast<std::size_t>(e.number - 1)].error = e.message();
    std::vector<std::size_t> work;  // the slots to analyse
    uint64_t positions_total = 0;
    for (PgnGame& game : file.games) {
        Slot& slot = slots[static_cast<std::size_t>(game.number - 1)];
        if (auto r = resolve_moves(game); !r.ok()) {
            slot.error = PgnGameError{game.number, game.line, game.players(), r.error()}.message();
            continue;
        }
        slot.game = &game;
        work.push_back(static_cast<std::size_t>(game.number - 1));
        // A line of n moves has n + 1 positions, counting the one before the first move.
        positions_total += game.main.moves.size() + 1;
    }
    if (slots.empty()) return fail("no game in " + o.input);
    int failed = 0;
    for (Slot& slot : slots) {
        if (slot.error.empty()) continue;
        log.line("Error: " + slot.error);
        // Marked done now, because no job will visit this slot; otherwise the writer would wait at
        // it and hold back every later game.
        slot.done = true;
        ++failed;
    }

    // The cores: as many searches of --threads threads at once as there are
    // cores for. With fewer games than jobs, the games are cut into pieces of
    // consecutive positions so that every job has one: a single game is then
    // searched on every core, each position with the budget of one search.
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The number of cores may be reported as 0, which counts as 1 here. With 8 cores and 3 threads
    // per search there are 2 jobs; with 16 threads the division gives 0 and is raised to 1.
    settings.threads = o.threads.value_or(1);
    uint64_t jobs = o.jobs.value_or(std::max<uint64_t>(1, cores / settings.threads));
    // SIZE_MAX means whole games. With fewer games than jobs, the length is the total divided by
    // the jobs, rounded up: one game of 81 positions for 8 jobs gives 11, so seven pieces of 11
    // and one of 4.
    std::size_t piece_length = SIZE_MAX;
    if (work.size() < jobs)
        piece_length = std::max<std::size_t>(MIN_PIECE_POSITIONS, (positions_total + jobs - 1) / jobs);
    std::vector<GamePiece> pieces;
    for (const std::size_t index : work) {
        Slot& slot = slots[index];
        const std::size_t positions = slot.game->main.moves.size() + 1;
        slot.evals.resize(positions);
        // The step is capped at the game's own length, because adding SIZE_MAX to first would wrap
        // around. A whole game is thus one piece, from 0 to positions.
        for (std::size_t first = 0; first < positions; first += std::min(piece_length, positions)) {
            pieces.push_back(
                GamePiece{index, first, std::min(positions, first + std::min(piece_length, positions))});
            ++slot.pieces_left;
        }
    }
    // No more jobs than pieces, since each has its own analyser: 10 positions for 8 jobs make
    // pieces of 4, 4 and 2, and so 3 jobs. At least one remains even if there is nothing to
    // search, as analysers[0] is used below.
    jobs = std::max<uint64_t>(1, std::min<uint64_t>(jobs, pieces.size()));
    std::vector<std::unique_ptr<GameAnalyser>> analysers;
    for (uint64_t j = 0; j < jobs; ++j) {
        auto a = GameAnalyser::create(settings);
        if (!a.ok()) return fail(a.error().message);
        analysers.push_back(std::move(a.value()));
    }

    // Opening truncates an existing file, so it waits until the games are read and every analyser
    // exists; a failure before this point leaves an earlier output as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + output.string());
    if (o.graphs) {
        fs::create_directories(graphs_dir, ec);
        if (ec) return fail("cannot make the folder " + graphs_dir.string() + ": " + ec.message());
    }

    // The jobs: each takes the next piece until none is left. The job that
    // finishes a game's last piece annotates the game, and the annotated
    // games go out in the file's order as soon as those before them are done.
    std::mutex mutex;
    std::condition_variable progress;
    std::size_t next_to_write = 0;
    bool write_failed = false;
    // Each increment hands out a different index, so no two jobs get the same piece and no lock is
    // needed to claim one. Indices past the end just end the loop of the job that drew them.
    std::atomic<std::size_t> next_piece{0};
    std::atomic<uint64_t> positions_done{0};
    std::size_t games_done = 0;  // guarded by mutex
    const std::string stem = output.stem().string();
    // Turns a fully searched game into its PGN text, summary line and graph. It runs without the
    // mutex, and may do so only in the job that handed in the last piece.
    const auto annotate = [&](Slot& slot) {
        PgnGame& game = *slot.game;
        try {
            const GameReview review = review_game(game, slot.evals);
            annotate_game(game, slot.evals, review, o.budget_text);
            slot.pgn = write_pgn(game);
            slot.summary = "game " + std::to_string(game.number) + ", " + game.players() + ", " +
                           game.result + ": " + side_summary_text("White", review.white) + " " +
                           side_summary_text("Black", review.black);
            if (o.graphs) {
                const fs::path svg = graphs_dir / (stem + "-" + std::to_string(game.number) + ".svg");
                std::ofstream graph(svg, std::ios::binary | std::ios::trunc);
                graph << game_graph_svg(game, review);
                // A graph that cannot be written is only logged: the game keeps its annotated PGN
                // and does not count as failed.
                if (!graph.flush()) log.line("Error: cannot write " + svg.string());
            }
        } catch (const std::exception& e) {
            // Drops whatever was finished before the exception, so a failed game adds nothing to
            // the output or the summary.
            slot.pgn.clear();
            slot.summary.clear();
            slot.error = std::string("the analysis failed: ") + e.what();
        }
    };
    const auto job = [&](GameAnalyser& analyser) {
        for (std::size_t k = next_piece++; k < pieces.size(); k = next_piece++) {
            const GamePiece& piece = pieces[k];
            Slot& slot = slots[piece.slot];
            std::vector<PositionEval> evals;
            std::string failure;
            try {
                // The searches run outside the mutex and read the game, which stays unchanged
                // until all its pieces are in. The counter only feeds the progress line and orders
                // no other data, so relaxed increments are enough.
                evals = analyser.analyse(*slot.game, piece.first, piece.last,
                                         [&] { positions_done.fetch_add(1, std::memory_order_relaxed); });
            } catch (const std::exception& e) {
                // An exception must not leave the job, as one escaping a thread's function ends
                // the whole process. The failure is kept as text, and the piece is still counted
                // off below so that the game can finish.
                failure = std::string("the analysis failed: ") + e.what();
            }
            bool last_piece = false;
            {
                std::lock_guard lock(mutex);
                // Pieces of a game do not overlap, so each fills its own range of the slot's
                // evals. After a failure evals is empty and nothing is moved.
                std::move(evals.begin(), evals.end(),
                          slot.evals.begin() + static_cast<std::ptrdiff_t>(piece.first));
                // The first failure of a game is kept; later ones do not replace it.
                if (!failure.empty() && slot.error.empty()) slot.error = failure;
                last_piece = --slot.pieces_left == 0;
            }
            if (!last_piece) continue;
            // No other job touches the game now.
            if (slot.error.empty()) annotate(slot);
            if (!slot.error.empty()) {
                const PgnGame& game = *slot.game;
                // Adds the game's number, line and players to the bare reason. This covers
                // failures of the search and of annotate alike.
                slot.error =
                    PgnGameError{game.number, game.line, game.players(), Error(slot.error)}.message();
                log.line("Error: " + slot.error);
            }
            std::lock_guard lock(mutex);
            slot.done = true;
            ++games_done;
            // Writes the run of finished slots from next_to_write on. If game 2 finishes before
            // game 1, nothing goes out; when game 1 is done, both are written. Slots with an error
            // have empty PGN text and are simply passed over.
            for (; next_to_write < slots.size() && slots[next_to_write].done; ++next_to_write) {
                // Out, and out of memory: a long file is not held whole.
                Slot& ready = slots[next_to_write];
                out << ready.pgn;
                ready.pgn = std::string();
                ready.evals = std::vector<PositionEval>();
                if (ready.game) ready.game->main = PgnVariation();
            }
            out.flush();
            // Remembered here and reported after the jobs are joined; the remaining games are
            // still analysed.
            write_failed |= !out;
            progress.notify_all();
        }
    };

    const Clock::time_point began = Clock::now();
    std::vector<std::thread> threads;
    for (uint64_t j = 1; j < jobs; ++j) threads.emplace_back(job, std::ref(*analysers[j]));
    // The first analyser gets a thread too, which leaves the calling thread free for the progress
    // line.
    std::thread first(job, std::ref(*analysers[0]));

    // The progress line while the jobs run: in place on a terminal, a line
    // every ten seconds in a log.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const auto interval = terminal ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10'000);
    {
        std::unique_lock lock(mutex);
        Clock::time_point shown = began;
        // games_done is read under the mutex and reaches the number of games to analyse even when
        // some fail, as a failed game is counted as well.
        while (games_done < work.size()) {
            progress.wait_for(lock, interval);
            // Every finished game wakes this loop, as may a spurious wakeup, so the time since the
            // last line decides whether a new one is due.
            if (o.quiet || games_done == work.size() || Clock::now() - shown < interval) continue;
            shown = Clock::now();
            const uint64_t done = positions_done.load(std::memory_order_relaxed);
            const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
            std::string line = "analyse: " + std::to_string(games_done) + "/" + std::to_string(work.size()) +
                               " games, " + std::to_string(done) + "/" + std::to_string(positions_total) +
                               " positions";
            // The time left assumes the same pace: 40 of 100 positions in 20 seconds gives 20 * 60
            // / 40, or 0:30. Before the first position is done there is no pace, and the division
            // would be by zero.
            if (done > 0)
                line += ", " +
                        duration_text(elapsed * static_cast<double>(positions_total - done) /
                                      static_cast<double>(done)) +
                        " left";
            // The mutex is released while printing, so a slow terminal does not hold up jobs that
            // are handing in results.
            lock.unlock();
            log.progress(line, terminal);
            lock.lock();
        }
    }
    // After these joins no other thread touches the slots, the output stream or write_failed, so
    // the code below uses them without the mutex.
    first.join();
    for (std::thread& t : threads) t.join();
    log.end_progress();

    // The summary.
    std::size_t written = 0;
    for (const Slot& slot : slots) {
        if (slot.summary.empty()) continue;
        ++written;
        std::cout << slot.summary << "\n";
    }
    // Counted afresh from the slots, because games may have failed during the analysis as well as
    // while being read.
    failed = 0;
    for (const Slot& slot : slots) failed += slot.error.empty() ? 0 : 1;
    const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
    std::cout << "Wrote " << written << (written == 1 ? " game" : " games") << " to " << output.string();
    if (o.graphs && written > 0) std::cout << ", graphs in " << graphs_dir.string();
    std::cout << " (" << positions_total << " positions in " << duration_text(elapsed) << ", " << jobs
              << (jobs == 1 ? " job" : " jobs") << " of " << settings.threads
              << (settings.threads == 1 ? " thread" : " threads") << ")";
    if (failed > 0) std::cout << "; " << failed << (failed == 1 ? " game" : " games") << " could not be read";
    std::cout << "\n" << std::flush;
    // Closing flushes what is still buffered, so a late write error shows up in the stream state
    // tested next.
    out.close();
    if (write_failed || !out) {
        log.line("Error: cannot write " + output.string());
        return 2;
    }
    return failed > 0 ? 1 : 0;
}

}  // namespace tarvix
