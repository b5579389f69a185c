// The transposition table: one 16-byte slot per index, no buckets, no ageing;
// every store overwrites its slot.
//
// Worker threads probe and store the same slots at the same time without any
// lock. Each of a slot's two words is written and read as one relaxed 64-bit
// atomic access, with no ordering between the two. Word 0 holds the key XOR-ed
// with word 1, so a slot whose words come from two different stores (a torn
// slot) fails the key test and reads as a miss; a reader sees either a
// consistent entry or nothing.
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

class Table {
public:
    // A zeroed table of `slots` slots (at least one), whose pages are
    // committed only as searches write them. Returns nullptr when the memory
    // cannot be had.
    static std::unique_ptr<Table> create(uint64_t slots);

    void set(const TableEntry& e);
    std::optional<ProbeResult> probe(uint64_t hash) const;
    // Fill in permille, from the first 1000 slots.
    int hashfull() const;
    uint64_t size() const { return slots_; }
    // Empties every slot, at once at any size, giving back the pages
    // searches have written; only while no search runs.
    void clear();
    // Starts loading the slot of `hash` into the cache; the search calls it as
    // soon as a move is made, so the probe of the next node rarely waits.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_ptr_[index(hash)]); }
    uint64_t index(uint64_t hash) const {
        return static_cast<uint64_t>((static_cast<unsigned __int128>(hash) * slots_) >> 64);
    }

    struct Slot {
        std::atomic<uint64_t> key_xor_data;
        std::atomic<uint64_t> data;
    };

    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table();

private:
    Table() = default;
    std::size_t bytes() const { return static_cast<std::size_t>(slots_) * sizeof(Slot); }
    Slot* slots_ptr_ = nullptr;
    uint64_t slots_ = 0;
};

}  // namespace tarvix
