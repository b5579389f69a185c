// `tarvix analyse`: a PGN file of any number of games annotated by the
// engine, with a graph per game and a summary. The command line is read
// here, the games are read and resolved by the rules (chess/pgn.h), each
// position searched by a GameAnalyser, several games at once when the
// cores allow it, and the annotated games written in the order of the file
// as they are done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/game_analysis.h"
#include "chess/error.h"

namespace tarvix {

// A little more than a second's search on one thread of a recent machine.
constexpr uint64_t DEFAULT_ANALYSIS_NODES = 4'000'000;
constexpr uint64_t DEFAULT_ANALYSIS_HASH_MB = 64;

struct AnalyseOptions {
    std::string input;
    std::string output;      // "" for beside the input, <name>-annotated.pgn
    std::string graphs_dir;  // "" for beside the output
    bool graphs = true;
    SearchBudget budget;              // nodes by default
    std::string budget_text;          // "4000000 nodes", "depth 2", "1000 ms"
    std::optional<uint64_t> threads;  // of each search: 1 by default
    std::optional<uint64_t> jobs;     // searches at once: the cores over the threads by default
    uint64_t hash_mb = DEFAULT_ANALYSIS_HASH_MB;
    std::string syzygy_path;
    std::string eval_file;
    bool quiet = false;  // no progress line
    bool help = false;
};

// The options from the words after "analyse".
Result<AnalyseOptions, Error> parse_analyse_args(const std::vector<std::string>& args);

// The text of `tarvix analyse --help`.
std::string analyse_usage();

// The whole command on the words after "analyse"; the program's exit
// status: 0 when every game was analysed, 1 when some could not be read or
// analysed (the others are written all the same), 2 when nothing could be
// done (bad arguments, a file that cannot be read or written).
int run_analyse(const std::vector<std::string>& args);

}  // namespace tarvix
