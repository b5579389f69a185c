#include "training/worker_pool.h"

#include <algorithm>

namespace tarvix::training {

namespace {

// Waits until `value` differs from `old`, first polling for a while: the
// next step of a batch comes within a millisecond, and a thread that went to
// sleep waits to be scheduled again, long on a busy machine.
template <class T>
void await_change(const std::atomic<T>& value, T old) {
    for (int i = 0; i < 20000; ++i) {
        if (value.load(std::memory_order_acquire) != old) return;
        if (i % 64 == 63) std::this_thread::yield();
    }
    value.wait(old);
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    const int extra = std::max(1, threads) - 1;
    workers_.reserve(extra);
    for (int t = 1; t <= extra; ++t) workers_.emplace_back([this, t] { work(t); });
}

WorkerPool::~WorkerPool() {
    stopping_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (auto& w : workers_) w.join();
}

void WorkerPool::run(const std::function<void(int)>& job) {
    if (workers_.empty()) {
        job(0);
        return;
    }
    job_ = &job;
    pending_.store(static_cast<int>(workers_.size()));
    generation_.fetch_add(1);
    generation_.notify_all();
    job(0);
    for (int left = pending_.load(); left != 0; left = pending_.load()) await_change(pending_, left);
}

void WorkerPool::work(int t) {
    uint64_t seen = 0;
    for (;;) {
        await_change(generation_, seen);
        seen = generation_.load();
        if (stopping_.load()) return;
        (*job_)(t);
        if (pending_.fetch_sub(1) == 1) pending_.notify_one();
    }
}

}  // namespace tarvix::training
