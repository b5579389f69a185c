/*
 * Reads standard input in blocks, hands it out line by line, and splits a line into words.
 * LineReader keeps unread bytes in its buffer from start_ on, so one read may serve several calls
 * and a long line may take several reads.
 */
#include "uci/input.h"

#include <unistd.h>

#include <cerrno>

#include "chess/text.h"

namespace tarvix {

Command tokenize(std::string_view line) {
    Command cmd;
    auto words = split_white_space(line);
    if (words.empty()) return cmd;
    cmd.word = std::string(words[0]);
    cmd.args.assign(words.begin() + 1, words.end());
    return cmd;
}

// Both views must point into the same character buffer, with `first` not after `last`; the length
// comes from subtracting their pointers.
std::string_view text_between(std::string_view first, std::string_view last) {
    return std::string_view(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
}

LineReader::Status LineReader::next(std::string& line, int& error) {
    for (;;) {
        const std::size_t nl = buffer_.find('\n', start_);
        if (nl != std::string::npos) {
            line.assign(buffer_, start_, nl + 1 - start_);
            start_ = nl + 1;
            return Status::Line;
        }
        if (end_of_input_) {
            if (start_ == buffer_.size()) return Status::End;
            line.assign(buffer_, start_);
            start_ = buffer_.size();
            return Status::Line;
        }
        // Drops the lines already handed out, so only an unfinished line stays in front of the new
        // bytes.
        buffer_.erase(0, start_);
        start_ = 0;
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return Status::Failed;
        }
        if (n == 0) {
            end_of_input_ = true;
        } else {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace tarvix
