// tarvix_train: trains the evaluation network on training-data files and
// writes it, quantised, in the engine's network format.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "training/checkpoint.h"
#include "training/cli.h"
#include "training/data_format.h"
#include "training/data_stream.h"
#include "training/network.h"
#include "training/trainer.h"

using namespace tarvix;
using namespace tarvix::training;

namespace {

// The defaults are written out by hand here. Those of --val-fraction, --val-max, --window and
// --max-score sit in main and many others in TrainConfig, so a changed default has to be changed
// in this text too.
constexpr const char* USAGE = R"(Usage: tarvix_train --data PATH [--data PATH ...] --output NET [options]

Trains the evaluation network of this build's shape (the inputs, king buckets,
hidden width, activation and output buckets of engine/eval/nnue/format.h and
features.h) on training data, in float, and writes it in the engine's network
format, quantised to its integers. The data are read from disk as the training
goes, a window of positions at a time, so that memory stays bounded whatever
their size: about 64 bytes per position of --window (two windows, one being
read while the other is trained on; twice that with --mirror), 32 bytes per
validation position, and the network's state. After each epoch whose
validation loss is the best so far, the network is written to NET (through a
temporary file), and after every epoch the run's state (the networks and the
optimiser's) to NET.state. At the end it prints how far the written network's
scores are from the float network's on the validation positions.

  --data PATH        training data: a file, or a folder whose *.tvd files are all read
                     (repeat for several)
  --output NET       network file to write
  --init NET         start from this network instead of random values (a network of
                     this build's format, or a float one of format version 1)
  --epochs N         passes over the training set (default 10)
  --batch N          positions per batch (default 16384)
  --lr X             initial learning rate of Adam (default 0.001)
  --lr-schedule S    step: the rate times --lr-gamma every --lr-step epochs (the default);
                     cosine: from --lr down to --lr-final times it at the last batch, along a
                     half cosine over the whole run
  --lr-gamma X       step: factor applied to the learning rate every --lr-step epochs (default 0.3)
  --lr-step N        step: epochs between learning-rate drops (default 4)
  --lr-final X       cosine: the last rate as a share of the first (default 0.01)
  --lambda X         weight of the search score in the target, the rest is the game result (default 1.0)
  --k X              scale of the sigmoid, in engine units (default 400)
  --fit-k            fit K on the training data (the K whose sigmoid(score/K) best predicts
                     the results, on a sample of a million positions), print it and train with it
  --mirror           also train on the mirror across the d/e line of every training
                     position without castling rights (exact: chess does not tell them apart)
  --max-score CP     train and validate only on positions scored within CP either way
                     (the decided ones beyond are dropped)
  --val-fraction X   share of the data held out for validation, in blocks of consecutive
                     positions so that games stay whole (default 0.05) ...
  --val-max N        ... but at most N positions (default 8000000)
  --window N         positions read from disk at a time and shuffled together (default
                     33554432, 1 GiB of records: 2 GiB for the two windows)
  --threads N        threads (default 1)
  --resume           go on from NET.state after the last epoch it saw, if there is one (the
                     same command otherwise: the data and settings must be the run's;
                     --epochs may be raised with the step schedule), ending with the network
                     an uninterrupted run would have written; without NET.state, a new run
  --seed N           seed of the initial weights, the shuffling and the split (default 1)
  --help             this text
)";

int fail(const std::string& message) {
    std::fprintf(stderr, "tarvix_train: %s\n", message.c_str());
    return 1;
}

// Turns a library error into the same one-line exit as a plain message, so main can return either
// kind directly.
int fail(const Error& e) { return fail(format_error_report(e)); }

// The five columns must match the two fprintf calls in main that write rows. Epoch 0 has only a
// validation loss, so its row leaves the other fields empty but keeps their commas, as in
// "0,,,0.012345,".
constexpr const char* CURVE_HEADER = "epoch,learning_rate,train_loss,validation_loss,seconds\n";

// The rows of a losses file up to epoch `last` (epoch 0 included), for a run
// resumed after it: rows written after its state are dropped.
std::string curve_rows(const std::string& path, int last) {
    // A losses file that is absent or unreadable yields no lines, so the result is simply empty
    // and the resumed run goes on without the old rows.
    std::ifstream in(path);
    std::string line, kept;
    while (std::getline(in, line)) {
        int epoch = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), epoch);
        // The header fails the number parse and is dropped, which is right because main writes a
        // new one. The comparison with the line's end comes before *end is read, so a line holding
        // just a number is dropped without looking past it. With last = 5, "5,0.001,..." is kept
        // and "6,0.001,..." is not.
        if (ec == std::errc() && end != line.data() + line.size() && *end == ',' && epoch <= last)
            kept += line + "\n";
    }
    return kept;
}

// Refuses an output that cannot be written before any time is spent training.
std::optional<std::string> check_writable(const std::string& path) {
    // Probes the temporary name that replace_file writes to and not the network itself, because
    // opening with "wb" empties a file and an existing network must survive a run that fails
    // later.
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return "cannot write network " + path + ": " + std::strerror(errno);
    std::fclose(f);
    std::remove(tmp.c_str());
    return std::nullopt;
}

}  // namespace

// The order is from cheap to costly: options and the output path are checked first, then the
// starting network and the data are loaded, and only then does training begin. K, the settings and
// any resumed state must be final before the Trainer is built, since the loop depends on all of
// them.
int main(int argc, char** argv) {
    Options opts(
        {"data", "output", "init", "epochs", "batch", "lr", "lr-schedule", "lr-gamma", "lr-step", "lr-final",
         "lambda", "k", "max-score", "val-fraction", "val-max", "window", "threads", "seed"},
        {"fit-k", "mirror", "resume", "help"}, {"data"});
    if (auto err = opts.parse(argc, argv)) return fail(*err);
    if (opts.has("help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }

    TrainConfig config;
    // Each getter is given the value already in config as its default, so an option left out keeps
    // what TrainConfig sets. The last two arguments are the lowest and highest values accepted.
    config.epochs = static_cast<int>(opts.integer("epochs", config.epochs, 1, 100000));
    config.batch_size = static_cast<int>(opts.integer("batch", config.batch_size, 1, 1 << 22));
    config.learning_rate = opts.real("lr", config.learning_rate, 1e-9, 1.0);
    config.lr_gamma = opts.real("lr-gamma", config.lr_gamma, 1e-6, 1.0);
    config.lr_step = static_cast<int>(opts.integer("lr-step", config.lr_step, 1, 100000));
    config.lr_final = opts.real("lr-final", config.lr_final, 0.0, 1.0);
    config.lambda = opts.real("lambda", config.lambda, 0.0, 1.0);
    config.k = opts.real("k", config.k, 1.0, 100000.0);
    config.threads = static_cast<int>(opts.integer("threads", config.threads, 1, 256));
    config.seed = opts.unsigned_integer("seed", config.seed, 0, UINT64_MAX);
    const double val_fraction = opts.real("val-fraction", 0.05, 0.0, 0.5);
    // The limits are built from uint64_t{1} because shifting a plain int by 40, or by 34 for the
    // window, would overflow it. The window's default of 2^25 is 33554432 positions, or 1 GiB at
    // 32 bytes each.
    const uint64_t val_max = opts.unsigned_integer("val-max", 8000000, 0, uint64_t{1} << 40);
    const uint64_t window = opts.unsigned_integer("window", uint64_t{1} << 25, 1, uint64_t{1} << 34);
    StreamFilter filter;
    filter.max_score = static_cast<int>(opts.integer("max-score", 32767, 0, 32767));
    filter.mirror = opts.has("mirror");
    // The getters return plain values, so a bad number shows up only here. This check has to stay
    // after the last numeric option and before anything uses the values.
    if (opts.error()) return fail(*opts.error());
    const std::string schedule = opts.text("lr-schedule").value_or("step");
    if (schedule == "cosine") {
        config.schedule = Schedule::Cosine;
    } else if (schedule != "step") {
        return fail("--lr-schedule must be step or cosine, got '" + schedule + "'");
    }
    // The fitted value overwrites config.k further down, so a --k given beside it would be lost
    // without a word.
    if (opts.has("k") && opts.has("fit-k")) return fail("give either --k or --fit-k, not both");
    const auto data_paths = opts.all("data");
    if (data_paths.empty()) return fail("no training data given (--data PATH)");
    const auto output = opts.text("output");
    if (!output) return fail("no output network given (--output NET)");
    if (auto err = check_writable(*output)) return fail(*err);

    // The random network is built even with --init, which then replaces it whole. The same seed
    // also drives the split and the stream.
    TrainNet net = TrainNet::random(config.seed);
    if (auto init = opts.text("init")) {
        auto loaded = TrainNet::read_file(*init);
        if (!loaded) return fail(loaded.error());
        net = std::move(loaded.value());
    }

    auto opened = DataSet::open(data_paths);
    if (!opened) return fail(opened.error());
    const DataSet& data = opened.value();
    for (const auto& file : data.files()) {
        std::printf("%s: %llu positions", file.path.c_str(), static_cast<unsigned long long>(file.count));
        // A file whose length is not a whole number of records is accepted, and the leftover bytes
        // are reported so that a truncated file is noticed.
        if (file.trailing_bytes)
            std::printf(" (ignored a partial last record of %llu bytes)",
                        static_cast<unsigned long long>(file.trailing_bytes));
        std::printf("\n");
    }
    if (data.size() == 0) return fail("the training data holds no positions");

    // The split depends on the data size, the share, the limit and the seed. A resumed run has to
    // be given the same ones, or positions held out before could now be trained on.
    const BlockSplit split = split_blocks(data.size(), val_fraction, val_max, config.seed);
    const uint64_t train_records = split.train_records(data.size());
    // Checked before any block is read, since a split may leave no training positions even when
    // the data set is not empty.
    if (train_records == 0) return fail("no positions left for training after the validation split");
    // The validation positions are filtered as the training ones are, but
    // never mirrored: the validation loss stays comparable with runs
    // without mirrors, and the network kept is the one that fits best what
    // it was trained on.
    std::vector<Record> validation;
    {
        auto read = read_blocks(data, split, split.validation);
        if (!read) return fail(read.error());
        const StreamFilter unmirrored{filter.max_score, false};
        for (const Record& r : read.value()) add_filtered(unmirrored, r, validation);
    }
    // A sample of the training blocks, spread over the whole set: K is fitted
    // on it, and it stands for the training data in the run's fingerprint
    // (with every file's size and the validation positions).
    std::vector<Record> sample;
    {
        auto read = read_blocks(data, split, sample_blocks(split, 1000000));
        if (!read) return fail(read.error());
        for (const Record& r : read.value())
            if (keeps(filter, r)) sample.push_back(r);
    }
    if (opts.has("max-score")) {
        // Stops here so that fit_k below is not given an empty sample under a score limit that
        // none of the sampled positions meets.
        if (sample.empty())
            return fail("no training positions are scored within --max-score (none of a sample of them)");
        std::printf("training and validating on the positions scored within %d\n", filter.max_score);
    }
    if (opts.has("fit-k")) {
        // Has to happen before config is handed to RunSettings::of, mean_loss and the Trainer, so
        // that the recorded settings, the losses and the gradients share one K.
        config.k = fit_k(sample);
        std::printf("fitted K = %.1f\n", config.k);
    }
    DataStream stream(data, split, filter, window, config.seed);
    std::printf(
        "training a %s network on %llu positions%s, validating on %zu; K %.1f, lambda %.2f, batch %d, lr %g "
        "(%s), %d threads; reading %llu positions at a time\n",
        nnue::shape_name().c_str(), static_cast<unsigned long long>(train_records),
        filter.mirror ? " (and their mirrors)" : "", validation.size(), config.k, config.lambda,
        config.batch_size, config.learning_rate, schedule.c_str(), config.threads,
        static_cast<unsigned long long>(stream.window_blocks() * split.block_size));

    const std::string state_path = *output + ".state";
    uint64_t print = fingerprint(validation, fingerprint(sample, 0));
    // The multiplication binds tighter than the xor: the running value is multiplied, wrapping
    // modulo 2^64, and then the file's count is mixed in. The files' order therefore counts too,
    // so the same files listed in another order generally give another fingerprint.
    for (const auto& file : data.files()) print = print * 0x100000001B3ULL ^ file.count;
    RunSettings settings = RunSettings::of(config, print, train_records, validation.size());
    // These three are not part of TrainConfig, so RunSettings::of cannot fill them in. They must
    // be set before the comparison with a saved state, because each changes which positions are
    // trained on or in what order.
    settings.window = window;
    settings.max_score = filter.max_score;
    settings.mirror = filter.mirror ? 1 : 0;
    std::optional<Checkpoint> resumed;
    if (opts.has("resume")) {
        // A state that is absent means a new run, so one command serves both the first start and
        // every restart. A state that exists but cannot be read, or belongs to other settings,
        // ends the run instead of being overwritten.
        if (std::filesystem::exists(state_path)) {
            auto state = Checkpoint::read_file(state_path);
            if (!state) return fail(state.error());
            if (auto difference = first_difference(state.value().settings, settings))
                return fail("cannot resume from " + state_path +
                            ", the state of another run: " + *difference);
            resumed = std::move(state.value());
        } else {
            std::printf("no training state %s: a new run\n", state_path.c_str());
        }
    }

    // The losses of every epoch, beside the network, for the training plots;
    // a resumed run keeps the rows of the epochs its state holds.
    const std::string curve_path = *output + ".csv";
    // The old rows must be read before the next statement, because opening the file with "w"
    // empties it.
    const std::string kept_rows = resumed ? curve_rows(curve_path, resumed->epochs_done) : "";
    // The owning pointer closes the file on every return from main, including the failures inside
    // the epoch loop.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> curve_file(std::fopen(curve_path.c_str(), "w"),
                                                                     std::fclose);
    std::FILE* curve = curve_file.get();
    if (!curve) return fail("cannot write " + curve_path);
    std::fputs(CURVE_HEADER, curve);

    // A negative value means that no epoch has been judged yet. The loss of epoch 0 is not stored
    // here, so the first epoch of a new run is saved whatever its loss.
    double best = -1.0;
    TrainNet best_net = net;
    int first_epoch = 1;
    if (resumed) {
        // The latest network and the best one are restored separately: training goes on from the
        // first, while the second is what later epochs have to beat and what the final report
        // measures.
        net = resumed->net;
        best_net = resumed->best_net;
        best = resumed->best_loss;
        first_epoch = resumed->epochs_done + 1;
        std::fputs(kept_rows.c_str(), curve);
        std::printf("resumed from %s after epoch %d (best %s loss %.6f)\n", state_path.c_str(),
                    resumed->epochs_done, validation.empty() ? "training" : "validation", best);
    } else {
        const double initial_loss = mean_loss(net, validation, config.k, config.lambda, config.threads);
        std::printf("epoch 0: validation loss %.6f\n", initial_loss);
        std::fprintf(curve, "0,,,%.6f,\n", initial_loss);
    }
    // Flushes before the first epoch, which can take long, so that progress is visible when the
    // output goes to a file or a pipe.
    std::fflush(stdout);
    std::fflush(curve);

    // The loop below reads net after each epoch to save it, so the trainer works on this very
    // object, which must already hold the resumed weights.
    Trainer trainer(net, config);
    // The optimiser's state goes with the weights, since restarting Adam from nothing would make
    // the next steps differ from an uninterrupted run. It is moved out, so resumed->adam must not
    // be used after this.
    if (resumed) trainer.resume(std::move(resumed->adam));
    // Epochs count from 1 and keep their numbers across a resume: with 4 epochs done and --epochs
    // 10, this runs 5 to 10. If the state already covers --epochs, the body is skipped and the
    // report below uses the best network from the state.
    for (int epoch = first_epoch; epoch <= config.epochs; ++epoch) {
        const EpochReport r = trainer.run_epoch(epoch, stream, validation);
        if (r.error) return fail(*r.error);
        if (r.positions == 0) return fail("no training positions are scored within --max-score");
        // Without a validation set the training loss decides what is kept.
        const double judged = validation.empty() ? r.train_loss : r.validation_loss;
        // The comparison is strict, so a tie keeps the earlier network. Once best is set, a loss
        // that is NaN compares false and cannot replace it.
        const bool improved = best < 0.0 || judged < best;
        std::printf("epoch %d: lr %.3g, train loss %.6f, validation loss %.6f, %.1f s, %.0f positions/s%s\n",
                    r.epoch, r.learning_rate, r.train_loss, r.validation_loss, r.seconds,
                    r.seconds > 0 ? static_cast<double>(r.positions) / r.seconds : 0.0,
                    improved ? ", saved" : "");
        std::fflush(stdout);
        std::fprintf(curve, "%d,%.6g,%.6f,%.6f,%.1f\n", r.epoch, r.learning_rate, r.train_loss,
                     r.validation_loss, r.seconds);
        // The row is flushed before the state is written, so a state that says epoch 5 is done has
        // row 5 in the losses file. If the run stops between the two, curve_rows drops the extra
        // row on resuming and the epoch is run again.
        std::fflush(curve);
        if (improved) {
            best = judged;
            best_net = net;
            // The network is written before the state. A run cut off between them resumes from the
            // previous epoch and repeats this one, whereas the other order could leave a state
            // whose best network was never written to the output.
            if (auto err = net.write_file(*output)) return fail(*err);
        }
        // Saved after every epoch, improved or not, so at most one epoch of work is lost. The
        // initialisers are positional and must follow the order of Checkpoint's fields.
        const Checkpoint state{settings, epoch, best, net, best_net, trainer.adam()};
        if (auto err = state.write_file(state_path)) return fail(*err);
    }
    QuantisationReport report;
    // Measures the best network and not the last one trained, because the best is what the output
    // file holds.
    const QuantisedNet written = best_net.quantised(&report);
    // With nothing held out, the training sample stands in, and the messages below say "training"
    // accordingly.
    const auto& measured = validation.empty() ? sample : validation;
    const QuantisationError error = quantisation_error(best_net, written, measured);
    std::printf("quantised: %.2f units from the float network on average, %d at most, over %zu %s positions",
                error.mean, error.largest, error.positions, validation.empty() ? "training" : "validation");
    if (report.rescaled_units || report.clipped_weights)
        std::printf(" (%d hidden units rescaled, %d weights clipped)", report.rescaled_units,
                    report.clipped_weights);
    std::printf("\n");
    if (report.wrapping_units)
        std::printf("warning: the sums of %d hidden units could leave 16 bits in some position and wrap\n",
                    report.wrapping_units);
    // The bound is a double, so it can show a value past the int32 limit of 2147483647 instead of
    // wrapping itself.
    if (report.worst_output > 2147483647.0)
        std::printf("warning: the output could pass 2^31 in some position and wrap (at most %.3g)\n",
                    report.worst_output);
    std::printf("wrote %s (best %s loss %.6f) and the losses per epoch to %s\n", output->c_str(),
                validation.empty() ? "training" : "validation", best, curve_path.c_str());
    return 0;
}
