// tarvix_wdl_fit: fits the win/draw/loss model to training data and prints
// its coefficients in the form src/engine/eval/wdl.cpp holds them.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/init.h"
#include "training/cli.h"
#include "training/data_format.h"
#include "training/wdl_fit.h"

using namespace tarvix;
using namespace tarvix::training;

namespace {

// The defaults quoted here are written out again in main's option calls, so a change to one has to
// be made in both.
const char* const USAGE = R"(Usage: tarvix_wdl_fit --data FILE [--data FILE ...] [options]

Fits the engine's win/draw/loss model (the expected result against the search
score and the material left) to the positions and game results of training
data, and prints its coefficients.

  --data FILE     training data (repeatable)
  --sample N      positions drawn at random for the fit (default 2000000)
  --steps N       gradient steps (default 800)
  --seed N        seed of the sample (default 1)
  --help          this text
)";

// Writes to stderr, which keeps stdout for the results, and returns the exit status so that main
// can end with `return fail(...)`.
int fail(const std::string& message) {
    std::fprintf(stderr, "tarvix_wdl_fit: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    init();
    Options opts({"data", "sample", "steps", "seed"}, {"help"}, {"data"});
    if (auto err = opts.parse(argc, argv)) return fail(*err);
    if (opts.has("help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    const uint64_t sample = opts.unsigned_integer("sample", 2000000, 1, UINT64_MAX);
    const int steps = static_cast<int>(opts.integer("steps", 800, 1, 100000));
    const uint64_t seed = opts.unsigned_integer("seed", 1, 0, UINT64_MAX);
    // The numeric options above are read without a check of their own; one test here covers all
    // three before any file is opened.
    if (opts.error()) return fail(*opts.error());
    const auto paths = opts.all("data");
    if (paths.empty()) return fail("no training data given (--data FILE)");

    std::vector<WdlSample> samples;
    for (const std::string& path : paths) {
        auto file = read_data_file(path);
        if (!file.ok()) return fail(format_error_report(file.error()));
        for (const Record& r : file.value().records)
            samples.push_back({double(r.score), wdl_material(r), r.result});
    }
    // fit_wdl divides by the number of samples, so an empty set has to stop here.
    if (samples.empty()) return fail("the training data holds no positions");
    std::mt19937_64 rng(seed);
    // Shuffling everything and then cutting the tail draws without repeats across all files,
    // whatever their order by game. The files are loaded whole first, so memory grows with the
    // data and not with --sample. A sample size above the number of positions keeps them all.
    std::shuffle(samples.begin(), samples.end(), rng);
    if (samples.size() > sample) samples.resize(sample);

    // The same curve at every phase: a score of 0 gives win and loss 1 / (1 + e) = 0.269 each and
    // a draw 0.462, so no result starts out near probability 0.
    const WdlModel start{{100.0, 0.0, 0.0}, {100.0, 0.0, 0.0}};
    std::printf("fitting on %zu positions; at the start: loss %.6f\n", samples.size(),
                wdl_loss(samples, start));
    const WdlFit fit = fit_wdl(samples, start, steps);
    std::printf("loss %.6f\n", fit.loss);
    std::printf("const WdlModel ENGINE_WDL_MODEL = {{%.3f, %.3f, %.3f}, {%.3f, %.3f, %.3f}};\n",
                fit.model.a[0], fit.model.a[1], fit.model.a[2], fit.model.b[0], fit.model.b[1],
                fit.model.b[2]);
    return 0;
}
