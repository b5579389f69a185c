// The network file's checks: what a file must be for this build to read it.
#include "engine/eval/nnue/format.h"

#include <algorithm>
#include <string>

namespace tarvix::nnue {

namespace {

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

std::optional<Error> check_file(std::span<const uint8_t> bytes) {
    // The size comes first, so that a short file gets the same message
    // whatever its first bytes hold.
    if (bytes.size() < NNUE_FILE_SIZE) {
        return Error("network file too short: " + std::to_string(bytes.size()) + " bytes, expected " +
                     std::to_string(NNUE_FILE_SIZE));
    }
    const uint8_t* h = bytes.data();
    if (!std::equal(MAGIC.begin(), MAGIC.end(), h + MAGIC_AT))
        return Error("not a Tarvix network file (wrong magic)");
    const uint16_t version = read_u16(h + VERSION_AT);
    if (version != FORMAT_VERSION) {
        return Error("unsupported network format version " + std::to_string(version) +
                     " (this build reads version " + std::to_string(FORMAT_VERSION) + ")");
    }
    // A file of another shape may well have this build's size (a different
    // feature set of 768 inputs, say); the header is what tells them apart.
    std::string shape;
    auto differs = [&](const std::string& what, uint32_t file, uint32_t build) {
        if (file == build) return;
        shape += (shape.empty() ? "" : ", ") + what + " " + std::to_string(file) +
                 " (this build: " + std::to_string(build) + ")";
    };
    differs("input feature set", read_u16(h + FEATURE_SET_AT), FEATURE_SET);
    differs("hidden units per perspective", read_u32(h + HIDDEN_AT), NNUE_HIDDEN);
    if (!shape.empty()) return Error("network of another shape: " + shape);
    return std::nullopt;
}

}  // namespace tarvix::nnue
