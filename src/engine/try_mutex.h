// The lock over the engine state: a try-lock that never waits and
// remembers a holder that died.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace tarvix {

// A mutex over a value with a non-blocking try and a poisoned state: a holder
// that leaves by an exception poisons it, and from then on every try fails,
// because the value may have been left half-changed. Nobody ever waits on it,
// so it is a single atomic flag rather than a std::mutex, and a guard may be
// handed to another thread and released there (the "go" command takes the
// state and gives it to the search thread).
template <class T>
class TryMutex {
public:
    explicit TryMutex(std::unique_ptr<T> value) : value_(std::move(value)) {}

    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
            owner_->locked_.store(false, std::memory_order_release);
        }
        T& operator*() const { return *owner_->value_; }
        T* operator->() const { return owner_->value_.get(); }

    private:
        friend class TryMutex;
        explicit Guard(TryMutex* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
        TryMutex* owner_;
        int exceptions_;
    };

    // The guard, or nothing when the mutex is held or poisoned.
    std::optional<Guard> try_lock() {
        if (poisoned_.load()) return std::nullopt;
        bool expected = false;
        if (!locked_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
        if (poisoned_.load()) {
            locked_.store(false, std::memory_order_release);
            return std::nullopt;
        }
        return Guard(this);
    }

    bool poisoned() const { return poisoned_.load(); }

private:
    std::atomic<bool> locked_{false};
    std::atomic<bool> poisoned_{false};
    std::unique_ptr<T> value_;
};

}  // namespace tarvix
