// The transposition table: clusters of four 16-byte entries, one 64-byte
// cache line each, so a probe reads one line. A store goes to the entry of its
// own key when there is one, and otherwise replaces the least worth keeping
// of the four: the shallowest, counting eight plies less for every search
// since it was written (each search of a game is a new generation). An entry
// of the same key is kept over a much shallower store, so the quiescence
// search's depth-0 entries never push out deeper results of the same node.
//
// Worker threads probe and store the same entries at the same time without
// any lock. Each of an entry's two words is written and read as one relaxed
// 64-bit atomic access, with no ordering between the two. Word 0 holds the
// key XOR-ed with word 1, so an entry whose words come from two different
// stores (a torn entry) fails the key test and reads as a miss; a reader sees
// either a consistent entry or nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "chess/move.h"
#include "chess/score.h"

namespace tarvix {

enum Bound : uint8_t { NoBound = 0, Exact = 1, Lower = 2, Upper = 3 };

struct TableEntry {
    uint64_t hash;
    uint8_t depth;
    int16_t score;
    uint8_t bound;
    Move best_move;
    int16_t static_eval = SCORE_NONE;  // the node's own evaluation; SCORE_NONE in check
};

struct ProbeResult {
    Move best_move;
    uint8_t bound;
    int16_t score;
    uint8_t depth;
    int16_t static_eval;
};

class TranspositionTable {
public:
    static constexpr uint64_t CLUSTER_SIZE = 4;

    // A table of `slots` entries (rounded down to whole clusters, at least
    // one) whose address space is reserved but whose memory is not taken yet:
    // its first clear() takes it. Returns nullptr when the address space
    // cannot be had.
    static std::unique_ptr<TranspositionTable> reserve(uint64_t slots);
    // A reserved table, cleared on `threads` threads: ready to search, every
    // page of it committed. Returns nullptr when the memory cannot be had.
    static std::unique_ptr<TranspositionTable> create(uint64_t slots, unsigned threads = 1);

    void set(const TableEntry& e);
    std::optional<ProbeResult> probe(uint64_t hash) const;
    // A new search begins: the entries written from now on are of a new
    // generation, and the older ones the first to be replaced.
    void new_search() { generation_ = (generation_ + 1) & GENERATION_MASK; }
    // Fill in permille: the entries of this search's generation among the
    // first thousand.
    int hashfull() const;
    // Entries, four per cluster.
    uint64_t size() const { return clusters_ * CLUSTER_SIZE; }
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
    uint64_t index(uint64_t hash) const {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * clusters_) >> 64);
    }

    struct Slot {
        std::atomic<uint64_t> key_xor_data;
        std::atomic<uint64_t> data;
    };
    struct alignas(64) Cluster {
        Slot slots[CLUSTER_SIZE];
    };

    TranspositionTable(const TranspositionTable&) = delete;
    TranspositionTable& operator=(const TranspositionTable&) = delete;
    ~TranspositionTable();

private:
    static constexpr uint8_t GENERATION_MASK = 63;

    TranspositionTable() = default;
    std::size_t bytes() const { return static_cast<std::size_t>(clusters_) * sizeof(Cluster); }
    Cluster* clusters_ptr_ = nullptr;  // page-aligned, so every cluster sits in one cache line
    uint64_t clusters_ = 0;
    uint8_t generation_ = 0;
};

}  // namespace tarvix
