// The engine as a GUI meets it: the built binary as a child process whose
// output lines are read as they arrive, so that tests can answer them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The engine as a child process with piped standard streams.
class Engine {
public:
    // The binary with `args`; with a `shell_prefix` ("ulimit -v N && exec ")
    // it is started by /bin/sh behind that prefix.
    explicit Engine(std::vector<std::string> args = {}, const std::string& shell_prefix = "") {
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) ADD_FAILURE() << "pipe";
        pid_ = fork();
        if (pid_ < 0) ADD_FAILURE() << "fork";
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::string command = shell_prefix + TARVIX_BINARY;
            std::vector<char*> argv{const_cast<char*>(TARVIX_BINARY)};
            if (!shell_prefix.empty())
                argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), command.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Engine() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
        close(err_);
    }

    // The end of input, as when the GUI closes its end of the pipe.
    void close_input() {
        close(in_);
        in_ = -1;
    }

    void send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(in_, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // The next line of standard output, or none when the deadline passes
    // or the output ends.
    std::optional<std::string> line(milliseconds timeout = milliseconds(20000)) {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Reads up to the first line starting with `prefix`; the lines before it
    // go to `skipped`.
    std::optional<std::string> until(const std::string& prefix, std::vector<std::string>* skipped = nullptr,
                                     milliseconds timeout = milliseconds(20000)) {
        const auto deadline = Clock::now() + timeout;
        while (true) {
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            auto l = line(left > milliseconds(0) ? left : milliseconds(0));
            if (!l) return std::nullopt;
            if (l->rfind(prefix, 0) == 0) return l;
            if (skipped) skipped->push_back(*l);
        }
    }

    std::string errors() {
        char buf[4096];
        ssize_t n;
        while ((n = read(err_, buf, sizeof buf)) > 0) err_text_.append(buf, static_cast<std::size_t>(n));
        return err_text_;
    }

    pid_t pid() const { return pid_; }

    int wait_exit() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string buffer_, err_text_;
};

inline std::string move_of(const std::string& bestmove_line) {
    return bestmove_line.substr(std::string("bestmove ").size());
}

}  // namespace tarvix::test
