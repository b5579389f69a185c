// Writing a file whole or not at all: the bytes go to PATH.tmp, which is then
// renamed over PATH, so that a run cut off while writing (a killed job, a
// full disk) leaves the file as it was before.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "chess/error.h"

namespace tarvix::training {

// On failure the error says `what` ("cannot write network N", say), with the
// system's reason as its cause; the temporary file is removed.
std::optional<Error> replace_file(const std::string& path, std::span<const uint8_t> bytes,
                                  const std::string& what);

}  // namespace tarvix::training
