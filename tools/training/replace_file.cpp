/*
 * Writes the bytes to a temporary file, closes it and renames it, turning a failure at any step
 * into an Error with the system's reason.
 */
#include "training/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tarvix::training {

std::optional<Error> replace_file(const std::string& path, std::span<const uint8_t> bytes,
                                  const std::string& what) {
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return Error(what, {std::strerror(errno)});
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs after a short write too; buffered bytes may fail only
    // here.
    if (std::fclose(f) != 0 || !ok) {
        // Kept before std::remove can change errno.
        const int reason = errno;
        std::remove(tmp.c_str());
        return Error(what, {std::strerror(reason)});
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return Error(what, {ec.message()});
    }
    return std::nullopt;
}

}  // namespace tarvix::training
