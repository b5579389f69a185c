#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "chess/position/fen.h"

// A table request the machine cannot meet must come back as a null pointer,
// not end the test run, also under AddressSanitizer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace tarvix {
namespace {

std::unique_ptr<EngineState> start_manager() {
    auto pos = Fen::parse(START_FEN);
    EXPECT_TRUE(pos.ok());
    return EngineState::create(std::move(pos.value()));
}

TEST(EngineStateTest, StartsWithAnEmpty16MiBTableAndOneThread) {
    auto m = start_manager();
    EXPECT_EQ(m->table->size(), 1'048'576u);
    EXPECT_EQ(m->table->hashfull(), 0);
    EXPECT_EQ(m->thread_count, 1u);
    ASSERT_TRUE(m->network);
}

TEST(EngineStateTest, ResizingReplacesTheTableWithAnEmptyOne) {
    auto m = start_manager();
    const TableEntry e{0xDEADBEEF, 4, 17, Exact, Move(12, 28)};
    m->table->set(e);
    ASSERT_TRUE(m->set_tt_size_mb(1));
    EXPECT_EQ(m->table->size(), 65'536u);
    EXPECT_FALSE(m->table->probe(e.hash));

    m->table->set(e);
    ASSERT_TRUE(m->set_tt_size_mb(16));
    EXPECT_EQ(m->table->size(), 1'048'576u);
    EXPECT_FALSE(m->table->probe(e.hash));
}

TEST(EngineStateTest, AnImpossibleSizeKeepsTheOldTable) {
    auto m = start_manager();
    ASSERT_TRUE(m->set_tt_size_mb(2));
    const TableEntry e{0x1234567, 2, -5, Lower, Move(1, 18)};
    m->table->set(e);
    const TranspositionTable* before = m->table.get();
    for (uint64_t mb : {uint64_t{0}, uint64_t{1} << 40, ~uint64_t{0}}) {
        EXPECT_FALSE(m->set_tt_size_mb(mb)) << mb;
        EXPECT_EQ(m->table.get(), before);
        EXPECT_TRUE(m->table->probe(e.hash));
    }
}

// The process's resident memory in KiB, from /proc/self/status.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kib = -1;
    while (status >> key) {
        if (key == "VmRSS:") status >> kib;
        status.ignore(1 << 20, '\n');
    }
    return kib;
}

// A table costs the pages its searches write, no more: making a large one
// and clearing it ("Clear Hash") commits none of its pages, however large
// it is, and writing a corner of it commits that corner (in pages of 4 KiB,
// or of 2 MiB where the system grants huge pages). A cleared table is empty.
TEST(EngineStateTest, ALargeTableCommitsOnlyThePagesWritten) {
    auto m = start_manager();
    const long before = resident_kib();
    ASSERT_GT(before, 0);
    ASSERT_TRUE(m->set_tt_size_mb(2048));
    EXPECT_LT(resident_kib() - before, 64 * 1024);
    // A thousand keys spread over the table's first 16 MiB.
    const auto key = [](uint64_t i) { return i * (~uint64_t{0} / 1000 / 128) + 12345; };
    for (uint64_t i = 0; i < 1000; ++i) m->table->set(TableEntry{key(i), 3, 10, Exact, Move(12, 28)});
    EXPECT_TRUE(m->table->probe(key(500)));
    EXPECT_LT(resident_kib() - before, 64 * 1024);
    m->table->clear();
    for (uint64_t i = 0; i < 1000; ++i) EXPECT_FALSE(m->table->probe(key(i))) << i;
    EXPECT_EQ(m->table->hashfull(), 0);
    m->table->clear();
    // 2 GiB written over would be 2,097,152 KiB.
    EXPECT_LT(resident_kib() - before, 64 * 1024);
}

}  // namespace
}  // namespace tarvix
