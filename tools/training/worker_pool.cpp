#include "training/worker_pool.h"

#include <algorithm>

namespace tarvix::training {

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
    for (int left = pending_.load(); left != 0; left = pending_.load()) pending_.wait(left);
}

void WorkerPool::work(int t) {
    uint64_t seen = 0;
    for (;;) {
        generation_.wait(seen);
        seen = generation_.load();
        if (stopping_.load()) return;
        (*job_)(t);
        if (pending_.fetch_sub(1) == 1) pending_.notify_one();
    }
}

}  // namespace tarvix::training
