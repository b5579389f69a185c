// Small facilities the front end and the search share: whole-line output on
// standard output and standard error, a mutex that refuses to wait and remembers
// a holder that died, and UTF-8 validation of input lines.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarvix {

// Writes `line` and a line feed to standard output as one unit, under the one
// standard-output lock, so lines of the command loop and of a search thread
// never mix. The line reaches the reader at once (no buffering). If standard
// output has been closed the reader is gone and the process ends quietly with
// status 0.
void print_line(std::string_view line);

// Writes `text` (complete lines, each ending in a line feed) to standard error
// as one unit. Failures are ignored: there is nobody left to tell.
void print_error(std::string_view text);

// Tests drive the commands in-process: while a capture is installed the two
// functions above append to these strings instead of writing (nullptr
// restores the real streams).
void set_output_capture(std::string* out, std::string* err);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// A mutex over a value with a non-blocking try and a poisoned state: a holder
// that leaves by an exception poisons it, and from then on every try fails,
// because the value may have been left half-changed. Nobody ever waits on it,
// so it is a single atomic flag rather than a std::mutex, and a guard may be
// handed to another thread and released there (the "go" command takes the
// manager and gives it to the search thread).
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
