/*
 * Runs a callable on a pthread of a requested stack size: the body moves to the heap, the new
 * thread takes it over and frees it, and join() must come before destruction.
 */
#include "engine/search/threads.h"

#include <memory>
#include <system_error>

#include "chess/position.h"

namespace tarvix {

namespace {

void* run_body(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return nullptr;
}

pthread_t start(std::function<void()> body, std::size_t stack_size) {
    pthread_attr_t attr;
    if (const int rc = pthread_attr_init(&attr); rc != 0)
        throw std::system_error(rc, std::generic_category(), "failed to spawn thread");
    pthread_attr_setstacksize(&attr, stack_size);
    // On the heap because the thread may still need it after start() returns; if creation fails,
    // the throw below frees it.
    auto heap_body = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t handle;
    const int rc = pthread_create(&handle, &attr, run_body, heap_body.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "failed to spawn thread");
    heap_body.release();  // the thread owns it now
    return handle;
}

}  // namespace

StackThread::StackThread(std::function<void()> body, std::size_t stack_size)
    : handle_(start(std::move(body), stack_size)), joinable_(true) {}

StackThread::~StackThread() {
    if (joinable_) fatal("a search thread was left running");
}

void StackThread::join() {
    // Makes a repeated call harmless: joining the same pthread twice is undefined behaviour.
    if (!joinable_) return;
    pthread_join(handle_, nullptr);
    joinable_ = false;
}

}  // namespace tarvix
