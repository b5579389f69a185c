// The evaluation network, defined once: its shape, the file that stores it,
// the numbering of its input features, the scale of its output and its
// forward pass. The engine's loader and accumulator, the trainer, the
// provisional-network generator and the tests all read this file, so a new
// shape is a change here (with a new version or shape field in the header, so
// that files of the old shape are refused), and nowhere else.
//
// The network: 768 inputs per perspective (colour, role, square as seen from
// that side), 64 hidden units per perspective, a rectifier and one linear
// output over the side to move's and the other side's hidden layer.
//
// The file, all little-endian:
//   header, 32 bytes:
//     0   4  magic "TRVX"
//     4   2  format version (uint16), now 1
//     6   2  input feature set (uint16): 1 is the 768 inputs numbered below
//     8   4  hidden units per perspective (uint32), now 64
//     12 20  reserved, written as zero, not read
//   weights, float32 in this order:
//     768 feature rows of 64 hidden-unit weights (feature-major),
//     64 feature biases,
//     64 output weights paired with the side to move's hidden units,
//     64 output weights paired with the other side's,
//     1 output bias.
//   Bytes past the output bias are ignored.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"

namespace tarvix {

// ---------------------------------------------------------------------------
// Shape.

constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_HIDDEN = 64;

// The engine's score of a position is the network output times this, so that
// a trained network's scores read in the units of the hand-made evaluation.
constexpr float NNUE_SCALE = 252.0f;

// White-perspective and black-perspective feature index of a piece. Each side
// numbers its own pieces 0..383 and the opponent's 384..767, and the black
// perspective sees the board with its ranks mirrored.
constexpr int feature_index_white(Piece p, Square s) { return 384 * p.color + 64 * p.role + s; }
constexpr int feature_index_black(Piece p, Square s) { return 384 * (1 - p.color) + 64 * p.role + (s ^ 56); }

// ---------------------------------------------------------------------------
// File layout.

namespace nnue {

constexpr std::array<uint8_t, 4> MAGIC = {'T', 'R', 'V', 'X'};
constexpr uint16_t FORMAT_VERSION = 1;
// The feature numbering above: colour, role and square per perspective.
constexpr uint16_t FEATURE_SET = 1;

// Byte offsets of the header's fields.
constexpr std::size_t MAGIC_AT = 0;
constexpr std::size_t VERSION_AT = 4;      // uint16
constexpr std::size_t FEATURE_SET_AT = 6;  // uint16
constexpr std::size_t HIDDEN_AT = 8;       // uint32
constexpr std::size_t RESERVED_AT = 12;

// Index of the first value of each block of the weight part, in file order.
constexpr std::size_t FEATURE_WEIGHT_VALUE = 0;
constexpr std::size_t FEATURE_BIAS_VALUE = FEATURE_WEIGHT_VALUE + std::size_t{NNUE_INPUTS} * NNUE_HIDDEN;
constexpr std::size_t OWN_OUTPUT_VALUE = FEATURE_BIAS_VALUE + NNUE_HIDDEN;
constexpr std::size_t OTHER_OUTPUT_VALUE = OWN_OUTPUT_VALUE + NNUE_HIDDEN;
constexpr std::size_t OUTPUT_BIAS_VALUE = OTHER_OUTPUT_VALUE + NNUE_HIDDEN;
constexpr std::size_t VALUE_COUNT = OUTPUT_BIAS_VALUE + 1;

}  // namespace nnue

constexpr std::size_t NNUE_HEADER_SIZE = 32;
constexpr std::size_t NNUE_FILE_SIZE = NNUE_HEADER_SIZE + 4 * nnue::VALUE_COUNT;
static_assert(NNUE_FILE_SIZE == 197412);

namespace nnue {

// The header this build writes and reads.
constexpr std::array<uint8_t, NNUE_HEADER_SIZE> encode_header() {
    std::array<uint8_t, NNUE_HEADER_SIZE> h{};
    for (std::size_t i = 0; i < MAGIC.size(); ++i) h[MAGIC_AT + i] = MAGIC[i];
    for (int i = 0; i < 2; ++i) h[VERSION_AT + i] = static_cast<uint8_t>(FORMAT_VERSION >> (8 * i));
    for (int i = 0; i < 2; ++i) h[FEATURE_SET_AT + i] = static_cast<uint8_t>(FEATURE_SET >> (8 * i));
    for (int i = 0; i < 4; ++i) h[HIDDEN_AT + i] = static_cast<uint8_t>(uint32_t{NNUE_HIDDEN} >> (8 * i));
    return h;
}

// Whether `bytes` can be read as a network of this build's shape: long enough
// for the header and the weights ("network file too short: ..."), then the
// header's magic, version and shape, each refused with a message that names
// the field, the file's value and this build's. Reserved header bytes and
// bytes past the weights are not looked at.
std::optional<Error> check_file(std::span<const uint8_t> bytes);

// A file of this build's size with its header written and every weight zero,
// for the writers to fill with set_value.
inline std::vector<uint8_t> blank_file() {
    std::vector<uint8_t> file(NNUE_FILE_SIZE, 0);
    const auto header = encode_header();
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

// Writes and reads value k of the weight part (k < VALUE_COUNT) as float32,
// little-endian. Reading needs a file that check_file accepted.
inline void set_value(std::span<uint8_t> file, std::size_t k, float v) {
    uint8_t* p = file.data() + NNUE_HEADER_SIZE + 4 * k;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
inline float value_at(std::span<const uint8_t> file, std::size_t k) {
    const uint8_t* p = file.data() + NNUE_HEADER_SIZE + 4 * k;
    const uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return std::bit_cast<float>(bits);
}

// ---------------------------------------------------------------------------
// Forward pass.

// The rectifier; a NaN counts as 0. No upper clip.
constexpr float relu(float x) { return x > 0.0f ? x : 0.0f; }

// The network output from the hidden sums of the side to move (`own`) and of
// the other side, each NNUE_HIDDEN long. `weight(i, 0)` is the output weight
// of the side to move's unit i and `weight(i, 1)` the other side's, so that
// the engine and the trainer read their own layouts of the same values.
//
// The order of operations is fixed: one running sum from the output bias,
// interleaved side to move / other side, one rounding per product and per sum
// (the build never contracts them into a fused multiply-add), so that every
// build, and the trainer, gives the same output to the bit.
template <class OutputWeight>
inline float forward(const float* own, const float* other, const OutputWeight& weight, float output_bias) {
    float result = output_bias;
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        result = result + weight(i, 0) * relu(own[i]);
        result = result + weight(i, 1) * relu(other[i]);
    }
    return result;
}

}  // namespace nnue

// Scales a network output to the 16-bit score: times NNUE_SCALE, clamped,
// truncated toward zero (NaN gives 0).
inline int16_t scale_output(float output) {
    const float x = output * NNUE_SCALE;
    if (std::isnan(x)) return 0;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(x));  // truncates toward zero
}

}  // namespace tarvix
