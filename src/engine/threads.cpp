/*
 * Starts POSIX threads with a chosen stack size, either owned by a StackThread, which must be
 * joined before it is destroyed, or detached with no handle kept.
 */
#include "engine/threads.h"

#include <memory>

#include "chess/position.h"

namespace tarvix {

namespace {

void* run_body(void* arg) {
    // Takes over the heap copy made in start, so the body is freed when this function ends.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

pthread_t start(std::function<void()> body, std::size_t stack_size, bool detached) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) fatal("failed to spawn thread");
    pthread_attr_setstacksize(&attr, stack_size);
    if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The thread may outlive this call, so the body cannot stay on this stack; run_body frees it,
    // or the failure branch when no thread began.
    auto* heap_body = new std::function<void()>(std::move(body));
    pthread_t handle;
    const int rc = pthread_create(&handle, &attr, run_body, heap_body);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete heap_body;
        fatal("failed to spawn thread");
    }
    return handle;
}

}  // namespace

StackThread::StackThread(std::function<void()> body, std::size_t stack_size)
    : handle_(start(std::move(body), stack_size, false)), joinable_(true) {}

StackThread::~StackThread() {
    if (joinable_) fatal("a search thread was left running");
}

void StackThread::join() {
    // Makes a repeated call harmless: joining the same pthread twice is undefined.
    if (!joinable_) return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

void spawn_detached(std::function<void()> body, std::size_t stack_size) {
    start(std::move(body), stack_size, true);
}

}  // namespace tarvix
