#include "engine/search_manager.h"

namespace tarvix {

namespace {

constexpr uint64_t SLOTS_PER_MB = 65536;  // 16-byte slots
constexpr uint64_t DEFAULT_TABLE_MB = 16;

}  // namespace

std::unique_ptr<SearchManager> SearchManager::create(Position pos) {
    auto net = PerspectiveNet::load();
    if (!net.ok()) fatal("Failed to load NNUE network");
    auto table = Table::create(DEFAULT_TABLE_MB * SLOTS_PER_MB);
    if (!table) fatal("Failed to allocate the transposition table");

    auto manager = std::make_unique<SearchManager>();
    manager->position = std::move(pos);
    manager->table = std::move(table);
    manager->thread_count = 1;
    manager->network = std::move(net.value());
    return manager;
}

bool SearchManager::set_tt_size_mb(uint64_t mb) {
    if (mb == 0 || mb > ~uint64_t{0} / SLOTS_PER_MB) return false;
    // The new table is made before the old one is freed, so a request that
    // cannot be met leaves the engine with the table it had.
    auto fresh = Table::create(mb * SLOTS_PER_MB);
    if (!fresh) return false;
    table = std::move(fresh);
    return true;
}

History& SearchManager::history(std::size_t index) {
    if (histories.size() <= index) histories.resize(index + 1);
    // Value-initialised: all zero, which is the cleared state.
    if (!histories[index]) histories[index] = std::make_unique<History>();
    return *histories[index];
}

void SearchManager::clear_memory() {
    table->clear();
    for (auto& h : histories)
        if (h) h->clear();
}

}  // namespace tarvix
