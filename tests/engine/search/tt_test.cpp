// The transposition table's clusters: the key check, which entry a store
// replaces, and what a store of a node that has an entry keeps of it; the
// packing of an entry and its mate distances. A table of one cluster puts
// every key in the same three entries.
#include "engine/search/tt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvix {
namespace {

// One step of a scenario: store an entry, or begin a new search.
struct Step {
    uint64_t key;  // 0: a new search begins
    uint8_t depth;
    Bound bound;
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
         {{0x100, 5, Bound::Exact, 7}},
         {{0x100, true, 5, 7}, {0x200, false, 0, 0}}},
        {"empty entries are filled before any is replaced",
         {{0x100, 1, Bound::Lower, 1}, {0x200, 1, Bound::Lower, 2}, {0x300, 1, Bound::Lower, 3}},
         {{0x100, true, 1, 1}, {0x200, true, 1, 2}, {0x300, true, 1, 3}}},
        {"a full cluster gives up its shallowest entry",
         {{0x100, 5, Bound::Lower, 1},
          {0x200, 3, Bound::Lower, 2},
          {0x300, 8, Bound::Lower, 3},
          {0x500, 1, Bound::Upper, 5}},
         {{0x200, false, 0, 0}, {0x100, true, 5, 1}, {0x300, true, 8, 3}, {0x500, true, 1, 5}}},
        {"an entry of an earlier search goes before a shallower one of this search",
         {{0x100, 10, Bound::Exact, 1},
          {0, 0, Bound::None, 0},
          {0x200, 3, Bound::Lower, 2},
          {0x300, 4, Bound::Lower, 3},
          {0x500, 2, Bound::Upper, 5}},
         {{0x100, false, 0, 0}, {0x200, true, 3, 2}, {0x500, true, 2, 5}}},
        {"a quiescence store keeps the node's deeper entry",
         {{0x100, 9, Bound::Lower, 1}, {0x100, 0, Bound::Upper, 2}},
         {{0x100, true, 9, 1}}},
        {"an exact store replaces the node's entry, however shallow",
         {{0x100, 9, Bound::Lower, 1}, {0x100, 2, Bound::Exact, 2}},
         {{0x100, true, 2, 2}}},
        {"a store of a later search replaces the node's deeper entry",
         {{0x100, 9, Bound::Lower, 1}, {0, 0, Bound::None, 0}, {0x100, 1, Bound::Upper, 2}},
         {{0x100, true, 1, 2}}},
        {"a store without a move keeps the node's old move",
         {{0x100, 3, Bound::Lower, 1}, {0x100, 5, Bound::Upper, 0}},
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
                table->store(s.key, 0, TableEntry{Move(s.move), 11, -3, s.depth, s.bound, false});
        }
        for (const Expect& e : c.after) {
            const std::optional<TableEntry> got = table->probe(e.key, 0);
            ASSERT_EQ(got.has_value(), e.found) << c.name << ": key " << e.key;
            if (!got) continue;
            EXPECT_EQ(got->depth, e.depth) << c.name << ": key " << e.key;
            EXPECT_EQ(got->move.raw, e.move) << c.name << ": key " << e.key;
            EXPECT_EQ(got->score, 11) << c.name;
            EXPECT_EQ(got->static_eval, -3) << c.name;
        }
    }
}

// Every field comes back as stored, extreme values included, every bound
// and the PV flag; mate scores and the tables' results are stored as
// distances from the node that writes them and read as distances from the
// node that reads them; another key of the same cluster is a miss.
TEST(TranspositionTable, EntriesRoundTrip) {
    const auto table = TranspositionTable::create(1024);
    const struct {
        uint64_t key;
        TableEntry entry;
    } cases[] = {
        {0x0123456789ABCDEF, {Move(uint16_t{0xFFFF}), -32000 + 7, SCORE_NONE, 0, Bound::Upper, false}},
        {0xFEDCBA9876543210, {Move(12, 28), 32000 - 9, 31871, 255, Bound::Lower, true}},
        {0x8000000000000001, {NO_MOVE, 0, -31871, 63, Bound::Exact, false}},
        {0x4000000000000002, {Move(8, 16), TB_WIN - 40, 12, 9, Bound::Lower, true}},
        {0x2000000000000003, {Move(52, 36), -300, 250, 1, Bound::Upper, true}},
    };
    for (const auto& c : cases) {
        for (const int ply : {0, 5}) {
            table->store(c.key, ply, c.entry);
            const std::optional<TableEntry> got = table->probe(c.key, ply);
            ASSERT_TRUE(got) << c.key;
            EXPECT_EQ(got->move, c.entry.move) << c.key;
            EXPECT_EQ(got->score, c.entry.score) << c.key;
            EXPECT_EQ(got->static_eval, c.entry.static_eval) << c.key;
            EXPECT_EQ(got->depth, c.entry.depth) << c.key;
            EXPECT_EQ(got->bound, c.entry.bound) << c.key;
            EXPECT_EQ(got->pv, c.entry.pv) << c.key;
            // Read three plies nearer the root, a decisive score is three
            // plies further away; any other score is what it was.
            const std::optional<TableEntry> nearer = table->probe(c.key, ply - 3 < 0 ? ply + 3 : ply - 3);
            ASSERT_TRUE(nearer);
            const int shift = ply - 3 < 0 ? -3 : 3;
            const int16_t s = c.entry.score;
            const int16_t expected = is_decisive(s) ? static_cast<int16_t>(s > 0 ? s + shift : s - shift) : s;
            EXPECT_EQ(nearer->score, expected) << c.key << " " << ply;
            // The same cluster, another key: a stranger.
            EXPECT_FALSE(table->probe(c.key ^ 0x5A5A, ply)) << c.key;
        }
    }
}

// hashfull counts this search's entries only; clear empties the table.
TEST(TranspositionTable, HashfullAndClear) {
    const auto table = TranspositionTable::create(4000);
    for (uint64_t k = 1; k <= 4000; ++k)
        table->store(k * 0x9E3779B97F4A7C15ULL, 0, TableEntry{NO_MOVE, 0, SCORE_NONE, 1, Bound::Lower});
    const int full = table->hashfull();
    EXPECT_GT(full, 300);
    table->new_search();
    EXPECT_EQ(table->hashfull(), 0);
    EXPECT_TRUE(table->probe(1 * 0x9E3779B97F4A7C15ULL, 0) || table->probe(2 * 0x9E3779B97F4A7C15ULL, 0));
    table->clear();
    for (uint64_t k = 1; k <= 4000; ++k) EXPECT_FALSE(table->probe(k * 0x9E3779B97F4A7C15ULL, 0));
}

// Tables of a huge page or more are mapped apart (aligned, the rest of the
// mapping given back), and a clear is split between threads in whole huge
// pages: at sizes of whole huge pages and in between, with one thread and
// with several, entries all over the table, its first and last clusters
// included, are written, read and cleared like any other.
TEST(TranspositionTable, LargeTablesAreWrittenAndClearedToTheirLastCluster) {
    constexpr uint64_t HUGE_PAGE_SLOTS =
        (uint64_t{2} << 20) / sizeof(TranspositionTable::Cluster) * TranspositionTable::CLUSTER_SIZE;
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
                table->store(key, 0, TableEntry{Move(12, 28), 5, SCORE_NONE, 7, Bound::Exact});
                const std::optional<TableEntry> got = table->probe(key, 0);
                ASSERT_TRUE(got) << size.slots << " " << key;
                EXPECT_EQ(got->depth, 7);
            }
            table->clear(size.threads);
            for (const uint64_t key : keys) ASSERT_FALSE(table->probe(key, 0)) << size.slots << " " << key;
            EXPECT_EQ(table->hashfull(), 0);
        }
    }
}

}  // namespace
}  // namespace tarvix
