// The trainer's two copies of the evaluation network (engine/eval/nnue/format.h
// and features.h define it). TrainNet holds float weights in file order
// (feature rows of NNUE_HIDDEN hidden units, then the biases, then the output
// weights of each output bucket) and is what the optimiser trains;
// QuantisedNet holds the integers the network file stores, with a plain
// reference of the engine's integer arithmetic. A trained network is written quantised: quantise()
// turns the floats into the integers, and the engine's vector code must
// score every position exactly as QuantisedNet::score does.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chess/error.h"
#include "engine/eval/nnue/format.h"
#include "training/data_format.h"

namespace tarvix::training {

// The largest float weights the integers hold: the trainer keeps its weights
// inside these, so that the file stores what was trained.
// - Feature weights and biases: with the rectifier, whatever int16 holds (the
//   quantiser rescales a unit whose sums could leave the range). The clipped
//   activations cannot be rescaled, so their 33 terms (a bias and at most 32
//   pieces) must fit as they are: 992 / 255 (33 * 992 <= 32767), about 3.9.
// - Output weights: nnue::OUTPUT_WEIGHT_MAX in the integers (2.0 for the
//   squared activation, whose v * w must fit 16 bits).
constexpr float INPUT_WEIGHT_LIMIT = nnue::ACTIVATION == nnue::Activation::Relu
                                         ? 32767.0f / nnue::INPUT_SCALE
                                         : static_cast<float>(32767 / 33) / nnue::INPUT_SCALE;
constexpr float OUTPUT_WEIGHT_LIMIT = static_cast<float>(nnue::OUTPUT_WEIGHT_MAX) / nnue::OUTPUT_SCALE;

// The activation of a hidden sum in float terms (1.0 is nnue::CLIP in the
// integers), and its slope, for the trainer's gradients. At the corners (0,
// and 1 for the clipped ones) the slope is taken as 0.
constexpr float activation(float x) {
    using nnue::Activation;
    if constexpr (nnue::ACTIVATION == Activation::Relu) return x > 0.0f ? x : 0.0f;
    const float v = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    return nnue::ACTIVATION == Activation::SquaredClippedRelu ? v * v : v;
}
constexpr float activation_slope(float x) {
    using nnue::Activation;
    if constexpr (nnue::ACTIVATION == Activation::Relu) return x > 0.0f ? 1.0f : 0.0f;
    if (x <= 0.0f || x >= 1.0f) return 0.0f;
    return nnue::ACTIVATION == Activation::SquaredClippedRelu ? 2.0f * x : 1.0f;
}

// A float network output as a score: times NNUE_SCALE, clamped, truncated
// toward zero (NaN gives 0).
int16_t scale_output(float output);

// The inputs of a record's position for both perspectives (nnue/features.h:
// each perspective's king chooses its bucket and mirror), lowest square
// first, and its output bucket: what the trainer's passes read.
struct Inputs {
    uint16_t features[2][32];  // [perspective][piece]
    int count = 0;
    int bucket = 0;
};
Inputs inputs_of(const Record& r);

constexpr std::size_t OUTPUT_WEIGHTS = std::size_t{nnue::OUTPUT_BUCKETS} * NNUE_HIDDEN;

struct QuantisedNet {
    std::vector<int16_t> feature_weights =
        std::vector<int16_t>(std::size_t{NNUE_INPUTS} * NNUE_HIDDEN);  // [feature][unit]
    std::array<int16_t, NNUE_HIDDEN> feature_bias{};
    // [output bucket][unit]: paired with the side to move's hidden layer, and
    // with the other side's.
    std::vector<int16_t> output_stm = std::vector<int16_t>(OUTPUT_WEIGHTS);
    std::vector<int16_t> output_other = std::vector<int16_t>(OUTPUT_WEIGHTS);
    std::array<int32_t, nnue::OUTPUT_BUCKETS> output_bias{};

    std::vector<uint8_t> file_bytes() const;
    // Parses a network file; refuses what the engine's loader refuses.
    static Result<QuantisedNet, Error> from_file_bytes(std::span<const uint8_t> bytes);

    // The reference of the engine's arithmetic, one position at a time and
    // with no vector code: each hidden sum from scratch (wrapped to int16
    // only at the end, which is the same modulo 2^16), activated and
    // multiplied as nnue::output_term says, the terms summed in 64 bits and
    // wrapped to int32.
    void accumulate(const Record& r, int16_t (&acc)[2][NNUE_HIDDEN]) const;
    int32_t output(const Record& r) const;
    int16_t score(const Record& r) const { return nnue::score_of(output(r)); }
};

// What quantise() had to do beyond rounding.
struct QuantisationReport {
    // Hidden units whose sums could leave the int16 range in some position.
    // With the rectifier their feature weights and bias are scaled down by a
    // factor c and their output weights up by 1/c, which the rectifier
    // (max(0, c x) = c max(0, x) for c > 0) turns into the same network
    // before rounding: rescaled. The clipped activations allow no such
    // rescaling: a unit whose integer sums could still leave the range may
    // wrap (the trainer's weight limits keep its networks out of this).
    int rescaled_units = 0;
    int wrapping_units = 0;
    // Weights beyond the int16 range (after any rescaling), clipped.
    int clipped_weights = 0;
    // The largest output the integers could reach in any position (in the
    // worst output bucket); beyond 2^31 the output could wrap.
    double worst_output = 0;
};

struct TrainNet {
    std::vector<float> feature_weights =
        std::vector<float>(std::size_t{NNUE_INPUTS} * NNUE_HIDDEN);  // [feature][unit]
    std::array<float, NNUE_HIDDEN> feature_bias{};
    // [output bucket][unit], as QuantisedNet's.
    std::vector<float> output_stm = std::vector<float>(OUTPUT_WEIGHTS);
    std::vector<float> output_other = std::vector<float>(OUTPUT_WEIGHTS);
    std::array<float, nnue::OUTPUT_BUCKETS> output_bias{};

    // Small random values from a seed: feature weights and output weights
    // spread so that the first outputs are of the order of a pawn.
    static TrainNet random(uint64_t seed);

    // The integers of the network file: each weight times its layer's scale,
    // rounded to nearest, after any rescaling of units (see
    // QuantisationReport), and clipped to what the integers hold (int16,
    // the output weights to nnue::OUTPUT_WEIGHT_MAX).
    QuantisedNet quantised(QuantisationReport* report = nullptr) const;
    // The floats a quantised network stands for.
    static TrainNet dequantised(const QuantisedNet& q);

    // The network file of quantised().
    std::vector<uint8_t> file_bytes() const;
    // Parses a network file: this build's format (the floats of its
    // integers), refused as the engine's loader refuses it, or a file of
    // version 1, whose weights were float32 (read exactly, for training on
    // from an old network or quantising it).
    static Result<TrainNet, Error> from_file_bytes(std::span<const uint8_t> bytes);
    static Result<TrainNet, Error> read_file(const std::string& path);
    // Writes the quantised file through a temporary file and a rename, so
    // that the target is never left half-written.
    std::optional<Error> write_file(const std::string& path) const;

    // Hidden sums of both perspectives (row 0 white, row 1 black): the
    // biases, then each piece lowest square first.
    void accumulate(const Inputs& in, float (&acc)[2][NNUE_HIDDEN]) const;
    void accumulate(const Record& r, float (&acc)[2][NNUE_HIDDEN]) const { accumulate(inputs_of(r), acc); }
    // The float network output for a record's position and side to move.
    float forward(const Record& r) const;
    float forward(const float (&acc)[2][NNUE_HIDDEN], Color side_to_move, int bucket) const;
};

// How far the quantised network's scores are from the float network's, in
// the engine's units, over some positions.
struct QuantisationError {
    double mean = 0;
    int largest = 0;
    std::size_t positions = 0;
};
QuantisationError quantisation_error(const TrainNet& net, const QuantisedNet& q,
                                     std::span<const Record> records);

}  // namespace tarvix::training
