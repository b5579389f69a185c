// tarvix_datagen: plays games and appends their labelled quiet positions to
// a training-data file, on several threads, until the file holds the asked
// number of positions; or, with --chunk, to a series of files of that many
// positions each, for runs of many hours. Stopped with Ctrl-C (or SIGTERM)
// it writes what it has of finished games and exits; run again with the same
// arguments, it goes on appending where it stopped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/book.h"
#include "engine/eval/nnue.h"
#include "engine/init.h"
#include "engine/search/splitmix.h"
#include "training/cli.h"
#include "training/data_format.h"
#include "training/datagen.h"

using namespace tarvix;
using namespace tarvix::training;

namespace {

// The defaults quoted in this text are typed by hand. Those of the game settings come from
// GenConfig in datagen.h and the others from the option reads in main, so a default changed there
// has to be changed here as well.
constexpr const char* USAGE = R"(Usage: tarvix_datagen --output FILE --positions N [options]

Plays games and appends their quiet positions, labelled with the search score
and the game result (both from the side to move's point of view), to FILE
until it holds N positions. Ctrl-C stops it cleanly; the same command resumes.

With --chunk C, FILE is a prefix: the positions go to FILE-0000.tvd,
FILE-0001.tvd, ... of C positions each, until they hold N in all. The chunk
being written is FILE-NNNN.tvd.part and takes its name when it is full, so a
finished chunk is never touched again; a line per chunk (its positions, time,
threads and seed) goes to FILE.log. A run stopped in any way (Ctrl-C, a kill,
the machine restarted) loses at most the games under way and the positions
not yet written of the chunk being written; the same command goes on
appending to that chunk.

  --output FILE        training data to create or append to (with --chunk, the prefix)
  --positions N        stop when FILE holds N positions (with --chunk, all chunks together)
  --chunk C            positions per chunk file (default: one file)
  --labeller L         psqt: a small search on the piece-square evaluation (first generation)
                       search: the engine's search with a network (default psqt)
  --net NET            network file for --labeller search (default: the engine's built-in one)
  --nodes N            node limit per move of the engine's search (default 5000)
  --depth N            full-width depth of the piece-square search (default 2)
  --threads N          games played at once, one thread each (default 1)
  --seed N             seed of the openings (default 1)
  --book FILE          openings: one FEN or EPD per line (default: the start position)
  --random-plies N     random plies from the start position: N to N+2 (default 8)
  --book-plies N       random plies after a book position: N to N+2 (default 2)
  --max-opening-score N  redraw openings whose first score is beyond N (default 400)
  --min-ply N          keep no position before ply N of the game (default 16)
  --win-score N        adjudicate a win when |score| >= N ... (default 2000)
  --win-plies N        ... for N plies in a row (default 6)
  --draw-score N       adjudicate a draw when |score| <= N ... (default 10)
  --draw-plies N       ... for N plies in a row ... (default 12)
  --draw-after N       ... from ply N on (default 80)
  --max-plies N        a game reaching ply N is a draw (default 400)
  --report SECONDS     seconds between progress lines (default 10)
  --help               this text
)";

// Once set it is never cleared, so one signal ends the file being filled and also keeps the chunk
// loop in main from starting the next. The game threads do not look at it; fill_file polls it and
// passes it on through its own done flag.
std::atomic<bool> g_stop(false);

// A signal handler may not lock, print or allocate, so it stores one flag. Joining the threads and
// flushing the writer are left to fill_file on the main thread.
extern "C" void on_signal(int) { g_stop.store(true); }

int fail(const std::string& message) {
    std::fprintf(stderr, "tarvix_datagen: %s\n", message.c_str());
    return 1;
}

// What one file's run did.
struct FileRun {
    // Both counts are totals of records in the file, not of this run; the run's own share is
    // at_end - at_start.
    uint64_t at_start = 0;
    uint64_t at_end = 0;
    double seconds = 0;
    bool stopped = false;  // by a signal, before the target
    // Callers test this before the counts, because after an error at_end may lie below the target
    // without any signal having come.
    std::optional<Error> error;
};

// Plays games on `threads` threads and appends their positions to `path`
// until it holds `target`, printing a progress line every `report_seconds`.
// Each thread's stream of games is fixed by the seed, the file's count at the
// start and the thread's number.
FileRun fill_file(const std::string& path, uint64_t target, uint64_t seed, int threads,
                  const GenConfig& config, const PerspectiveNet* net, const std::vector<std::string>& book,
                  int report_seconds) {
    FileRun run;
    // Opening for append is what makes resuming work: the records already there count towards the
    // target, and their number also enters the thread seeds below.
    auto opened = DataWriter::open_append(path);
    if (!opened) {
        run.error = opened.error();
        return run;
    }
    DataWriter writer = std::move(opened.value());
    run.at_start = run.at_end = writer.record_count();
    std::printf("%s: %llu positions at start, target %llu\n", path.c_str(),
                static_cast<unsigned long long>(run.at_start), static_cast<unsigned long long>(target));
    std::fflush(stdout);
    // A file already at its target returns with at_end equal to at_start and zero seconds. The
    // chunk loop depends on this when a run ended after a part file was filled but before it was
    // renamed: the next run comes through here and goes straight to the rename.
    if (run.at_start >= target) return run;

    std::mutex lock;  // guards the writer and the counters below
    uint64_t games = 0, nodes = 0, plies = 0;
    // Indexed by GameEnd, one slot for each of its nine values. The last, Stopped, stays zero
    // because a thread leaves its loop before counting such a game.
    uint64_t ends[9] = {};
    std::optional<Error> write_error;
    // The one flag the threads watch. It is raised when the target is reached, when a write fails,
    // or when the main thread sees g_stop, and play() receives it so that a game under way is cut
    // short too.
    std::atomic<bool> done(false);

    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // A resumed run starts other random streams than the run before it,
        // so it plays new games instead of repeating the first ones.
        const uint64_t thread_seed = splitmix64(splitmix64(seed) ^ splitmix64(run.at_start + 1) ^
                                                splitmix64(static_cast<uint64_t>(t) + 77));
        // Everything but the seed is captured by reference, including locals of this function, so
        // the threads must be joined before it returns. The seed is copied because it lives for
        // one turn of the loop only.
        pool.emplace_back([&, thread_seed] {
            GamePlayer player(config, net, &book, thread_seed);
            while (!done.load()) {
                // The player's node counter runs over all its games, so the difference taken after
                // the game gives this game's nodes.
                const uint64_t before = player.nodes();
                GameRecord game = player.play(done);
                if (game.end == GameEnd::Stopped) break;
                // Games are played without the lock, which is held just while a finished one is
                // stored. Games therefore enter the file in the order they finish, and with
                // several threads that order can differ between runs of the same seed.
                std::lock_guard<std::mutex> guard(lock);
                // The flag may have been raised while this thread waited for the lock. Its
                // finished game is then dropped whole, neither written nor counted.
                if (done.load()) break;
                for (const Record& r : game.positions) {
                    // Cuts the last game at the target, so this loop never takes the file past it.
                    // With 990 records of 1000 and a game of 25 positions, 10 are written and 15
                    // dropped.
                    if (writer.record_count() >= target) break;
                    if (auto err = writer.add(r)) {
                        write_error = err;
                        done.store(true);
                        break;
                    }
                }
                ++games;
                ++ends[static_cast<int>(game.end)];
                plies += game.plies;
                nodes += player.nodes() - before;
                if (writer.record_count() >= target) done.store(true);
            }
        });
    }

    const auto start = std::chrono::steady_clock::now();
    // Takes the lock because the threads change the counters and the writer while this prints. The
    // tests on secs and games avoid a division by zero before the first game has ended.
    auto report = [&](const char* prefix) {
        std::lock_guard<std::mutex> guard(lock);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t added = writer.record_count() - run.at_start;
        std::printf(
            "%sgames %llu, positions %llu (+%llu), %.0f positions/s, %.1f plies/game, %.0f nodes/s, "
            "%.0f s\n",
            prefix, static_cast<unsigned long long>(games),
            static_cast<unsigned long long>(writer.record_count()), static_cast<unsigned long long>(added),
            secs > 0 ? added / secs : 0.0, games ? double(plies) / games : 0.0, secs > 0 ? nodes / secs : 0.0,
            secs);
        std::fflush(stdout);
    };
    auto next_report = start + std::chrono::seconds(report_seconds);
    // The main thread plays no games; it wakes every 50 milliseconds to pass a signal on and to
    // print progress. It also leaves the loop when a worker has raised done.
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g_stop.load()) done.store(true);
        if (std::chrono::steady_clock::now() >= next_report) {
            report("");
            // Counted from the planned time and not from now, so late wake-ups do not add up over
            // a long run.
            next_report += std::chrono::seconds(report_seconds);
        }
    }
    // After the joins no other thread touches the writer or the counters, so the code below reads
    // them without the lock.
    for (auto& th : pool) th.join();
    if (auto err = writer.flush()) write_error = err;
    run.at_end = writer.record_count();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.stopped = run.at_end < target && !write_error;
    report(run.stopped ? "stopped: " : "done: ");
    // In the order of GameEnd, which indexes the counts; a new ending must be put in the same
    // place in both.
    const char* names[] = {
        "checkmate",       "stalemate",        "fifty moves",   "repetition", "insufficient material",
        "adjudicated win", "adjudicated draw", "maximum length"};
    std::printf("endings:");
    for (int i = 0; i < 8; ++i)
        std::printf(" %s %llu%s", names[i], static_cast<unsigned long long>(ends[i]), i < 7 ? "," : "\n");
    std::fflush(stdout);
    run.error = write_error;
    return run;
}

// The name of chunk k of a prefix.
std::string chunk_name(const std::string& prefix, uint64_t k) {
    char digits[24];
    // Four digits are a minimum width: chunk 7 gives -0007.tvd and chunk 12345 gives -12345.tvd.
    // The resume scan in main looks files up by this exact name, so changing the format would hide
    // chunks already written.
    std::snprintf(digits, sizeof digits, "-%04llu.tvd", static_cast<unsigned long long>(k));
    return prefix + digits;
}

}  // namespace

int main(int argc, char** argv) {
    Options opts({"output",    "positions", "labeller",  "net",          "nodes",      "depth",
                  "threads",   "seed",      "book",      "random-plies", "book-plies", "max-opening-score",
                  "min-ply",   "win-score", "win-plies", "draw-score",   "draw-plies", "draw-after",
                  "max-plies", "report",    "chunk"},
                 {"help"});
    if (auto err = opts.parse(argc, argv)) return fail(*err);
    if (opts.has("help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    GenConfig config;
    const std::string labeller = opts.text("labeller").value_or("psqt");
    if (labeller == "psqt") {
        config.labeller = Labeller::Psqt;
    } else if (labeller == "search") {
        config.labeller = Labeller::Search;
    } else {
        return fail("--labeller must be psqt or search, got '" + labeller + "'");
    }
    // The fallback 0 lies below the smallest accepted value, and a run without --positions is
    // refused further down before it is used.
    const uint64_t target = opts.unsigned_integer("positions", 0, 1, uint64_t{1} << 40);
    config.nodes = opts.unsigned_integer("nodes", config.nodes, 1, uint64_t{1} << 32);
    config.psqt_depth = static_cast<int>(opts.integer("depth", config.psqt_depth, 1, 6));
    const int threads = static_cast<int>(opts.integer("threads", 1, 1, 256));
    const uint64_t seed = opts.unsigned_integer("seed", 1, 0, UINT64_MAX);
    config.random_plies = static_cast<int>(opts.integer("random-plies", config.random_plies, 0, 100));
    config.book_plies = static_cast<int>(opts.integer("book-plies", config.book_plies, 0, 100));
    config.max_opening_score =
        static_cast<int>(opts.integer("max-opening-score", config.max_opening_score, 0, 32000));
    config.min_ply = static_cast<int>(opts.integer("min-ply", config.min_ply, 0, 1000));
    config.win_score = static_cast<int>(opts.integer("win-score", config.win_score, 1, 32000));
    config.win_plies = static_cast<int>(opts.integer("win-plies", config.win_plies, 1, 1000));
    config.draw_score = static_cast<int>(opts.integer("draw-score", config.draw_score, 0, 32000));
    config.draw_plies = static_cast<int>(opts.integer("draw-plies", config.draw_plies, 1, 1000));
    config.draw_after = static_cast<int>(opts.integer("draw-after", config.draw_after, 0, 10000));
    config.max_plies = static_cast<int>(opts.integer("max-plies", config.max_plies, 1, 10000));
    const int report_seconds = static_cast<int>(opts.integer("report", 10, 1, 86400));
    // Here 0 means that no --chunk was given and selects the single-file mode below.
    const uint64_t chunk = opts.unsigned_integer("chunk", 0, 1, uint64_t{1} << 40);
    // Looked at once for all the numeric reads above, so a new option has to be read before this
    // line to have its error reported.
    if (opts.error()) return fail(*opts.error());
    const auto output = opts.text("output");
    if (!output) return fail("no output file given (--output FILE)");
    if (!opts.has("positions")) return fail("no target size given (--positions N)");
    // With the two ranges overlapping, one score could count towards a win and a draw at the same
    // time.
    if (config.draw_score >= config.win_score) return fail("--draw-score must be below --win-score");
    if (opts.has("net") && config.labeller != Labeller::Search) return fail("--net needs --labeller search");

    init();

    std::vector<std::string> book;
    if (auto path = opts.text("book")) {
        auto read = read_book(*path);
        if (!read) return fail(format_error_report(read.error()));
        book = std::move(read.value());
    }

    std::unique_ptr<PerspectiveNet> net;
    if (config.labeller == Labeller::Search) {
        // The first value is only a placeholder, replaced in both branches. With the psqt labeller
        // the block is skipped and net stays null, which GamePlayer allows for that labeller.
        Result<std::unique_ptr<PerspectiveNet>, Error> loaded = Error("no network");
        if (auto path = opts.text("net")) {
            loaded = PerspectiveNet::load_file(*path);
        } else {
            loaded = PerspectiveNet::load();
        }
        if (!loaded) return fail(format_error_report(loaded.error()));
        net = std::move(loaded.value());
    }

    // Installed once the book and network are loaded. Before this a Ctrl-C ends the process at
    // once, when no training data has been opened yet.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    if (!chunk) {
        const FileRun run =
            fill_file(*output, target, seed, threads, config, net.get(), book, report_seconds);
        if (run.error) return fail(format_error_report(*run.error));
        return 0;
    }

    // The chunks already full, then the one under way (if any), then new
    // ones until the target is met.
    uint64_t total = 0, k = 0;
    // Goes up from chunk 0 and stops at the first number without a finished file; that number is
    // the one to fill next. Records are counted from the files themselves, so a shorter last chunk
    // adds its true size.
    for (; std::filesystem::exists(chunk_name(*output, k)); ++k) {
        auto size = inspect_data_file(chunk_name(*output, k));
        if (!size) return fail(format_error_report(size.error()));
        total += size.value().records;
    }
    std::printf("%s: %llu chunks of %llu positions (%llu in all) at start, target %llu\n", output->c_str(),
                static_cast<unsigned long long>(k), static_cast<unsigned long long>(chunk),
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(target));
    std::fflush(stdout);
    for (; total < target && !g_stop.load(); ++k) {
        const std::string name = chunk_name(*output, k);
        const std::string part = name + ".part";
        // The last chunk takes just what is left: a target of 2500 with chunks of 1000 gives 1000,
        // 1000 and 500.
        const uint64_t size = std::min(chunk, target - total);
        // Each chunk's games come from streams of their own: the seed mixed
        // with the chunk's number.
        const uint64_t chunk_seed = splitmix64(seed ^ splitmix64(k + 1));
        const FileRun run =
            fill_file(part, size, chunk_seed, threads, config, net.get(), book, report_seconds);
        if (run.error) return fail(format_error_report(*run.error));
        // Leaves before the rename, so the part file keeps its name and the next run appends to
        // it. A signal that comes when the chunk is already full does not end here; the chunk is
        // finished and the loop condition stops the run.
        if (run.at_end < size) break;  // stopped: the same command goes on with this chunk
        std::error_code ec;
        // The final name appears only after fill_file has flushed the writer and reported no
        // error, which is why the scan above may count a file with that name as full.
        std::filesystem::rename(part, name, ec);
        if (ec) return fail("cannot rename " + part + " to " + name + ": " + ec.message());
        total += run.at_end;
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s: %llu positions, %llu of them in %.0f s on %d threads (%.0f a second), seed %llu, "
                      "%llu nodes a move\n",
                      name.c_str(), static_cast<unsigned long long>(run.at_end),
                      static_cast<unsigned long long>(run.at_end - run.at_start), run.seconds, threads,
                      run.seconds > 0 ? static_cast<double>(run.at_end - run.at_start) / run.seconds : 0.0,
                      static_cast<unsigned long long>(seed), static_cast<unsigned long long>(config.nodes));
        std::printf("chunk %s", line);
        std::fflush(stdout);
        // Written after the rename, so a line in the log stands for a finished chunk. It gives the
        // seed from the command line; the chunk's own seed follows from that and the chunk number.
        std::FILE* log = std::fopen((*output + ".log").c_str(), "a");
        if (!log) return fail("cannot write " + *output + ".log");
        std::fputs(line, log);
        std::fclose(log);
    }
    // Counts renamed chunks only; positions waiting in a part file are not in this total.
    std::printf("%s: %llu positions in full chunks%s\n", output->c_str(),
                static_cast<unsigned long long>(total),
                total < target ? " (stopped; the same command goes on)" : "");
    return 0;
}
