#include "engine/tt.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarvix {

std::unique_ptr<Table> Table::create(uint64_t slots) {
    if (slots == 0) slots = 1;
    if (slots > (~uint64_t{0}) / sizeof(Slot)) return nullptr;
    // calloc hands out zeroed pages lazily, so even a large table is cheap to
    // make; an all-zero slot never matches a position (its key would be 0).
    void* mem = std::calloc(static_cast<std::size_t>(slots), sizeof(Slot));
    if (!mem) return nullptr;
    std::unique_ptr<Table> t(new (std::nothrow) Table());
    if (!t) {
        std::free(mem);
        return nullptr;
    }
    t->slots_ptr_ = static_cast<Slot*>(mem);
    t->slots_ = slots;
    return t;
}

Table::~Table() { std::free(slots_ptr_); }

void Table::clear() {
    for (uint64_t i = 0; i < slots_; ++i) {
        slots_ptr_[i].key_xor_data.store(0, std::memory_order_relaxed);
        slots_ptr_[i].data.store(0, std::memory_order_relaxed);
    }
}

void Table::set(const TableEntry& e) {
    const uint64_t data = uint64_t{e.best_move.raw} | uint64_t{e.bound} << 24 |
                          uint64_t{static_cast<uint16_t>(e.score)} << 32 | uint64_t{e.depth} << 48;
    Slot& s = slots_ptr_[index(e.hash)];
    s.key_xor_data.store(e.hash ^ data, std::memory_order_relaxed);
    s.data.store(data, std::memory_order_relaxed);
}

std::optional<ProbeResult> Table::probe(uint64_t hash) const {
    const Slot& s = slots_ptr_[index(hash)];
    const uint64_t key = s.key_xor_data.load(std::memory_order_relaxed);
    const uint64_t data = s.data.load(std::memory_order_relaxed);
    if ((key ^ data) != hash) return std::nullopt;
    return ProbeResult{Move(static_cast<uint16_t>(data & 0xFFFF)), static_cast<uint8_t>((data >> 24) & 0xFF),
                       static_cast<int16_t>(static_cast<uint16_t>((data >> 32) & 0xFFFF)),
                       static_cast<uint8_t>((data >> 48) & 0xFF)};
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
