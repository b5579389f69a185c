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
// mapping given back), and a clear is split between threads in whole huge
// pages: at sizes of whole huge pages and in between, with one thread and
// with several, entries all over the table, its first and last clusters
// included, are written, read and cleared like any other.
TEST(TranspositionTable, LargeTablesAreWrittenAndClearedToTheirLastCluster) {
    constexpr uint64_t HUGE_PAGE_SLOTS = (uint64_t{2} << 20) / sizeof(TranspositionTable::Slot);
    struct Size {
        uint64_t slots;
        unsigned threads;
    };
    const Size sizes[] = {{HUGE_PAGE_SLOTS, 1},
                          {HUGE_PAGE_SLOTS + TranspositionTable::CLUSTER_SIZE, 2},
                          {5 * HUGE_PAGE_SLOTS / 2, 1},
                          {50 * HUGE_PAGE_SLOTS + TranspositionTable::CLUSTER_SIZE, 4},
                          {64 * HUGE_PAGE_SLOTS, 3}};
    for (const Size& size : sizes) {
        const auto table = TranspositionTable::create(size.slots, size.threads);
        ASSERT_TRUE(table) << size.slots;
        ASSERT_EQ(table->size(), size.slots);
        // The lowest keys fall in the first cluster, the highest in the last,
        // and the others spread evenly in between.
        ASSERT_EQ(table->index(1), 0u);
        ASSERT_EQ(table->index(~uint64_t{0}), size.slots / TranspositionTable::CLUSTER_SIZE - 1);
        std::vector<uint64_t> keys = {1, ~uint64_t{0}};
        for (uint64_t i = 1; i < 1000; ++i) keys.push_back(i * (~uint64_t{0} / 1000));
        for (int round = 0; round < 2; ++round) {
            for (const uint64_t key : keys) {
                table->set(TableEntry{key, 7, 5, Exact, Move(12, 28)});
                const std::optional<ProbeResult> got = table->probe(key);
                ASSERT_TRUE(got) << size.slots << " " << key;
                EXPECT_EQ(got->depth, 7);
            }
            table->clear(size.threads);
            for (const uint64_t key : keys) ASSERT_FALSE(table->probe(key)) << size.slots << " " << key;
            EXPECT_EQ(table->hashfull(), 0);
        }
    }
}

}  // namespace
}  // namespace tarvix
