#include "engine/search/tt.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include "engine/search/params.h"

namespace tarvix {

namespace {

// The size of a huge page on x86-64 and most other systems.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// No zeroing thread is given less than this: below it, starting the thread
// costs more than it saves.
constexpr std::size_t MIN_BYTES_PER_ZEROING_THREAD = std::size_t{32} << 20;

// Page-aligned address space straight from the system, none of it committed
// yet.
//
// A table of a huge page or more starts on a huge-page boundary and asks for
// huge pages: every probe lands on a random cluster, and with ordinary 4 KiB
// pages nearly every one also misses the processor's table of page
// addresses, a walk through memory that costs as much as the probe itself.
// A table whose pages were refused (the system has none to give, or no such
// pages at all) works the same, only slower.
void* map_pages(std::size_t bytes) {
    const bool huge = bytes >= HUGE_PAGE_BYTES;
    const std::size_t mapped = huge ? bytes + HUGE_PAGE_BYTES : bytes;
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!huge) return p;
    // Keep the huge-page-aligned `bytes` of the mapping and give back the
    // rest before and after them, so that the table is one mapping of
    // exactly its own size, unmapped like any other.
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(std::uintptr_t{HUGE_PAGE_BYTES} - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    const std::size_t tail = start + mapped - (aligned + bytes);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // advice: refused, ignored
#endif
    return reinterpret_cast<void*>(aligned);
}

// An entry's data word: move (bits 0-15), score (16-31), static evaluation
// (32-47), depth (48-55), bound (56-57), PV flag (58), generation (59-63).
// A stored entry always has a bound, so its word is never zero: zero is an
// empty entry.
uint64_t pack(const TableEntry& e, int16_t score, uint8_t generation) {
    return uint64_t{e.move.raw} | uint64_t{static_cast<uint16_t>(score)} << 16 |
           uint64_t{static_cast<uint16_t>(e.static_eval)} << 32 | uint64_t{e.depth} << 48 |
           uint64_t{static_cast<uint8_t>(e.bound) & 3u} << 56 | uint64_t{e.pv} << 58 |
           uint64_t{generation} << 59;
}
uint8_t depth_of(uint64_t data) { return static_cast<uint8_t>((data >> 48) & 0xFF); }
Bound bound_of(uint64_t data) { return static_cast<Bound>((data >> 56) & 0x3); }
uint8_t generation_of(uint64_t data) { return static_cast<uint8_t>(data >> 59); }
Move move_of(uint64_t data) { return Move(static_cast<uint16_t>(data & 0xFFFF)); }
int16_t field16(uint64_t data, int shift) {
    return static_cast<int16_t>(static_cast<uint16_t>(data >> shift));
}

// The key word of an entry: the hash's low 16 bits (its high bits chose the
// cluster) XOR-ed with the data folded to 16 bits.
uint16_t key_word(uint64_t hash, uint64_t data) {
    return static_cast<uint16_t>(hash ^ data ^ (data >> 16) ^ (data >> 32) ^ (data >> 48));
}

// Generations between an entry's and the table's, modulo the counter's range.
int age_of(uint64_t data, uint8_t generation) { return (generation - generation_of(data)) & 31; }

// Mate scores and the endgame tables' results count their distance from
// the root: they are stored relative to the node that found them, and read
// back relative to the node that reads them. The search's scores are 32-bit;
// every one fits the 16 bits an entry keeps, where it is narrowed.
int16_t score_to_table(int32_t s, int ply) {
    if (s > TB_WIN_BOUND) return static_cast<int16_t>(s + ply);
    if (s < -TB_WIN_BOUND) return static_cast<int16_t>(s - ply);
    return static_cast<int16_t>(s);
}
int32_t score_from_table(int16_t s, int ply) {
    if (s > TB_WIN_BOUND) return s - ply;
    if (s < -TB_WIN_BOUND) return s + ply;
    return s;
}

}  // namespace

std::unique_ptr<TranspositionTable> TranspositionTable::reserve(uint64_t entries) {
    uint64_t clusters = entries / CLUSTER_SIZE;
    if (clusters == 0) clusters = 1;
    if (clusters > std::numeric_limits<std::size_t>::max() / sizeof(Cluster)) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(clusters) * sizeof(Cluster);
    void* mem = map_pages(bytes);
    if (!mem) return nullptr;
    std::unique_ptr<TranspositionTable> t(new (std::nothrow) TranspositionTable());
    if (!t) {
        ::munmap(mem, bytes);
        return nullptr;
    }
    t->clusters_ptr_ = static_cast<Cluster*>(mem);
    t->clusters_ = clusters;
    return t;
}

std::unique_ptr<TranspositionTable> TranspositionTable::create(uint64_t entries, unsigned threads) {
    auto t = reserve(entries);
    if (t) t->clear(threads);
    return t;
}

// Given back at once, before a new table is committed, so that a new size
// never holds the old table and the new one together.
TranspositionTable::~TranspositionTable() { ::munmap(clusters_ptr_, bytes()); }

// Zeros over the whole table (an entry whose data is zero is empty), where giving the pages back for fresh
// zeroed ones would be quicker still. A page the system hands out is committed only at its first write, and
// that first write is slow: with huge pages a fault that finds, zeroes and maps 2 MiB (after a read, one that
// first breaks the shared zero page), and on a virtual machine it may also wait for the host to back the
// memory. A search that met thousands of them in its first seconds reached a
// tenth of its usual depth. Here every page is faulted in, or zeroed again,
// while no search runs, on several threads; zeroing committed pages again
// runs at the speed of memory.
//
// The zeroing threads are joined before this returns, and no search runs
// meanwhile, so the plain writes of memset race with nothing: the next
// search's threads start after them.
void TranspositionTable::clear(unsigned threads) {
    generation_ = 0;
    const std::size_t total = bytes();
    // Each thread zeroes whole huge pages of its own, so no page is faulted
    // by two threads at once.
    const std::size_t parts =
        std::max<std::size_t>(1, std::min<std::size_t>(threads, total / MIN_BYTES_PER_ZEROING_THREAD));
    const std::size_t share = (total / parts + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    auto* base = reinterpret_cast<unsigned char*>(clusters_ptr_);
    const auto zero = [base, total, share](std::size_t part) {
        const std::size_t begin = part * share;
        if (begin < total) std::memset(base + begin, 0, std::min(share, total - begin));
    };
    std::vector<std::thread> helpers;
    std::size_t started = 1;  // part 0 is the calling thread's
    try {
        helpers.reserve(parts - 1);
        for (; started < parts; ++started) helpers.emplace_back(zero, started);
    } catch (const std::exception&) {
        // No more threads: the calling thread zeroes the parts left over.
    }
    zero(0);
    for (std::size_t part = started; part < parts; ++part) zero(part);
    for (std::thread& t : helpers) t.join();
}

void TranspositionTable::store(uint64_t hash, int ply, const TableEntry& e) {
    Cluster& c = clusters_ptr_[index(hash)];
    const int16_t score = score_to_table(e.score, ply);
    int target = -1;
    int target_worth = 0;
    for (int i = 0; i < static_cast<int>(CLUSTER_SIZE); ++i) {
        const uint64_t data = c.data[i].load(std::memory_order_relaxed);
        const uint16_t key = c.keys[i].load(std::memory_order_relaxed);
        if (data != 0 && key == key_word(hash, data)) {
            // The node's own entry. A much shallower result of this search
            // does not replace it unless it is exact; a new one keeps the
            // old best move when it has none of its own.
            if (e.bound != Bound::Exact && e.depth + SEARCH_PARAMS.tt_keep_margin <= depth_of(data) &&
                generation_of(data) == generation_)
                return;
            TableEntry merged = e;
            if (merged.move.is_none()) merged.move = move_of(data);
            const uint64_t packed = pack(merged, score, generation_);
            // The same result again (the quiescence search meets the same
            // positions over and over): the line is left as it is, clean in
            // the caches of the other threads that read it.
            if (packed == data) return;
            c.keys[i].store(key_word(hash, packed), std::memory_order_relaxed);
            c.data[i].store(packed, std::memory_order_relaxed);
            return;
        }
        // Empty entries first (below any worth an entry can have), then the
        // shallowest, plies counted off for every generation of age.
        const int worth =
            data == 0 ? -1000 : depth_of(data) - SEARCH_PARAMS.tt_age_weight * age_of(data, generation_);
        if (target < 0 || worth < target_worth) {
            target = i;
            target_worth = worth;
        }
    }
    const uint64_t packed = pack(e, score, generation_);
    c.keys[target].store(key_word(hash, packed), std::memory_order_relaxed);
    c.data[target].store(packed, std::memory_order_relaxed);
}

std::optional<TableEntry> TranspositionTable::probe(uint64_t hash, int ply) const {
    const Cluster& c = clusters_ptr_[index(hash)];
    for (std::size_t i = 0; i < CLUSTER_SIZE; ++i) {
        const uint16_t key = c.keys[i].load(std::memory_order_relaxed);
        const uint64_t data = c.data[i].load(std::memory_order_relaxed);
        if (data == 0 || key != key_word(hash, data)) continue;
        return TableEntry{move_of(data),     score_from_table(field16(data, 16), ply),
                          field16(data, 32), depth_of(data),
                          bound_of(data),    ((data >> 58) & 1) != 0};
    }
    return std::nullopt;
}

int TranspositionTable::hashfull() const {
    int count = 0;
    uint64_t seen = 0;
    for (uint64_t i = 0; i < clusters_ && seen < 1000; ++i) {
        for (std::size_t j = 0; j < CLUSTER_SIZE && seen < 1000; ++j, ++seen) {
            const uint64_t data = clusters_ptr_[i].data[j].load(std::memory_order_relaxed);
            if (data != 0 && generation_of(data) == generation_) ++count;
        }
    }
    return static_cast<int>(count * 1000 / (seen ? seen : 1));
}

}  // namespace tarvix
