#include "training/worker_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvix::training {
namespace {

// Jobs in quick succession, as the trainer sends two a batch: every thread
// runs every job exactly once, and the caller sees what each one wrote. A
// lost wake-up hangs here; a job started twice or skipped miscounts.
TEST(WorkerPool, RunsEveryJobOnEveryThreadOnce) {
    for (int threads : {1, 2, 5}) {
        WorkerPool pool(threads);
        ASSERT_EQ(pool.size(), threads);
        std::vector<int> runs(threads, 0);
        std::vector<long> sums(threads, 0);
        for (int job = 1; job <= 3000; ++job) {
            pool.run([&](int t) {
                ++runs[t];
                sums[t] += job;
            });
            // Read between jobs, while the workers wait for the next one.
            ASSERT_EQ(runs[threads - 1], job);
        }
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(runs[t], 3000) << threads << " threads, thread " << t;
            EXPECT_EQ(sums[t], 3000L * 3001 / 2);
        }
    }
}

TEST(WorkerPool, SlicesCoverTheRangeOnceEvenWhenShorterThanThePool) {
    WorkerPool pool(4);
    for (std::size_t n : {0, 1, 3, 4, 1001}) {
        std::vector<int> hits(n, 0);
        parallel_slices(n, pool, [&](int, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) ++hits[i];
        });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(hits[i], 1) << n << " items, item " << i;
    }
}

}  // namespace
}  // namespace tarvix::training
