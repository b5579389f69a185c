/*
 * Maps a whole regular file read-only and gives the mapping one owner at a time, which unmaps it
 * when destroyed or assigned over. A null data_ means nothing is held.
 */
#include "engine/tablebase/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "chess/text.h"

namespace tarvix::syzygy {

Result<MappedFile, Error> MappedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error("cannot open " + echo(path) + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error(echo(path) + " is not a regular file");
    }
    MappedFile f;
    f.size_ = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file succeeds with no mapping and an empty span.
    if (f.size_ > 0) {
        void* p = ::mmap(nullptr, f.size_, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            // Saved first, since close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return Error("cannot map " + echo(path) + ": " + std::strerror(err));
        }
        f.data_ = static_cast<const uint8_t*>(p);
    }
    ::close(fd);  // the mapping keeps the file
    return f;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The move constructor also comes through here, its data_ still null, so nothing is
        // unmapped then.
        if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace tarvix::syzygy
