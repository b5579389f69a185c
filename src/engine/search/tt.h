// The transposition table: clusters of three 10-byte entries in 32 bytes,
// two clusters to a cache line, so a probe reads one line. An entry is a
// 16-bit key and a 64-bit word of data (move, score, static evaluation,
// depth, bound, a PV flag and the search's generation). A store goes to the
// entry of its own key when there is one, and otherwise replaces the least
// worth keeping of the three: the shallowest, counting eight plies less for
// every search since it was written (each search of a game is a new
// generation). An entry of the same key is kept over a much shallower
// store, so the quiescence search's depth-0 entries never push out deeper
// results of the same node.
//
// Worker threads probe and store the same entries at the same time without
// any lock. An entry's key and data are each written and read as one relaxed
// atomic access, with no ordering between the two. The key word holds the
// key's 16 bits XOR-ed with a 16-bit fold of the data, so an entry whose two
// words come from two different stores (a torn entry) fails the key test
// (but for one chance in 65,536) and reads as a miss. Sixteen bits of key
// also let a position of another key through now and then: whatever a probe
// returns is a hint, and the search plays a table move only once the move
// generator holds it for the position (the move picker checks).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "chess/move.h"
#include "chess/score.h"

namespace tarvix {

// One node's entry, as the search stores and reads it. Its score counts
// mate distances and the endgame tables' results from the node itself;
// the table keeps them from the node that wrote them and converts both ways.
struct TableEntry {
    Move move;                         // the best move found; NO_MOVE when none
    int32_t score = 0;                 // the node's score, bounded by `bound`
    int32_t static_eval = SCORE_NONE;  // the node's raw evaluation; SCORE_NONE in check
    uint8_t depth = 0;
    Bound bound = Bound::None;
    bool pv = false;  // the node was, or had been, on a principal variation
};

class TranspositionTable {
public:
    static constexpr uint64_t CLUSTER_SIZE = 3;

    // A table of `entries` entries (rounded down to whole clusters, at least
    // one) whose address space is reserved but whose memory is not taken yet:
    // its first clear() takes it. Returns nullptr when the address space
    // cannot be had.
    static std::unique_ptr<TranspositionTable> reserve(uint64_t entries);
    // A reserved table, cleared on `threads` threads: ready to search, every
    // page of it committed. Returns nullptr when the memory cannot be had.
    static std::unique_ptr<TranspositionTable> create(uint64_t entries, unsigned threads = 1);

    // The entry of `hash`, written or read by a node `ply` plies from the
    // root (the mate distances its score counts from there).
    void store(uint64_t hash, int ply, const TableEntry& e);
    std::optional<TableEntry> probe(uint64_t hash, int ply) const;
    // A new search begins: the entries written from now on are of a new
    // generation, and the older ones the first to be replaced.
    void new_search() { generation_ = (generation_ + 1) & GENERATION_MASK; }
    // Fill in permille: the entries of this search's generation among the
    // first thousand.
    int hashfull() const;
    // Entries, three per cluster, and the memory they take.
    uint64_t size() const { return clusters_ * CLUSTER_SIZE; }
    std::size_t bytes() const { return static_cast<std::size_t>(clusters_) * sizeof(Cluster); }
    // Empties every entry by writing zeros over the whole table, split
    // between up to `threads` threads; only while no search runs. The first
    // clear of a reserved table commits its memory: every page is taken here,
    // once, and none while a search runs (see tt.cpp).
    void clear(unsigned threads = 1);
    // Starts loading the cluster of `hash` into the cache; the search calls it
    // just before it makes a move, so that the probe of the next node finds
    // the line on its way. Always inlined: a call of a function that only
    // prefetches looks to the compiler like a call without effect, and GCC
    // removes it from callers too large to inline it into early.
    [[gnu::always_inline]] void prefetch(uint64_t hash) const {
        __builtin_prefetch(&clusters_ptr_[index(hash)]);
    }
    // The cluster of a hash, from its high bits; the key is its low 16.
    uint64_t index(uint64_t hash) const {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * clusters_) >> 64);
    }

    struct alignas(32) Cluster {
        std::atomic<uint16_t> keys[CLUSTER_SIZE];
        uint16_t unused;
        std::atomic<uint64_t> data[CLUSTER_SIZE];
    };
    static_assert(sizeof(Cluster) == 32);
    // The entries a MiB of table holds.
    static constexpr uint64_t ENTRIES_PER_MIB = (uint64_t{1} << 20) / sizeof(Cluster) * CLUSTER_SIZE;

    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    ~TranspositionTable();

private:
    static constexpr uint8_t GENERATION_MASK = 31;

    TranspositionTable() = default;
    Cluster* clusters_ptr_ = nullptr;  // page-aligned, so every cluster sits in one cache line
    uint64_t clusters_ = 0;
    uint8_t generation_ = 0;
};

}  // namespace tarvix
