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
    EXPECT_EQ(m->table->size(), 1'572'864u);
    EXPECT_EQ(m->table->hashfull(), 0);
    EXPECT_EQ(m->thread_count, 1u);
    ASSERT_TRUE(m->network);
}

TEST(EngineStateTest, ResizingReplacesTheTableWithAnEmptyOne) {
    auto m = start_manager();
    constexpr uint64_t key = 0xDEADBEEF;
    const TableEntry e{Move(12, 28), 17, SCORE_NONE, 4, Bound::Exact};
    m->table->store(key, 0, e);
    ASSERT_TRUE(m->set_tt_size_mb(1));
    EXPECT_EQ(m->table->size(), 98'304u);
    EXPECT_FALSE(m->table->probe(key, 0));

    m->table->store(key, 0, e);
    ASSERT_TRUE(m->set_tt_size_mb(16));
    EXPECT_EQ(m->table->size(), 1'572'864u);
    EXPECT_FALSE(m->table->probe(key, 0));
}

TEST(EngineStateTest, AnImpossibleSizeKeepsTheOldTable) {
    auto m = start_manager();
    ASSERT_TRUE(m->set_tt_size_mb(2));
    constexpr uint64_t key = 0x1234567;
    m->table->store(key, 0, TableEntry{Move(1, 18), -5, SCORE_NONE, 2, Bound::Lower});
    const TranspositionTable* before = m->table.get();
    for (uint64_t mb : {uint64_t{0}, uint64_t{1} << 40, ~uint64_t{0}}) {
        EXPECT_FALSE(m->set_tt_size_mb(mb)) << mb;
        EXPECT_EQ(m->table.get(), before);
        EXPECT_TRUE(m->table->probe(key, 0));
    }
}

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
long status_kib(const std::string& wanted) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long kib = -1;
    while (status >> key) {
        if (key == wanted) status >> kib;
        status.ignore(1 << 20, '\n');
    }
    return kib;
}

// A table takes its memory when it is made, not under the first searches,
// whose first writes to each page would otherwise cost them most of their
// time; "Clear Hash" keeps that memory and empties the table; a new size gives
// the old table back before it takes the new one, so the peak is one table.
// Several zeroing threads share the work.
TEST(EngineStateTest, ATableIsCommittedWhenMadeAndKeptWhenCleared) {
    constexpr long MIB = 1024;  // in KiB
    auto m = start_manager();
    m->thread_count = 3;
    const long before = status_kib("VmRSS:");
    ASSERT_GT(before, 0);
    ASSERT_TRUE(m->set_tt_size_mb(256));
    // The new 256 MiB in, the first 16 MiB out.
    const long made = status_kib("VmRSS:");
    EXPECT_GT(made - before, 224 * MIB);

    const auto key = [](uint64_t i) { return i * (~uint64_t{0} / 1000) + 12345; };
    for (uint64_t i = 0; i < 1000; ++i)
        m->table->store(key(i), 0, TableEntry{Move(12, 28), 10, SCORE_NONE, 3, Bound::Exact});
    EXPECT_TRUE(m->table->probe(key(500), 0));
    m->clear_table();
    for (uint64_t i = 0; i < 1000; ++i) EXPECT_FALSE(m->table->probe(key(i), 0)) << i;
    EXPECT_EQ(m->table->hashfull(), 0);
    EXPECT_GT(status_kib("VmRSS:"), made - 16 * MIB);

    // Writing 5 to clear_refs starts the peak (VmHWM) afresh from now.
    if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush))
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const long resized_from = status_kib("VmRSS:");
    ASSERT_TRUE(m->set_tt_size_mb(512));
    EXPECT_GT(status_kib("VmRSS:") - resized_from, 224 * MIB);
    // Both tables at once would be 768 MiB over what the 256 MiB left.
    EXPECT_LT(status_kib("VmHWM:") - resized_from, (256 + 32) * MIB);
}

}  // namespace
}  // namespace tarvix
