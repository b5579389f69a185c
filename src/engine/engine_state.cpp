#include "engine/engine_state.h"

#include <algorithm>
#include <thread>

#include "engine/search/run_search.h"

namespace tarvix {

std::unique_ptr<EngineState> EngineState::create(Position pos,
                                                 std::shared_ptr<const PerspectiveNet> network) {
    auto table = TranspositionTable::create(DEFAULT_TABLE_MB * TranspositionTable::ENTRIES_PER_MIB);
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
    if (mb == 0 || mb > ~uint64_t{0} / TranspositionTable::ENTRIES_PER_MIB) return false;
    // The new table's address space is had before the old table is freed,
    // so a request that cannot be met leaves the engine with the table it
    // had; its memory is committed only after the old table's is given back,
    // so the two are never held at once.
    auto fresh = TranspositionTable::reserve(mb * TranspositionTable::ENTRIES_PER_MIB);
    if (!fresh) return false;
    table.reset();
    fresh->clear(table_threads(*fresh));
    table = std::move(fresh);
    return true;
}

void EngineState::clear_table() { table->clear(table_threads(*table)); }

// A new table's memory is committed on these threads before "readyok". On
// a machine slow to hand out memory (a virtual machine whose host backs it
// only when it is first written) that takes up to 2 s per GiB on one
// thread, and it shares well among several: with the one thread of an
// analysis and a table of gigabytes the GUI would otherwise wait for
// seconds. Zeroing a committed table again runs at the speed of memory.
unsigned EngineState::table_threads(const TranspositionTable& t) const {
    const uint64_t per_quarter_gib = t.bytes() >> 28;
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min(std::max({thread_count, per_quarter_gib, uint64_t{1}}), cores));
}

SearchInputs EngineState::search_inputs() {
    return SearchInputs{position,     *table,           *network,    histories,
                        thread_count, move_overhead_ms, *tablebases, tablebase_settings};
}

void EngineState::clear_memory() {
    clear_table();
    histories.clear();
}

}  // namespace tarvix
