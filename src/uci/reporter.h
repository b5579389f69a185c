// The search's reports in the protocol: "info" and "bestmove" lines on
// standard output, troubles on standard error and (for the GUI, which shows
// no standard error) as "info string" lines, and with "debug on" the
// developer's notes as "info string" lines.
#pragma once

#include <atomic>
#include <string_view>

#include "engine/search/report.h"

namespace tarvix {

class UciReporter final : public SearchReporter {
public:
    void iteration(const IterationReport& report) override;
    void current_move(int32_t depth, Move move, int number) override;
    void best_move(Move best, Move ponder) override;
    void trouble(std::string_view message) override;
    void note(std::string_view text) override;
    // "debug on" and "debug off", also while a search runs.
    void set_debug(bool on) { debug_.store(on, std::memory_order_relaxed); }

private:
    std::atomic<bool> debug_{false};
};

}  // namespace tarvix
