// The network file's header, checksum and checks: what a file must be for
// this build to read it.
#include "engine/eval/nnue/format.h"

#include <algorithm>
#include <string>

#include "chess/text.h"

namespace tarvix::nnue {

namespace {

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// pointer's alignment matters: bytes 34 12 (hex) give 0x1234. The caller makes sure the bytes are
// there.
uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read_u32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Writes exactly sizeof(T) bytes, low byte first, so the argument's type sets the field's width,
// which is why callers cast. Values pass through uint32_t, so T may have at most four bytes.
template <class T>
void write_le(uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The reflected CRC-32 table, worked out at compile time: entry n is the remainder of the byte n
// after eight shift steps. For n = 128, seven steps shift the bit down to 1 and the eighth leaves
// 0xEDB88320.
constexpr std::array<uint32_t, 256> CRC_TABLE = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Needs the version field to be present. Any version but 2 is taken to have the longer header, so
// unknown versions must be turned away first, as check_file does.
std::size_t header_size_of(std::span<const uint8_t> file) {
    return read_u16(file.data() + VERSION_AT) == FORMAT_VERSION_2 ? HEADER_SIZE_2 : HEADER_SIZE;
}

// A file's shape as its header names it.
struct Shape {
    // Both build_shape and file_shape fill these by position, so a reordered or added field must
    // be changed in both.
    uint32_t feature_set, hidden, activation, input_scale, output_scale, king_buckets, mirrored,
        output_buckets;
    BucketMap map;
};

Shape build_shape() {
    return {FEATURE_SET,        NNUE_HIDDEN,    static_cast<uint32_t>(ACTIVATION),
            INPUT_SCALE,        OUTPUT_SCALE,   KING_BUCKETS,
            MIRRORED ? 1u : 0u, OUTPUT_BUCKETS, MIRRORED ? KING_BUCKET_MAP : BucketMap{}};
}

// A version 2 header names no buckets, so such a file counts as one king bucket, no mirror, one
// output bucket and a zero map. That equals build_shape for plain inputs with one output bucket,
// so those builds still accept it. For the other version the caller must have checked that
// HEADER_SIZE bytes are present.
Shape file_shape(const uint8_t* h, uint16_t version) {
    Shape s{read_u16(h + FEATURE_SET_AT),
            read_u32(h + HIDDEN_AT),
            read_u16(h + ACTIVATION_AT),
            read_u16(h + INPUT_SCALE_AT),
            read_u16(h + OUTPUT_SCALE_AT),
            1,
            0,
            1,
            {}};
    if (version != FORMAT_VERSION_2) {
        s.king_buckets = h[KING_BUCKETS_AT];
        s.mirrored = h[MIRRORED_AT];
        s.output_buckets = h[OUTPUT_BUCKETS_AT];
        std::copy(h + BUCKET_MAP_AT, h + BUCKET_MAP_AT + s.map.size(), s.map.begin());
    }
    return s;
}

// For example "768x10 (king buckets, mirrored) -> 2x256 ", then the activation and " -> 8 (output
// buckets)".
std::string describe(const Shape& s) {
    // Appended piece by piece: GCC 12 warns wrongly about a literal plus a
    // temporary string (-Wrestrict).
    std::string text = "768";
    if (s.king_buckets > 1 || s.mirrored) {
        text.append("x").append(std::to_string(s.king_buckets)).append(" (king buckets");
        text.append(s.mirrored ? ", mirrored)" : ")");
    }
    text.append(" -> 2x").append(std::to_string(s.hidden)).append(" ");
    // The number may come from a file and match no enumerator, so only the three known ones reach
    // name_of; others are printed as numbers.
    const auto activation = static_cast<Activation>(s.activation);
    if (activation == Activation::Relu || activation == Activation::ClippedRelu ||
        activation == Activation::SquaredClippedRelu)
        text.append(name_of(activation));
    else
        text.append("activation ").append(std::to_string(s.activation));
    text.append(" -> ").append(std::to_string(s.output_buckets));
    if (s.output_buckets > 1) text.append(" (output buckets)");
    return text;
}

}  // namespace

std::string shape_name() { return describe(build_shape()); }

// The file must hold its header and WEIGHT_BYTES more, since subspan does not check; check_file
// tests the size before calling this.
std::span<const uint8_t> weights_of(std::span<const uint8_t> file) {
    return file.subspan(header_size_of(file), WEIGHT_BYTES);
}

// The checksum field stays zero here, as it depends on the weights; seal fills it in.
std::array<uint8_t, HEADER_SIZE> encode_header() {
    std::array<uint8_t, HEADER_SIZE> h{};
    std::copy(MAGIC.begin(), MAGIC.end(), h.begin() + MAGIC_AT);
    write_le(h.data() + VERSION_AT, FORMAT_VERSION);
    write_le(h.data() + FEATURE_SET_AT, FEATURE_SET);
    write_le(h.data() + HIDDEN_AT, uint32_t{NNUE_HIDDEN});
    write_le(h.data() + ACTIVATION_AT, static_cast<uint16_t>(ACTIVATION));
    write_le(h.data() + INPUT_SCALE_AT, static_cast<uint16_t>(INPUT_SCALE));
    write_le(h.data() + OUTPUT_SCALE_AT, static_cast<uint16_t>(OUTPUT_SCALE));
    h[KING_BUCKETS_AT] = static_cast<uint8_t>(KING_BUCKETS);
    h[MIRRORED_AT] = MIRRORED ? 1 : 0;
    h[OUTPUT_BUCKETS_AT] = static_cast<uint8_t>(OUTPUT_BUCKETS);
    if (MIRRORED) std::copy(KING_BUCKET_MAP.begin(), KING_BUCKET_MAP.end(), h.begin() + BUCKET_MAP_AT);
    return h;
}

// Starts from all ones and inverts the result, the usual CRC-32 convention; no bytes at all give
// 0.
uint32_t crc32(std::span<const uint8_t> bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> blank_file() {
    std::vector<uint8_t> file(FILE_SIZE, 0);
    const auto header = encode_header();
    std::copy(header.begin(), header.end(), file.begin());
    // Must follow the header copy: seal finds the weights through the version field.
    seal(file);
    return file;
}

// Covers the weights alone, so it must be called again after any change to them, while the
// checksum does not notice header edits.
void seal(std::span<uint8_t> file) { write_le(file.data() + CHECKSUM_AT, crc32(weights_of(file))); }

// With ten mirrored buckets the text starts "7680 inputs (10 king buckets of 768, mirrored)", 7680
// being 10 * 768.
std::string shape_text() {
    // Appended piece by piece, as in describe().
    std::string text = std::to_string(NNUE_INPUTS);
    text.append(" inputs");
    if (MIRRORED || KING_BUCKETS > 1) {
        text.append(" (").append(std::to_string(KING_BUCKETS));
        text.append(KING_BUCKETS == 1 ? " king bucket" : " king buckets");
        text.append(" of ").append(std::to_string(PLAIN_FEATURES));
        text.append(MIRRORED ? ", mirrored)" : ")");
    }
    text.append(", ").append(std::to_string(NNUE_HIDDEN)).append(" hidden units per perspective, ");
    text.append(name_of(ACTIVATION));
    if (OUTPUT_BUCKETS > 1)
        text.append(", ").append(std::to_string(OUTPUT_BUCKETS)).append(" output buckets");
    return text;
}

// Returns nothing when the file is accepted. Each test relies on those before it: the size allows
// reading the version, the version gives the header's length, and the shape and size must hold
// before the weights are summed.
std::optional<Error> check_file(std::span<const uint8_t> bytes) {
    auto too_short = [&](std::size_t expected) {
        return Error("network file too short: " + std::to_string(bytes.size()) + " bytes, expected " +
                     std::to_string(expected));
    };
    // The header is read before the weights' size is checked: a network of
    // another width has another size, and its header says so more plainly
    // than a byte count does.
    if (bytes.size() < HEADER_SIZE_2) return too_short(FILE_SIZE);
    const uint8_t* h = bytes.data();
    if (!std::equal(MAGIC.begin(), MAGIC.end(), h + MAGIC_AT))
        return Error("not a Tarvix network file (wrong magic)");
    const uint16_t version = read_u16(h + VERSION_AT);
    if (version != FORMAT_VERSION && version != FORMAT_VERSION_2) {
        return Error("unsupported network format version " + std::to_string(version) +
                     " (this build reads versions 2 and 3)");
    }
    const std::size_t header = version == FORMAT_VERSION_2 ? HEADER_SIZE_2 : HEADER_SIZE;
    // Guards the bucket fields and map that file_shape reads from the longer header.
    if (bytes.size() < header) return too_short(FILE_SIZE);
    // A file of another shape may well have this build's size (a different
    // feature set of 768 inputs, say); the header is what tells them apart.
    const Shape file = file_shape(h, version);
    const Shape build = build_shape();
    std::string shape;
    // Collects every mismatch rather than stopping at the first, so one error lists them all, as
    // in "hidden units per perspective 512 (this build: 256)".
    auto differs = [&](const std::string& what, uint32_t in_file, uint32_t in_build) {
        if (in_file == in_build) return;
        shape += (shape.empty() ? "" : ", ") + what + " " + std::to_string(in_file) +
                 " (this build: " + std::to_string(in_build) + ")";
    };
    differs("input feature set", file.feature_set, build.feature_set);
    differs("hidden units per perspective", file.hidden, build.hidden);
    differs("activation", file.activation, build.activation);
    differs("input-layer scale", file.input_scale, build.input_scale);
    differs("output-layer scale", file.output_scale, build.output_scale);
    differs("king buckets", file.king_buckets, build.king_buckets);
    differs("mirrored", file.mirrored, build.mirrored);
    // The map is mentioned only when the bucket counts agree; with different counts the line above
    // has already reported the mismatch.
    if (file.map != build.map && file.king_buckets == build.king_buckets)
        shape += std::string(shape.empty() ? "" : ", ") + "another king-bucket map";
    differs("output buckets", file.output_buckets, build.output_buckets);
    if (!shape.empty()) {
        return Error("network of another shape: " + shape + "; the file's network is " + describe(file) +
                     ", this build's " + describe(build));
    }
    // The expected size uses this file's own header length, which for version 2 is not the one
    // this build writes.
    if (bytes.size() < header + WEIGHT_BYTES) return too_short(header + WEIGHT_BYTES);
    const uint32_t stored = read_u32(h + CHECKSUM_AT);
    const uint32_t computed = crc32(weights_of(bytes));
    if (stored != computed) {
        return Error("network file damaged: the header's checksum is " + hex32(stored) +
                     ", the weights' is " + hex32(computed));
    }
    return std::nullopt;
}

}  // namespace tarvix::nnue
