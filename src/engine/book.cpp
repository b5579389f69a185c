#include "engine/book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "chess/position/fen.h"
#include "chess/text.h"

namespace tarvix {

namespace {

// The FEN text of a book line; none when it is neither FEN nor EPD.
std::optional<std::string> book_position(const std::string& line) {
    if (Fen::parse(line).ok()) return line;
    // EPD: the four position fields, then operations.
    const auto fields = split_white_space(line);
    if (fields.size() < 4) return std::nullopt;
    std::string fen;
    for (int i = 0; i < 4; ++i) fen += std::string(fields[i]) + " ";
    fen += "0 1";
    if (!Fen::parse(fen).ok()) return std::nullopt;
    return fen;
}

// Closes the descriptor it holds.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

Result<std::vector<std::string>, Error> read_book(const std::string& path,
                                                  const std::function<bool()>& stopped) {
    const std::string what = "cannot read opening book " + echo(path);
    // Without blocking: a FIFO would otherwise wait here for a writer before
    // it could be refused.
    const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return Error(what, {std::strerror(errno)});
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) return Error(what, {std::strerror(errno)});
    // A device such as /dev/zero never ends, and a directory holds no lines.
    if (!S_ISREG(status.st_mode)) return Error(what, {"not a regular file"});

    std::vector<std::string> fens;
    std::size_t kept = 0;  // bytes the positions take
    std::size_t number = 0;
    std::string line;
    line.reserve(MAX_BOOK_LINE);
    // The line in `line` is complete: keep its position, if it has one.
    const auto take_line = [&]() -> std::optional<Error> {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') return std::nullopt;
        std::optional<std::string> fen = book_position(line);
        if (!fen)
            return Error(what, {"line " + std::to_string(number) + " is not a FEN: " + line.substr(0, 80)});
        kept += sizeof(std::string) + fen->capacity() + 1;
        if (kept > MAX_BOOK_BYTES)
            return Error(what, {"its positions take more than " + mib(MAX_BOOK_BYTES)});
        fens.push_back(std::move(*fen));
        return std::nullopt;
    };

    char chunk[65536];
    for (;;) {
        if (stopped && stopped()) return Error(what, {"stopped"});
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error(what, {std::strerror(errno)});
        }
        if (n == 0) break;
        std::string_view data(chunk, static_cast<std::size_t>(n));
        for (;;) {
            const std::size_t nl = data.find('\n');
            const std::string_view piece = data.substr(0, nl);
            if (line.size() + piece.size() > MAX_BOOK_LINE)
                return Error(what, {"line " + std::to_string(number + 1) + " is longer than " +
                                    std::to_string(MAX_BOOK_LINE) + " bytes"});
            line.append(piece);
            if (nl == std::string_view::npos) break;
            data.remove_prefix(nl + 1);
            if (auto error = take_line()) return *error;
            line.clear();
        }
    }
    if (!line.empty()) {
        if (auto error = take_line()) return *error;
    }
    if (fens.empty()) return Error(what, {"it holds no positions"});
    return fens;
}

}  // namespace tarvix
