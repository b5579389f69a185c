// "bench" as OpenBench reads it: the node count and the speed taken from the
// last lines of the output of `tarvix bench`, run as a child process.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "engine_process.h"

namespace tarvix {
namespace {

using test::Engine;
using test::milliseconds;

// OpenBench's reading of a bench run: every character that is neither a
// letter nor a digit becomes a blank, the lines are searched from the last one
// up, and the first line that matches a pattern gives that figure.
struct BenchReading {
    std::optional<uint64_t> nodes, nps;
};

BenchReading openbench_reading(const std::vector<std::string>& lines) {
    static const std::regex nodes(R"((\d+\s+nodes)|(nodes\s+\d+)|(nodes searched\s+\d+))");
    static const std::regex speed(R"((\d+\s+nps)|(nps\s+\d+)|(nodes second\s+\d+))");
    const auto number = [](const std::string& match) {
        std::string digits;
        for (char c : match)
            if (c >= '0' && c <= '9') digits.push_back(c);
        return std::stoull(digits);
    };
    BenchReading reading;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string l = *it;
        for (char& c : l)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = ' ';
        std::smatch m;
        if (!reading.nodes && std::regex_search(l, m, nodes)) reading.nodes = number(m.str());
        if (!reading.nps && std::regex_search(l, m, speed)) reading.nps = number(m.str());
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
