// The transposition table's clusters: the key check, which entry a store
// replaces, and what a store of a node that has an entry keeps of it. A
// table of one cluster puts every key in the same four entries.
#include "engine/tt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvix {
namespace {

// One step of a scenario: store an entry, or begin a new search.
struct Step {
    uint64_t key;  // 0: a new search begins
    uint8_t depth;
    uint8_t bound;
    uint16_t move;
};

struct Expect {
    uint64_t key;
    bool found;
    uint8_t depth;  // when found
    uint16_t move;  // when found
};

struct ReplacementCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expect> after;
};

TEST(TranspositionTable, ClusterReplacement) {
    const std::vector<ReplacementCase> cases = {
        {"the key decides: another key of the same cluster is a miss",
         {{0x100, 5, Exact, 7}},
         {{0x100, true, 5, 7}, {0x200, false, 0, 0}}},
        {"empty entries are filled before any is replaced",
         {{0x100, 1, Lower, 1}, {0x200, 1, Lower, 2}, {0x300, 1, Lower, 3}, {0x400, 1, Lower, 4}},
         {{0x100, true, 1, 1}, {0x200, true, 1, 2}, {0x300, true, 1, 3}, {0x400, true, 1, 4}}},
        {"a full cluster gives up its shallowest entry",
         {{0x100, 5, Lower, 1},
          {0x200, 3, Lower, 2},
          {0x300, 8, Lower, 3},
          {0x400, 6, Lower, 4},
          {0x500, 1, Upper, 5}},
         {{0x200, false, 0, 0},
          {0x100, true, 5, 1},
          {0x300, true, 8, 3},
          {0x400, true, 6, 4},
          {0x500, true, 1, 5}}},
        {"an entry of an earlier search goes before a shallower one of this search",
         {{0x100, 10, Exact, 1},
          {0, 0, 0, 0},
          {0x200, 3, Lower, 2},
          {0x300, 4, Lower, 3},
          {0x400, 5, Lower, 4},
          {0x500, 2, Upper, 5}},
         {{0x100, false, 0, 0}, {0x200, true, 3, 2}, {0x500, true, 2, 5}}},
        {"a quiescence store keeps the node's deeper entry",
         {{0x100, 9, Lower, 1}, {0x100, 0, Upper, 2}},
         {{0x100, true, 9, 1}}},
        {"an exact store replaces the node's entry, however shallow",
         {{0x100, 9, Lower, 1}, {0x100, 2, Exact, 2}},
         {{0x100, true, 2, 2}}},
        {"a store of a later search replaces the node's deeper entry",
         {{0x100, 9, Lower, 1}, {0, 0, 0, 0}, {0x100, 1, Upper, 2}},
         {{0x100, true, 1, 2}}},
        {"a store without a move keeps the node's old move",
         {{0x100, 3, Lower, 1}, {0x100, 5, Upper, 0}},
         {{0x100, true, 5, 1}}},
    };
    for (const ReplacementCase& c : cases) {
        const auto table = TranspositionTable::create(TranspositionTable::CLUSTER_SIZE);
        ASSERT_TRUE(table) << c.name;
        ASSERT_EQ(table->size(), TranspositionTable::CLUSTER_SIZE) << c.name;
        for (const Step& s : c.steps) {
            if (s.key == 0)
                table->new_search();
            else
                table->set(TableEntry{s.key, s.depth, 11, s.bound, Move(s.move), -3});
        }
        for (const Expect& e : c.after) {
            const std::optional<ProbeResult> got = table->probe(e.key);
            ASSERT_EQ(got.has_value(), e.found) << c.name << ": key " << e.key;
            if (!got) continue;
            EXPECT_EQ(got->depth, e.depth) << c.name << ": key " << e.key;
            EXPECT_EQ(got->best_move.raw, e.move) << c.name << ": key " << e.key;
            EXPECT_EQ(got->score, 11) << c.name;
            EXPECT_EQ(got->static_eval, -3) << c.name;
        }
    }
}

// Every field comes back as stored, extreme values included.
TEST(TranspositionTable, FieldsRoundTrip) {
    const auto table = TranspositionTable::create(1024);
    const TableEntry entries[] = {
        {0x0123456789ABCDEF, 0, -32000, Upper, Move(uint16_t{0xFFFF}), SCORE_NONE},
        {0xFEDCBA9876543210, 255, 32000, Lower, Move(12, 28), 31871},
        {0x8000000000000001, 63, 0, Exact, NO_MOVE, -31871},
    };
    for (const TableEntry& e : entries) {
        table->set(e);
        const std::optional<ProbeResult> got = table->probe(e.hash);
        ASSERT_TRUE(got) << e.hash;
        EXPECT_EQ(got->depth, e.depth);
        EXPECT_EQ(got->score, e.score);
        EXPECT_EQ(got->bound, e.bound);
        EXPECT_EQ(got->best_move, e.best_move);
        EXPECT_EQ(got->static_eval, e.static_eval);
    }
}

// hashfull counts this search's entries only; clear empties the table.
TEST(TranspositionTable, HashfullAndClear) {
    const auto table = TranspositionTable::create(4000);
    for (uint64_t k = 1; k <= 4000; ++k)
        table->set(TableEntry{k * 0x9E3779B97F4A7C15ULL, 1, 0, Lower, NO_MOVE});
    const int full = table->hashfull();
    EXPECT_GT(full, 300);
    table->new_search();
    EXPECT_EQ(table->hashfull(), 0);
    EXPECT_TRUE(table->probe(1 * 0x9E3779B97F4A7C15ULL) || table->probe(2 * 0x9E3779B97F4A7C15ULL));
    table->clear();
    for (uint64_t k = 1; k <= 4000; ++k) EXPECT_FALSE(table->probe(k * 0x9E3779B97F4A7C15ULL));
}

// Tables of a huge page or more are mapped apart (aligned, the rest of the
// mapping given back): their first and last clusters are written, read and
// cleared like any other, at sizes of whole huge pages and in between.
TEST(TranspositionTable, LargeTablesReachTheirLastCluster) {
    constexpr uint64_t HUGE_PAGE_SLOTS = (uint64_t{2} << 20) / sizeof(TranspositionTable::Slot);
    for (const uint64_t slots :
         {HUGE_PAGE_SLOTS, HUGE_PAGE_SLOTS + TranspositionTable::CLUSTER_SIZE, 5 * HUGE_PAGE_SLOTS / 2}) {
        const auto table = TranspositionTable::create(slots);
        ASSERT_TRUE(table) << slots;
        ASSERT_EQ(table->size(), slots);
        // The lowest keys fall in the first cluster, the highest in the last.
        const uint64_t first = 1, last = ~uint64_t{0};
        ASSERT_EQ(table->index(first), 0u);
        ASSERT_EQ(table->index(last), slots / TranspositionTable::CLUSTER_SIZE - 1);
        for (int round = 0; round < 2; ++round) {
            for (const uint64_t key : {first, last}) {
                table->set(TableEntry{key, 7, 5, Exact, Move(12, 28)});
                const std::optional<ProbeResult> got = table->probe(key);
                ASSERT_TRUE(got) << slots << " " << key;
                EXPECT_EQ(got->depth, 7);
            }
            table->clear();
            EXPECT_FALSE(table->probe(first));
            EXPECT_FALSE(table->probe(last));
        }
    }
}

}  // namespace
}  // namespace tarvix
