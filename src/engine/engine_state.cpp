#include "engine/engine_state.h"

namespace tarvix {

namespace {

constexpr uint64_t SLOTS_PER_MB = 65536;  // 16-byte slots

}  // namespace

std::unique_ptr<EngineState> EngineState::create(Position pos,
                                                 std::shared_ptr<const PerspectiveNet> network) {
    auto table = TranspositionTable::create(DEFAULT_TABLE_MB * SLOTS_PER_MB);
    if (!table) fatal("Failed to allocate the transposition table");

    auto state = std::make_unique<EngineState>();
    state->position = std::move(pos);
    state->table = std::move(table);
    state->network = std::move(network);
    state->tablebases = std::make_unique<Tablebases>();
    return state;
}

std::unique_ptr<EngineState> EngineState::create(Position pos) {
    auto net = PerspectiveNet::load();
    if (!net.ok()) fatal("Failed to load NNUE network");
    return create(std::move(pos), std::move(net.value()));
}

bool EngineState::set_tt_size_mb(uint64_t mb) {
    if (mb == 0 || mb > ~uint64_t{0} / SLOTS_PER_MB) return false;
    // The new table is made before the old one is freed, so a request that
    // cannot be met leaves the engine with the table it had.
    auto fresh = TranspositionTable::create(mb * SLOTS_PER_MB);
    if (!fresh) return false;
    table = std::move(fresh);
    return true;
}

History& EngineState::history(std::size_t index) {
    if (histories.size() <= index) histories.resize(index + 1);
    // Value-initialised: all zero, which is the cleared state.
    if (!histories[index]) histories[index] = std::make_unique<History>();
    return *histories[index];
}

void EngineState::clear_memory() {
    table->clear();
    for (auto& h : histories)
        if (h) h->clear();
}

}  // namespace tarvix
