// "bench" as OpenBench reads it: the node count and the speed taken from the
// last lines of the output of `tarvix bench`, run as a child process.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;

// OpenBench's reading of a bench run: every character that is neither a
// letter nor a digit becomes a blank, the lines are searched from the last one
// up, and the first line that has a pattern gives that figure: "N nodes",
// "nodes N" or "nodes searched N" for the total, "N nps", "nps N" or "nodes
// second N" for the speed, the leftmost in the line. (Read here word by
// word, which is the same for lines made of whole words as the engine's are.)
struct BenchReading {
    std::optional<uint64_t> nodes, nps;
};

std::optional<uint64_t> find_figure(const std::vector<std::string>& words, const std::string& unit,
                                    const std::string& alternative) {
    const auto number = [&](std::size_t i) {
        return i < words.size() && !words[i].empty() &&
               std::all_of(words[i].begin(), words[i].end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto word = [&](std::size_t i, const std::string& w) { return i < words.size() && words[i] == w; };
    const std::string first = alternative.substr(0, alternative.find(' '));
    const std::string second = alternative.substr(alternative.find(' ') + 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (number(i) && word(i + 1, unit)) return std::stoull(words[i]);
        if (word(i, unit) && number(i + 1)) return std::stoull(words[i + 1]);
        if (word(i, first) && word(i + 1, second) && number(i + 2)) return std::stoull(words[i + 2]);
    }
    return std::nullopt;
}

BenchReading openbench_reading(const std::vector<std::string>& lines) {
    BenchReading reading;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::vector<std::string> words;
        std::string word;
        for (const char c : *it + " ") {
            if (std::isalnum(static_cast<unsigned char>(c))) {
                word.push_back(c);
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        if (!reading.nodes) reading.nodes = find_figure(words, "nodes", "nodes searched");
        if (!reading.nps) reading.nps = find_figure(words, "nps", "nodes second");
    }
    return reading;
}

// Run as OpenBench runs it (`tarvix bench`), the output must give the true
// total and the true speed, not the figures of the last search's info line.
TEST(BenchOutput, OpenBenchReadsTheTotalAndTheSpeed) {
    Engine engine({"bench"});
    std::vector<std::string> lines;
    while (auto l = engine.line(milliseconds(120000))) lines.push_back(*l);
    EXPECT_EQ(engine.wait_exit(), 0);
    const auto speed_line = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.rfind("Nodes: ", 0) == 0; });
    ASSERT_NE(speed_line, lines.end());
    ASSERT_EQ(std::next(speed_line, 2), lines.end()) << "one line follows the speed line";

    const BenchReading reading = openbench_reading(lines);
    ASSERT_TRUE(reading.nodes && reading.nps);
    EXPECT_EQ(*reading.nodes, std::stoull(speed_line->substr(7)));
    // "Nodes/s: 3.68M" is the same speed, rounded to hundredths of millions.
    const double millions = std::stod(speed_line->substr(speed_line->rfind(' ') + 1));
    EXPECT_NEAR(static_cast<double>(*reading.nps) / 1e6, millions, 0.0051) << *speed_line;
}

}  // namespace
}  // namespace tarvix
