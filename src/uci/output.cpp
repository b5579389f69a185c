#include "uci/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace tarvix {

namespace {

std::mutex stdout_mutex;
std::mutex stderr_mutex;
std::string* captured_out = nullptr;
std::string* captured_err = nullptr;

// Writes all of `text` to `fd`; false when the descriptor refuses.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

void print_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::lock_guard lock(stdout_mutex);
    if (captured_out) {
        captured_out->append(text);
        return;
    }
    // A closed standard output means the GUI has gone: nobody can read an
    // answer any more, so end at once instead of working on unheard. _Exit,
    // because a search thread may still be running and must not see the
    // program's statics being torn down under it.
    if (!write_all(STDOUT_FILENO, text)) std::_Exit(0);
}

void print_error(std::string_view text) {
    std::lock_guard lock(stderr_mutex);
    if (captured_err) {
        captured_err->append(text);
        return;
    }
    write_all(STDERR_FILENO, text);
}

void set_output_capture(std::string* out, std::string* err) {
    std::scoped_lock lock(stdout_mutex, stderr_mutex);
    captured_out = out;
    captured_err = err;
}

}  // namespace tarvix
