/*
 * Coordinates a search between the thread that commands it, the thread that waits on it and its
 * workers. The stop and ponder flags, the clock origin and the counters are atomics that can be
 * read without the lock, while mutex_ guards the state the waits test and wake_ is notified after
 * changes that may end a wait. arm() resets the flags and the clock; begin() then sizes and zeroes
 * the counters but leaves the stop flag alone, so a stop that arrives between the two survives.
 */
#include "engine/search/control.h"

#include <algorithm>

namespace tarvix {

SearchControl::SearchControl() {
    begin(1);
    arm();
}

void SearchControl::arm(bool pondering) {
    std::lock_guard lock(mutex_);
    stop_.store(false, std::memory_order_relaxed);
    searched_ = false;
    stop_once_searched_ = false;
    released_ = false;
    origin_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    pondering_.store(pondering, std::memory_order_release);
}

void SearchControl::begin(std::size_t workers) {
    workers = std::max<std::size_t>(workers, 1);
    if (workers > capacity_) {
        // The arrays only grow: a search with 4 workers after one with 8 reuses the first 4 slots.
        // Growing replaces both arrays, so references from counter() or tb_hits() do not outlive
        // it.
        counters_ = std::make_unique<NodeCounter[]>(workers);
        tb_hits_ = std::make_unique<NodeCounter[]>(workers);
        capacity_ = workers;
    }
    workers_ = workers;
    for (std::size_t i = 0; i < workers_; ++i) {
        counters_[i].reset();
        tb_hits_[i].reset();
    }
    std::lock_guard lock(mutex_);
    finished_ = 0;
}

void SearchControl::request_stop() {
    {
        // Changed under the lock although stop_ is atomic: a waiter that has tested its condition
        // but not yet slept would otherwise miss the notification.
        std::lock_guard lock(mutex_);
        stop_.store(true, std::memory_order_relaxed);
        released_ = true;
    }
    wake_.notify_all();
}

void SearchControl::request_stop_once_searched() {
    {
        std::lock_guard lock(mutex_);
        stop_once_searched_ = true;
        // With no finished iteration yet, raising the flag is left to mark_searched().
        if (searched_) stop_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

void SearchControl::mark_searched() {
    {
        std::lock_guard lock(mutex_);
        if (searched_) return;
        searched_ = true;
        if (!stop_once_searched_) return;
        stop_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

void SearchControl::ponderhit() {
    {
        std::lock_guard lock(mutex_);
        if (!pondering_.load(std::memory_order_relaxed)) return;
        // The origin first: a worker that sees pondering end reads the new one.
        origin_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        pondering_.store(false, std::memory_order_release);
    }
    wake_.notify_all();
}

Clock::time_point SearchControl::origin() const {
    return Clock::time_point(Clock::duration(origin_.load(std::memory_order_relaxed)));
}

Duration SearchControl::elapsed() const { return Clock::now() - origin(); }

uint64_t SearchControl::total_nodes() const {
    uint64_t total = 0;
    for (std::size_t i = 0; i < workers_; ++i) total += counters_[i].get();
    return total;
}

uint64_t SearchControl::total_tb_hits() const {
    uint64_t total = 0;
    for (std::size_t i = 0; i < workers_; ++i) total += tb_hits_[i].get();
    return total;
}

void SearchControl::worker_finished() {
    {
        std::lock_guard lock(mutex_);
        ++finished_;
    }
    wake_.notify_all();
}

void SearchControl::wait_for_workers(std::size_t count, const std::optional<Duration>& hard_limit) {
    std::unique_lock lock(mutex_);
    while (finished_ < count) {
        // Read again on each pass, since ponderhit() moves the origin and wakes this wait.
        const Clock::time_point start = origin();
        // A limit beyond the clock's range is no limit (a huge movetime).
        const bool timed = hard_limit && !pondering_.load(std::memory_order_relaxed) &&
                           !stop_.load(std::memory_order_relaxed) &&
                           *hard_limit < Clock::time_point::max() - start;
        if (!timed) {
            wake_.wait(lock);
            continue;
        }
        // A timeout raises the flag only if workers are still running. The next pass then waits
        // untimed until they have finished.
        if (wake_.wait_until(lock, start + std::chrono::duration_cast<Clock::duration>(*hard_limit)) ==
                std::cv_status::timeout &&
            finished_ < count && !pondering_.load(std::memory_order_relaxed)) {
            stop_.store(true, std::memory_order_relaxed);
        }
    }
}

void SearchControl::wait_for_release(bool until_stop) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a stop that came earlier returns at once.
    wake_.wait(lock, [&] {
        return released_ || stop_once_searched_ ||
               (!until_stop && !pondering_.load(std::memory_order_relaxed));
    });
}

}  // namespace tarvix
