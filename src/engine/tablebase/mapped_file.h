// A file mapped read-only into memory (POSIX mmap): the pages are read from
// disk when first touched, so mapping a large table costs nothing until it
// is probed, and every thread reads the same pages without a copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "chess/error.h"

namespace tarvix::syzygy {

class MappedFile {
public:
    static Result<MappedFile, Error> open(const std::string& path);

    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tarvix::syzygy
