/*
 * Zeroes the history and correction tables, and hands each worker index a set of its own, built on
 * first use and then kept.
 */
#include "engine/search/history.h"

#include <cstring>

namespace tarvix {

void History::clear() {
    std::memset(butterfly, 0, sizeof(butterfly));
    std::memset(continuation, 0, sizeof(continuation));
    std::memset(capture, 0, sizeof(capture));
    std::memset(pawn_correction, 0, sizeof(pawn_correction));
    std::memset(non_pawn_correction, 0, sizeof(non_pawn_correction));
    std::memset(continuation_correction, 0, sizeof(continuation_correction));
    std::memset(pawn_history, 0, sizeof(pawn_history));
    for (auto& row : counter)
        for (Move& m : row) m = NO_MOVE;
}

History& WorkerHistories::of(std::size_t index) {
    // Asking for index 3 first makes four slots, three of them null, which clear() skips. Growth
    // moves only the pointers, so references returned earlier stay valid.
    if (sets_.size() <= index) sets_.resize(index + 1);
    // Value-initialised: all zero, which is the cleared state.
    if (!sets_[index]) sets_[index] = std::make_unique<History>();
    return *sets_[index];
}

void WorkerHistories::clear() {
    for (auto& h : sets_)
        if (h) h->clear();
}

}  // namespace tarvix
