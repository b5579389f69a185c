#include "engine/tt.h"

#include <sys/mman.h>

#include <limits>
#include <new>
#include <system_error>
#include <thread>

namespace tarvix {

namespace {

// A table of 64 MiB or more is given back to the system on a thread of its
// own (see release_pages).
constexpr std::size_t BACKGROUND_RELEASE_BYTES = std::size_t{64} << 20;

// Zeroed pages straight from the system. None is committed before it is
// first written, so a table, however large, costs nothing to make and only
// what its searches have touched; an all-zero slot never matches a position
// (its key would be 0).
void* map_zeroed(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Gives a table's pages back. Freeing gigabytes of written pages takes a
// while (some 0.13 s per GiB), so a large table goes back on a thread of its
// own and the command that dropped it ("Clear Hash", a new "Hash") is done at
// once; nothing else touches those pages any more.
void release_pages(void* p, std::size_t bytes) {
    if (bytes >= BACKGROUND_RELEASE_BYTES) {
        try {
            std::thread([p, bytes] { ::munmap(p, bytes); }).detach();
            return;
        } catch (const std::system_error&) {
            // No thread: give them back here.
        }
    }
    ::munmap(p, bytes);
}

}  // namespace

std::unique_ptr<Table> Table::create(uint64_t slots) {
    if (slots == 0) slots = 1;
    if (slots > std::numeric_limits<std::size_t>::max() / sizeof(Slot)) return nullptr;
    void* mem = map_zeroed(static_cast<std::size_t>(slots) * sizeof(Slot));
    if (!mem) return nullptr;
    std::unique_ptr<Table> t(new (std::nothrow) Table());
    if (!t) {
        ::munmap(mem, static_cast<std::size_t>(slots) * sizeof(Slot));
        return nullptr;
    }
    t->slots_ptr_ = static_cast<Slot*>(mem);
    t->slots_ = slots;
    return t;
}

Table::~Table() { release_pages(slots_ptr_, bytes()); }

void Table::clear() {
    // Fresh zeroed pages in place of the old ones: quick at any size, and the
    // pages no search has written are never committed, where writing zeros
    // over the table would commit every one of them.
    if (void* fresh = map_zeroed(bytes())) {
        release_pages(slots_ptr_, bytes());
        slots_ptr_ = static_cast<Slot*>(fresh);
        return;
    }
    // No address space for a second mapping: zero this one.
    for (uint64_t i = 0; i < slots_; ++i) {
        slots_ptr_[i].key_xor_data.store(0, std::memory_order_relaxed);
        slots_ptr_[i].data.store(0, std::memory_order_relaxed);
    }
}

void Table::set(const TableEntry& e) {
    // Word 1: move (bits 0-15), score (16-31), static evaluation (32-47),
    // depth (48-55), bound (56-57).
    const uint64_t data = uint64_t{e.best_move.raw} | uint64_t{static_cast<uint16_t>(e.score)} << 16 |
                          uint64_t{static_cast<uint16_t>(e.static_eval)} << 32 | uint64_t{e.depth} << 48 |
                          uint64_t{e.bound} << 56;
    Slot& s = slots_ptr_[index(e.hash)];
    s.key_xor_data.store(e.hash ^ data, std::memory_order_relaxed);
    s.data.store(data, std::memory_order_relaxed);
}

std::optional<ProbeResult> Table::probe(uint64_t hash) const {
    const Slot& s = slots_ptr_[index(hash)];
    const uint64_t key = s.key_xor_data.load(std::memory_order_relaxed);
    const uint64_t data = s.data.load(std::memory_order_relaxed);
    if ((key ^ data) != hash) return std::nullopt;
    return ProbeResult{Move(static_cast<uint16_t>(data & 0xFFFF)), static_cast<uint8_t>((data >> 56) & 0x3),
                       static_cast<int16_t>(static_cast<uint16_t>((data >> 16) & 0xFFFF)),
                       static_cast<uint8_t>((data >> 48) & 0xFF),
                       static_cast<int16_t>(static_cast<uint16_t>((data >> 32) & 0xFFFF))};
}

int Table::hashfull() const {
    int count = 0;
    const uint64_t n = slots_ < 1000 ? slots_ : 1000;
    for (uint64_t i = 0; i < n; ++i) {
        const Slot& s = slots_ptr_[i];
        if (s.key_xor_data.load(std::memory_order_relaxed) != s.data.load(std::memory_order_relaxed)) ++count;
    }
    return count;
}

}  // namespace tarvix
