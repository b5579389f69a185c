// Perft against the published counts in perft.txt. Each position is counted
// to the deepest depth within a node budget that keeps the unit tests quick,
// also under the sanitizers; with TARVIX_PERFT_FULL=1 in the environment
// (the optimised test run does this) every listed depth is counted.
#include "chess/perft.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chess/movegen.h"
#include "test_util.h"

namespace tarvix {
namespace {

struct PerftCase {
    std::string fen;
    std::vector<uint64_t> counts;  // depth 1, 2, ...
};

std::vector<PerftCase> load_cases() {
    std::ifstream in(std::string(TARVIX_TEST_DATA) + "/chess/perft.txt");
    std::vector<PerftCase> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream ss(line);
        PerftCase c;
        std::string field;
        std::getline(ss, c.fen, ';');
        while (std::getline(ss, field, ';')) c.counts.push_back(std::stoull(field));
        cases.push_back(c);
    }
    return cases;
}

uint64_t node_budget() {
    const char* full = std::getenv("TARVIX_PERFT_FULL");
    return full && std::string(full) == "1" ? UINT64_MAX : 3'000'000;
}

TEST(Perft, PublishedCounts) {
    const auto cases = load_cases();
    const uint64_t budget = node_budget();
    ASSERT_GE(cases.size(), 20u);
    for (const auto& c : cases) {
        Position p = test::fen(c.fen);
        const uint64_t hash = p.hash;
        for (std::size_t d = 0; d < c.counts.size() && c.counts[d] <= budget; ++d)
            EXPECT_EQ(perft(p, static_cast<uint8_t>(d + 1)), c.counts[d]) << c.fen << " depth " << d + 1;
        EXPECT_EQ(p.hash, hash);
        EXPECT_TRUE(p.past_states.empty());
    }
}

// The bulk count of the last ply must equal the moves the iterator hands out.
TEST(Perft, CountEqualsIteratedMoves) {
    for (const auto& c : load_cases()) {
        const Position p = test::fen(c.fen);
        MoveGen gen(p);
        const uint64_t counted = gen.count();
        uint64_t iterated = 0;
        while (!gen.next().is_none()) ++iterated;
        EXPECT_EQ(counted, iterated) << c.fen;
    }
}

// The published divide of the start position at depth 3, in generation order.
TEST(Perft, DivideByRootMove) {
    const Position start = test::fen(START_FEN);
    const std::pair<const char*, uint64_t> expected[] = {
        {"a2a3", 380}, {"a2a4", 420}, {"b2b3", 420}, {"b2b4", 421}, {"c2c3", 420},
        {"c2c4", 441}, {"d2d3", 539}, {"d2d4", 560}, {"e2e3", 599}, {"e2e4", 600},
        {"f2f3", 380}, {"f2f4", 401}, {"g2g3", 420}, {"g2g4", 421}, {"h2h3", 380},
        {"h2h4", 420}, {"b1a3", 400}, {"b1c3", 440}, {"g1f3", 440}, {"g1h3", 400}};
    const std::vector<PerftDivide> divide = perft_divide(start, 3);
    ASSERT_EQ(divide.size(), std::size(expected));
    for (std::size_t i = 0; i < divide.size(); ++i) {
        EXPECT_EQ(move_name(divide[i].move), expected[i].first);
        EXPECT_EQ(divide[i].nodes, expected[i].second) << expected[i].first;
    }
    EXPECT_TRUE(perft_divide(start, 0).empty());
    // Checkmated: nothing to divide.
    EXPECT_TRUE(perft_divide(test::fen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"), 2).empty());
}

TEST(Perft, DepthZeroAndTerminalPositions) {
    Position mate = test::fen("7k/6Q1/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_EQ(perft(mate, 0), 1u);
    EXPECT_EQ(perft(mate, 1), 0u);
    Position promo = test::fen("1k6/4P3/8/8/8/8/8/K7 w - - 0 1");
    MoveGen gen(promo);
    EXPECT_EQ(gen.count(), 4u + 3u);
}

}  // namespace
}  // namespace tarvix
