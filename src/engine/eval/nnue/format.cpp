// The network file's header, checksum and checks: what a file must be for
// this build to read it.
#include "engine/eval/nnue/format.h"

#include <algorithm>
#include <string>

#include "chess/text.h"

namespace tarvix::nnue {

namespace {

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
template <class T>
void write_le(uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

std::span<const uint8_t> weight_part(std::span<const uint8_t> file) {
    return file.subspan(HEADER_SIZE, FILE_SIZE - HEADER_SIZE);
}

}  // namespace

std::array<uint8_t, HEADER_SIZE> encode_header() {
    std::array<uint8_t, HEADER_SIZE> h{};
    std::copy(MAGIC.begin(), MAGIC.end(), h.begin() + MAGIC_AT);
    write_le(h.data() + VERSION_AT, FORMAT_VERSION);
    write_le(h.data() + FEATURE_SET_AT, FEATURE_SET);
    write_le(h.data() + HIDDEN_AT, uint32_t{NNUE_HIDDEN});
    write_le(h.data() + ACTIVATION_AT, static_cast<uint16_t>(ACTIVATION));
    write_le(h.data() + INPUT_SCALE_AT, static_cast<uint16_t>(INPUT_SCALE));
    write_le(h.data() + OUTPUT_SCALE_AT, static_cast<uint16_t>(OUTPUT_SCALE));
    return h;
}

uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> blank_file() {
    std::vector<uint8_t> file(FILE_SIZE, 0);
    const auto header = encode_header();
    std::copy(header.begin(), header.end(), file.begin());
    seal(file);
    return file;
}

void seal(std::span<uint8_t> file) { write_le(file.data() + CHECKSUM_AT, crc32(weight_part(file))); }

std::string shape_text() {
    return std::to_string(NNUE_INPUTS) + " inputs, " + std::to_string(NNUE_HIDDEN) +
           " hidden units per perspective, " + name_of(ACTIVATION);
}

std::optional<Error> check_file(std::span<const uint8_t> bytes) {
    auto too_short = [&] {
        return Error("network file too short: " + std::to_string(bytes.size()) + " bytes, expected " +
                     std::to_string(FILE_SIZE));
    };
    // The header is read before the weights' size is checked: a network of
    // another width has another size, and its header says so more plainly
    // than a byte count does.
    if (bytes.size() < HEADER_SIZE) return too_short();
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
    differs("activation", read_u16(h + ACTIVATION_AT), static_cast<uint16_t>(ACTIVATION));
    differs("input-layer scale", read_u16(h + INPUT_SCALE_AT), INPUT_SCALE);
    differs("output-layer scale", read_u16(h + OUTPUT_SCALE_AT), OUTPUT_SCALE);
    if (!shape.empty()) return Error("network of another shape: " + shape);
    if (bytes.size() < FILE_SIZE) return too_short();
    const uint32_t stored = read_u32(h + CHECKSUM_AT);
    const uint32_t computed = crc32(weight_part(bytes));
    if (stored != computed) {
        return Error("network file damaged: the header's checksum is " + hex32(stored) +
                     ", the weights' is " + hex32(computed));
    }
    return std::nullopt;
}

}  // namespace tarvix::nnue
