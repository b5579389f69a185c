// What the command loop, the thread that runs a search and its workers share
// while the search runs: the stop flag, the ponder state and the moment from
// which the clock limits count, each worker's counters of nodes and of table
// probes, and the waits of the running thread (for its workers, for its
// deadline, for "stop" or "ponderhit"). One object lasts from search to search; `reset` readies it
// for the next one while no search runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/search/time_manager.h"

namespace tarvix {

using Clock = std::chrono::steady_clock;

// A worker's node count. Only its worker writes it, with a relaxed load and
// store (a plain increment, no locked instruction); the worker that prints
// reads everybody's to report the total. Each counter has a cache line of its
// own, so that the writes of one worker never slow down another.
class alignas(64) NodeCounter {
public:
    void increment() { value_.store(value_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    uint64_t get() const { return value_.load(std::memory_order_relaxed); }
    void reset() { value_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> value_{0};
};

class SearchControl {
public:
    // Armed for one worker, the clock counting from now.
    SearchControl();
    SearchControl(const SearchControl&) = delete;
    SearchControl& operator=(const SearchControl&) = delete;

    // Readies the controls when a "go" starts a search: the flag down, the
    // clock counting from now, or with `pondering` from the "ponderhit"
    // still to come. Called before the search thread starts, so that a
    // "stop" read right after the "go" always reaches this search.
    void arm(bool pondering = false);
    // The search itself begins: `workers` counters at zero, none finished.
    void begin(std::size_t workers);

    // The flag every worker tests at every node. A search raises it itself
    // at its hard time limit or on finding the mate it was asked for; that
    // ends the workers but is no "stop" for a search that waits for one.
    std::atomic<bool>& stop_flag() { return stop_; }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // Raises the flag and wakes the running thread from any of its waits.
    void request_stop();
    // "quit" or the end of input: the search is to answer with a searched
    // move, so the flag goes up once a worker has finished an iteration (at
    // once if one has), and a search waiting for "stop" is released.
    void request_stop_once_searched();
    // A worker has finished an iteration: the search has a searched move.
    void mark_searched();

    // The ponder move was played: the clock limits apply from now on.
    // Nothing happens unless the search is pondering.
    void ponderhit();
    bool pondering() const { return pondering_.load(std::memory_order_acquire); }
    // The time since the clock started counting (the "go", or the "ponderhit").
    Duration elapsed() const;

    NodeCounter& counter(std::size_t worker) { return counters_[worker]; }
    const NodeCounter& counter(std::size_t worker) const { return counters_[worker]; }
    // All workers' nodes, one relaxed read each.
    uint64_t total_nodes() const;
    // A worker's endgame-table probes that found a result, counted like its
    // nodes (the root's probes by worker 0's), and all workers' together.
    NodeCounter& tb_hits(std::size_t worker) { return tb_hits_[worker]; }
    uint64_t total_tb_hits() const;

    // A worker's last act.
    void worker_finished();
    // Waits until `count` workers have finished. Once the clock applies and
    // `hard_limit` has passed since it started, raises the stop flag: the
    // search then ends on time however many threads share however few cores.
    void wait_for_workers(std::size_t count, const std::optional<Duration>& hard_limit);
    // Waits for "stop" (or "quit"), or with `until_stop` false only until
    // pondering ends.
    void wait_for_release(bool until_stop);

private:
    Clock::time_point origin() const;

    std::atomic<bool> stop_{false};
    std::atomic<bool> pondering_{false};
    std::atomic<Clock::rep> origin_{0};
    std::unique_ptr<NodeCounter[]> counters_;
    std::unique_ptr<NodeCounter[]> tb_hits_;
    std::size_t capacity_ = 0;
    std::size_t workers_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::size_t finished_ = 0;         // guarded by mutex_
    bool searched_ = false;            // guarded by mutex_: an iteration has finished
    bool stop_once_searched_ = false;  // guarded by mutex_
    // Guarded by mutex_: "stop" has come. The flag alone may also be the
    // search's own doing (a mate found), which releases nothing.
    bool released_ = false;
};

}  // namespace tarvix
