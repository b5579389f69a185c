// tarvix_quantise: writes a network in the engine's format, quantised to its
// integers: a float network of format version 1 (the format before integer
// inference) keeps what it knows this way. With training data, it also prints
// how far the quantised network's scores are from the float network's.
#include <cstdio>
#include <string>
#include <vector>

#include "training/cli.h"
#include "training/data_format.h"
#include "training/data_stream.h"
#include "training/network.h"

using namespace tarvix;
using namespace tarvix::training;

namespace {

// The scales 255, 512 and 64 and the limit of a million positions are plain text here, so a change
// to the network format's scales or to the sample size in main must be repeated in this literal.
constexpr const char* USAGE = R"(Usage: tarvix_quantise --input NET --output NET [--data FILE ...]

Reads a network (a float one of format version 1, or one of this build's
format) and writes it in this build's format: each weight times its layer's
scale (255 for the feature weights and biases, 512 for the output weights
with the rectifier, 64 with the clipped activations), rounded, after
rescaling (rectifier only) any hidden unit whose sums could leave 16 bits.

  --input NET    the network to read
  --output NET   the network file to write (through a temporary file)
  --data PATH    positions on which to compare the two networks' scores: a file or
                 a folder of *.tvd files (repeat for several); a million positions
                 spread over them at most
  --help         this text
)";

// Returns the exit status 1, so that main can print the message and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "tarvix_quantise: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opts({"input", "output", "data"}, {"help"}, {"data"});
    // Parsing comes before the look for --help, so a malformed command line fails even when it
    // asks for help. The required options are checked only after that, which lets --help stand
    // alone.
    if (auto err = opts.parse(argc, argv)) return fail(*err);
    if (opts.has("help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    const auto input = opts.text("input");
    const auto output = opts.text("output");
    if (!input) return fail("no network to read (--input NET)");
    if (!output) return fail("no network to write (--output NET)");

    auto net = TrainNet::read_file(*input);
    if (!net) return fail(format_error_report(net.error()));
    QuantisationReport report;
    // This copy serves the report and the comparison only. The write at the end goes back to the
    // same floats and quantises them again.
    const QuantisedNet q = net.value().quantised(&report);
    std::printf(
        "%d hidden units rescaled, %d weights clipped; the output reaches at most %.3g (wraps beyond 2^31)\n",
        report.rescaled_units, report.clipped_weights, report.worst_output);
    if (report.wrapping_units)
        std::printf("warning: the sums of %d hidden units could leave 16 bits in some position and wrap\n",
                    report.wrapping_units);

    std::vector<Record> records;
    // Without --data the records stay empty and the comparison below is skipped, while the network
    // is still written.
    if (opts.has("data")) {
        auto data = DataSet::open(opts.all("data"));
        if (!data) return fail(format_error_report(data.error()));
        // A validation share of 0.0 with a limit of 0 holds nothing out, so the sample of a
        // million positions can come from the whole data set.
        const BlockSplit all = split_blocks(data.value().size(), 0.0, 0, 1);
        auto read = read_blocks(data.value(), all, sample_blocks(all, 1000000));
        if (!read) return fail(format_error_report(read.error()));
        records = std::move(read.value());
    }
    if (!records.empty()) {
        const QuantisationError e = quantisation_error(net.value(), q, records);
        std::printf(
            "scores of the quantised network: %.2f units from the float network's on average, %d at most, "
            "over %zu positions\n",
            e.mean, e.largest, e.positions);
    }

    // Writing comes last, so data that cannot be opened or read end the run before the output is
    // touched. The input was read in full by then, so both options may name the same file.
    if (auto err = net.value().write_file(*output)) return fail(format_error_report(*err));
    std::printf("wrote %s\n", output->c_str());
    return 0;
}
