// Threads with a chosen stack size (std::thread cannot set one). The search
// recursion and its move pickers live on the worker's stack, so workers get a
// stack sized for the deepest line rather than whatever the platform gives.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace tarvix {

constexpr std::size_t SEARCH_STACK_SIZE = std::size_t{2} << 20;

class StackThread {
public:
    // Starts `body` at once. Throws std::system_error, as std::thread does,
    // when the system refuses a thread (too many, or no memory for a stack).
    StackThread(std::function<void()> body, std::size_t stack_size);
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;
    // A started thread must be joined before it is destroyed.
    ~StackThread();

    void join();

private:
    pthread_t handle_{};
    bool joinable_ = false;
};

}  // namespace tarvix
