// A fixed set of threads for the trainer's parallel steps.
//
// A batch takes two parallel steps (the gradients, then the Adam step of the
// feature rows), and a batch of a thousand positions is done in about a
// millisecond on a dozen threads: starting and joining threads for every
// step would cost as much again, and far more when other work keeps the
// cores busy and new threads wait to be scheduled. The pool's threads are
// started once and wait between jobs, polling a while before they sleep.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace tarvix::training {

class WorkerPool {
public:
    // `threads` in all, the caller's own among them: threads - 1 are started.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // Calls job(t) once for every t in [0, size()), t = 0 on the calling
    // thread, and returns when all calls have returned. Everything the calls
    // wrote is then visible to the caller.
    void run(const std::function<void(int)>& job);

private:
    void work(int t);

    std::vector<std::thread> workers_;
    const std::function<void(int)>* job_ = nullptr;  // written before generation_ moves
    std::atomic<uint64_t> generation_{0};            // one more for every job, and for the stop
    std::atomic<int> pending_{0};                    // workers still on the current job
    std::atomic<bool> stopping_{false};
};

// Runs body(t, begin, end) on the pool's threads over [0, n), thread t on
// the t-th of size() equal slices (empty ones when n is smaller).
template <class F>
void parallel_slices(std::size_t n, WorkerPool& pool, F&& body) {
    const auto count = static_cast<std::size_t>(pool.size());
    pool.run([&](int t) {
        const auto at = static_cast<std::size_t>(t);
        body(t, n * at / count, n * (at + 1) / count);
    });
}

}  // namespace tarvix::training
