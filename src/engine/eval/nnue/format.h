// The evaluation network, defined once: its shape, its integer arithmetic,
// the file that stores it and the scale of its output; the numbering of its
// input features is nnue/features.h. The engine's loader and accumulator, the
// trainer, the quantiser, the provisional-network generator and the tests all
// read these two files, so another shape (the CMake switches below) or another
// of the three activations is a change here alone; the file's header names
// the shape, so that files of another shape are refused. A new activation
// also needs its output-layer kernel (forward.h) and the trainer's float form
// of it; a new feature set, the accumulator's update (update.h) and the
// feature index (features.h).
//
// The network: NNUE_INPUTS inputs per perspective (768, times the king
// buckets of features.h), NNUE_HIDDEN hidden units per perspective, an
// activation, and a linear output over the side to move's and the other
// side's hidden layer with one of OUTPUT_BUCKETS sets of output weights,
// chosen by the number of pieces on the board. The build's shape comes from
// three CMake switches (compile definitions; their defaults, the built-in
// network's shape, are in cmake/network_shape.cmake):
//   TARVIX_NET_KING_BUCKETS    0 (plain inputs), 1 (the mirror alone), 4, 8,
//                              10, 16 or 32
//   TARVIX_NET_HIDDEN          256; any multiple of 32 (the AVX-512 lanes)
//   TARVIX_NET_OUTPUT_BUCKETS  1; or 2, 4, 8 (a divisor of 32)
// and the activation from the constant ACTIVATION below; everything else
// (kernels, trainer, quantiser, provisional network, file header) follows.
//
// The arithmetic is integer, so that every build (vector or not) computes the
// same score to the unit. A trained float weight w of the input layer
// (feature weights and biases) is stored as round(w * 255), int16; a hidden
// sum is the bias plus the rows of the position's pieces, in int16 taken
// modulo 2^16 (what the vector adds do; the trainer writes networks whose
// sums stay inside the range in every position). An output weight is stored
// as round(w * OUTPUT_SCALE), int16, and an output bias as
// round(b * OUTPUT_UNIT), int32. Per activation, with x a hidden sum and w
// its output weight, the output is the output bias plus, over both
// perspectives' units, in int32 taken modulo 2^32:
//   Relu                 max(x, 0) * w                   OUTPUT_SCALE 512
//   ClippedRelu          clamp(x, 0, 255) * w            OUTPUT_SCALE 64
//   SquaredClippedRelu   int16(v * w) * v,  v = clamp(x, 0, 255),
//                                                        OUTPUT_SCALE 64
// where int16(...) keeps the low 16 bits (the 16-bit vector multiply). For
// the squared one the trainer keeps |w| <= 128 (2.0 in float terms), so that
// v * w fits 16 bits and the product is the exact v * v * w; the vector code
// then needs only 16-bit multiplies and pairwise 32-bit sums.
// OUTPUT_UNIT, the integer output of a float output of 1.0, is 255 *
// OUTPUT_SCALE for the first two and 255 * 255 * 64 for the squared one; the
// score is the output times 252 / OUTPUT_UNIT, truncated toward zero.
//
// The output bucket of a position with n pieces (kings included) is
// (n - 2) / (32 / OUTPUT_BUCKETS), kept within 0 .. OUTPUT_BUCKETS - 1: with
// 8 buckets, 2 to 5 pieces use bucket 0, 30 to 32 bucket 7.
//
// The file, all little-endian:
//   header, 64 bytes:
//     0   4  magic "TRVX"
//     4   2  format version (uint16), now 3 (version 2 had no buckets, see
//            below; version 1 held float32 weights)
//     6   2  input feature set (uint16): 1 is the 768 inputs of features.h,
//            per king bucket
//     8   4  hidden units per perspective (uint32), NNUE_HIDDEN
//     12  2  activation (uint16): 1 the rectifier max(0, x), 2 the clipped
//            rectifier clamp(x, 0, 1), 3 its square (in float terms)
//     14  2  input-layer scale (uint16), 255
//     16  2  output-layer scale (uint16), OUTPUT_SCALE
//     18  1  king buckets (uint8), KING_BUCKETS (1 without buckets)
//     19  1  mirrored (uint8): 1 when a king on files a-d mirrors its
//            perspective's board, else 0
//     20  4  CRC-32 of the weight part (uint32)
//     24  1  output buckets (uint8), OUTPUT_BUCKETS
//     25  7  reserved, written as zero, not read
//     32  32 the king-bucket map of features.h, one byte per square of the
//            king's half; all zero without buckets
//   weights, in this order:
//     NNUE_INPUTS feature rows of NNUE_HIDDEN hidden-unit weights
//       (feature-major), int16,
//     NNUE_HIDDEN feature biases, int16,
//     per output bucket, NNUE_HIDDEN output weights paired with the side to
//       move's hidden units, then NNUE_HIDDEN paired with the other side's,
//       int16,
//     OUTPUT_BUCKETS output biases, int32.
//   Bytes past the output biases are ignored (and not in the checksum).
// A file of version 2 (generation 11 and before) is the first 32 bytes of
// this header, with bytes 18-19 and 24-31 reserved, and the weights right
// after them: the same weights for plain inputs and one output bucket, which
// is how it is read.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"
#include "engine/eval/nnue/features.h"

// Set by CMake for every target, as TARVIX_NET_KING_BUCKETS is.
#if !defined(TARVIX_NET_HIDDEN) || !defined(TARVIX_NET_OUTPUT_BUCKETS)
#error "TARVIX_NET_HIDDEN and TARVIX_NET_OUTPUT_BUCKETS are set by the build (cmake/network_shape.cmake)"
#endif

namespace tarvix {

// ---------------------------------------------------------------------------
// Shape and arithmetic.

constexpr int NNUE_HIDDEN = TARVIX_NET_HIDDEN;
static_assert(NNUE_HIDDEN > 0 && NNUE_HIDDEN % 32 == 0, "TARVIX_NET_HIDDEN must be a multiple of 32");

namespace nnue {

// The activation of the hidden units.
// - Relu, max(0, x): the activation of the 64-unit networks up to
//   generation 9. Being positively homogeneous, it lets the quantiser rescale
//   a unit whose sums could leave the int16 range without changing what the
//   network computes.
// - ClippedRelu, clamp(x, 0, 1): bounded, so the output scale can be 64 and
//   the hidden sums' range is the input weights' business alone.
// - SquaredClippedRelu, clamp(x, 0, 1)^2: the same bound, and a unit can
//   answer more sharply near 1 than near 0. The built-in network's: at 256
//   units on the same data it fitted better than the clipped rectifier and
//   led it by about 30 Elo over 500 games.
// The clipped ones need networks trained for them (clipping a rectifier
// network at 1.0 cut 41 % of generation 9's hidden units).
enum class Activation : uint16_t { Relu = 1, ClippedRelu = 2, SquaredClippedRelu = 3 };
constexpr Activation ACTIVATION = Activation::SquaredClippedRelu;

constexpr const char* name_of(Activation a) {
    switch (a) {
        case Activation::Relu:
            return "ReLU";
        case Activation::ClippedRelu:
            return "clipped ReLU";
        case Activation::SquaredClippedRelu:
            return "SCReLU";
    }
    return "?";
}

// Fixed-point scales: a float weight w is the integer round(w * scale).
// The input layer's 255 leaves room for hidden sums up to 128 in float
// terms; today's networks reach about 21 on real positions and 98 at worst.
// With the rectifier, the output layer's 512, rather than the 64 that suits
// activations clipped at 1, keeps the output weights' rounding small against
// activations of that size: on self-play positions the mean difference from
// the float network is 2.3 units at 512 and 20 units at 64.
constexpr int INPUT_SCALE = 255;
constexpr int output_scale_of(Activation a) { return a == Activation::Relu ? 512 : 64; }
constexpr int OUTPUT_SCALE = output_scale_of(ACTIVATION);

// The integer output that stands for a float output of 1.0.
constexpr int64_t output_unit_of(Activation a) {
    return a == Activation::SquaredClippedRelu ? int64_t{INPUT_SCALE} * INPUT_SCALE * output_scale_of(a)
                                               : int64_t{INPUT_SCALE} * output_scale_of(a);
}
constexpr int64_t OUTPUT_UNIT = output_unit_of(ACTIVATION);

// The clipped activations' ceiling in the integers: 1.0 in float terms.
constexpr int CLIP = INPUT_SCALE;

// The largest |output weight| the integers hold: for the squared activation
// CLIP * w must fit 16 bits (128 * 255 = 32640), for the others the int16
// range itself.
constexpr int output_weight_max_of(Activation a) {
    return a == Activation::SquaredClippedRelu ? 32767 / CLIP : 32767;
}
constexpr int OUTPUT_WEIGHT_MAX = output_weight_max_of(ACTIVATION);

// The activation of one hidden sum in the integers, as the output layer
// multiplies it: the rectified sum, the clipped one, or for the squared
// activation the clipped one (its second factor comes in the product).
template <Activation A>
constexpr int32_t activate(int16_t x) {
    if constexpr (A == Activation::Relu)
        return std::max<int32_t>(x, 0);
    else
        return std::clamp<int32_t>(x, 0, CLIP);
}

// One unit's term of the output, exactly as the vector code computes it.
template <Activation A>
constexpr int32_t output_term(int16_t x, int16_t w) {
    const int32_t v = activate<A>(x);
    if constexpr (A == Activation::SquaredClippedRelu)
        return static_cast<int16_t>(v * w) * v;  // low 16 bits of v * w, as the 16-bit multiply
    else
        return v * w;
}

}  // namespace nnue

// The engine's score of a position is the network output (in float terms)
// times this, so that a trained network's scores read in the units of the
// hand-made evaluation.
constexpr int NNUE_SCORE_SCALE = 252;
constexpr float NNUE_SCALE = static_cast<float>(NNUE_SCORE_SCALE);

namespace nnue {

// The integer output (output bias plus products, scale OUTPUT_UNIT) as a
// score: times 252 / OUTPUT_UNIT, truncated toward zero, clamped to 16 bits.
constexpr int16_t score_of(int32_t output) {
    const int64_t x = int64_t{output} * NNUE_SCORE_SCALE / OUTPUT_UNIT;
    return static_cast<int16_t>(std::clamp<int64_t>(x, -32768, 32767));
}

// The output bucket of a position with `pieces` pieces on the board.
constexpr int OUTPUT_BUCKETS = TARVIX_NET_OUTPUT_BUCKETS;
static_assert(OUTPUT_BUCKETS >= 1 && OUTPUT_BUCKETS <= 32 && 32 % OUTPUT_BUCKETS == 0,
              "TARVIX_NET_OUTPUT_BUCKETS must divide 32");
constexpr int output_bucket(int pieces) {
    return std::clamp((pieces - 2) / (32 / OUTPUT_BUCKETS), 0, OUTPUT_BUCKETS - 1);
}

// The build's shape as text, for messages: "768 -> 2x256 SCReLU -> 1",
// "768x10 (king buckets, mirrored) -> 2x512 SCReLU -> 8 (output buckets)".
std::string shape_name();

// ---------------------------------------------------------------------------
// File layout.

constexpr std::array<uint8_t, 4> MAGIC = {'T', 'R', 'V', 'X'};
constexpr uint16_t FORMAT_VERSION = 3;
// The format before buckets, still read (see above).
constexpr uint16_t FORMAT_VERSION_2 = 2;
// The feature numbering of features.h: colour, role and square per
// perspective, per king bucket.
constexpr uint16_t FEATURE_SET = 1;

// Byte offsets of the header's fields.
constexpr std::size_t MAGIC_AT = 0;
constexpr std::size_t VERSION_AT = 4;          // uint16
constexpr std::size_t FEATURE_SET_AT = 6;      // uint16
constexpr std::size_t HIDDEN_AT = 8;           // uint32
constexpr std::size_t ACTIVATION_AT = 12;      // uint16
constexpr std::size_t INPUT_SCALE_AT = 14;     // uint16
constexpr std::size_t OUTPUT_SCALE_AT = 16;    // uint16
constexpr std::size_t KING_BUCKETS_AT = 18;    // uint8
constexpr std::size_t MIRRORED_AT = 19;        // uint8
constexpr std::size_t CHECKSUM_AT = 20;        // uint32
constexpr std::size_t OUTPUT_BUCKETS_AT = 24;  // uint8
constexpr std::size_t BUCKET_MAP_AT = 32;      // 32 bytes
constexpr std::size_t HEADER_SIZE = 64;
constexpr std::size_t HEADER_SIZE_2 = 32;  // of version 2

// Index of the first int16 value of each block of the weight part, in file
// order, and the int32 output biases after them.
constexpr std::size_t FEATURE_WEIGHT_VALUE = 0;
constexpr std::size_t FEATURE_BIAS_VALUE = FEATURE_WEIGHT_VALUE + std::size_t{NNUE_INPUTS} * NNUE_HIDDEN;
constexpr std::size_t OUTPUT_WEIGHT_VALUE = FEATURE_BIAS_VALUE + NNUE_HIDDEN;
constexpr std::size_t own_output_value(int bucket) {
    return OUTPUT_WEIGHT_VALUE + std::size_t(2 * bucket) * NNUE_HIDDEN;
}
constexpr std::size_t other_output_value(int bucket) { return own_output_value(bucket) + NNUE_HIDDEN; }
constexpr std::size_t INT16_VALUE_COUNT = own_output_value(OUTPUT_BUCKETS);
// Bytes of the weight part, and of a whole file of this build's format.
constexpr std::size_t OUTPUT_BIAS_BYTE = 2 * INT16_VALUE_COUNT;  // within the weight part
constexpr std::size_t WEIGHT_BYTES = OUTPUT_BIAS_BYTE + 4 * OUTPUT_BUCKETS;
constexpr std::size_t FILE_SIZE = HEADER_SIZE + WEIGHT_BYTES;

// The header this build writes and reads, with a zero checksum (seal() sets
// it once the weights are in).
std::array<uint8_t, HEADER_SIZE> encode_header();

// CRC-32 (the polynomial of zip and PNG) of `bytes`.
uint32_t crc32(std::span<const uint8_t> bytes);

// Whether `bytes` can be read as a network of this build's shape: long enough
// for the header ("network file too short: ..."), then the header's magic,
// version, shape (feature set, hidden units, activation, scales, king
// buckets, mirror, bucket map, output buckets), each refused with a message
// that names the field, the file's value and this build's, and both shapes
// whole, then long enough for the weights (the same "too short"), and last
// the checksum of the weights. Reserved header bytes and bytes past the
// weights are not looked at. A file of version 2 is a network of plain
// inputs and one output bucket.
std::optional<Error> check_file(std::span<const uint8_t> bytes);

// The weight part of a file that check_file accepted (after the header of
// its version), for value_at and output_bias_at.
std::span<const uint8_t> weights_of(std::span<const uint8_t> file);

// The shape of this build's networks, the only one the loader accepts, as a
// user reads it: "768 inputs, 256 hidden units per perspective, SCReLU" for
// the built-in network's; with buckets, "12288 inputs (16 king buckets of
// 768, mirrored), 96 hidden units per perspective, SCReLU, 8 output buckets".
std::string shape_text();

// A file of this build's size with its header written and every weight zero,
// for the writers to fill with set_value and set_output_bias, then seal.
std::vector<uint8_t> blank_file();
// Writes the checksum of the weight part into the header.
void seal(std::span<uint8_t> file);

// Writes int16 value k of the weight part (k < INT16_VALUE_COUNT) and the
// output bias of a bucket into a file of this build's format (blank_file's).
inline void set_value(std::span<uint8_t> file, std::size_t k, int16_t v) {
    uint8_t* p = file.data() + HEADER_SIZE + 2 * k;
    const auto bits = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(bits);
    p[1] = static_cast<uint8_t>(bits >> 8);
}
inline void set_output_bias(std::span<uint8_t> file, int bucket, int32_t v) {
    const auto bits = static_cast<uint32_t>(v);
    const std::size_t at = HEADER_SIZE + OUTPUT_BIAS_BYTE + 4 * std::size_t(bucket);
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}
// Reads them from a weight part (weights_of).
inline int16_t value_at(std::span<const uint8_t> weights, std::size_t k) {
    const uint8_t* p = weights.data() + 2 * k;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}
inline int32_t output_bias_at(std::span<const uint8_t> weights, int bucket) {
    const uint8_t* p = weights.data() + OUTPUT_BIAS_BYTE + 4 * std::size_t(bucket);
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

}  // namespace nnue

constexpr std::size_t NNUE_HEADER_SIZE = nnue::HEADER_SIZE;
constexpr std::size_t NNUE_FILE_SIZE = nnue::FILE_SIZE;

}  // namespace tarvix
