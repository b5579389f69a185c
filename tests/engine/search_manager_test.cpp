/*
 * Checks how the manager's transposition table starts, is replaced on a resize and survives a
 * refused one. An entry stored before each resize shows, by a probe of its hash, whether the old
 * contents are still there.
 */
#include "engine/search_manager.h"

#include <gtest/gtest.h>

#include "chess/position/fen.h"

// A table request the machine cannot meet must come back as a null pointer,
// not end the test run, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace tarvix {
namespace {

std::unique_ptr<SearchManager> start_manager() {
    auto pos = Fen::parse(START_FEN);
    EXPECT_TRUE(pos.ok());
    return SearchManager::create(std::move(pos.value()));
}

TEST(SearchManagerTest, StartsWithAnEmpty16MiBTableAndOneThread) {
    auto m = start_manager();
    // 16 MiB over 1,048,576 slots makes 16 bytes a slot.
    EXPECT_EQ(m->table->size(), 1'048'576u);
    EXPECT_EQ(m->table->hashfull(), 0);
    EXPECT_EQ(m->thread_count, 1u);
    ASSERT_TRUE(m->network);
}

TEST(SearchManagerTest, ResizingReplacesTheTableWithAnEmptyOne) {
    auto m = start_manager();
    const TableEntry e{0xDEADBEEF, 4, 17, Exact, Move(12, 28)};
    m->table->set(e);
    ASSERT_TRUE(m->set_tt_size_mb(1));
    EXPECT_EQ(m->table->size(), 65'536u);
    EXPECT_FALSE(m->table->probe(e.hash));

    // Stored again because the shrink dropped it; without this the probe after growing would miss
    // whatever the resize did.
    m->table->set(e);
    ASSERT_TRUE(m->set_tt_size_mb(16));
    EXPECT_EQ(m->table->size(), 1'048'576u);
    EXPECT_FALSE(m->table->probe(e.hash));
}

TEST(SearchManagerTest, AnImpossibleSizeKeepsTheOldTable) {
    auto m = start_manager();
    ASSERT_TRUE(m->set_tt_size_mb(2));
    const TableEntry e{0x1234567, 2, -5, Lower, Move(1, 18)};
    m->table->set(e);
    const Table* before = m->table.get();
    // Zero, 2^60 bytes, and a count that overflows 64 bits when turned into bytes.
    for (uint64_t mb : {uint64_t{0}, uint64_t{1} << 40, ~uint64_t{0}}) {
        EXPECT_FALSE(m->set_tt_size_mb(mb)) << mb;
        EXPECT_EQ(m->table.get(), before);
        EXPECT_TRUE(m->table->probe(e.hash));
    }
}

}  // namespace
}  // namespace tarvix
