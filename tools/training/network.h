// The trainer's copy of the evaluation network: the same 49,345 values as the
// engine's network file, kept in file order (feature rows of 64 hidden units),
// with a forward pass that adds and multiplies in exactly the engine's order,
// so that a trained network scores positions bit for bit as the engine will.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "chess/error.h"
#include "training/data_format.h"

namespace tarvix::training {

constexpr int INPUTS = 768;
constexpr int HIDDEN = 64;
constexpr std::size_t NETWORK_FILE_SIZE = 32 + 4 * (INPUTS * HIDDEN + 3 * HIDDEN + 1);
// The engine scores a position as the network output times this.
constexpr float OUTPUT_SCALE = 252.0f;

constexpr int white_feature(Piece p, Square s) { return 384 * p.color + 64 * p.role + s; }
constexpr int black_feature(Piece p, Square s) { return 384 * (1 - p.color) + 64 * p.role + (s ^ 56); }

struct TrainNet {
    std::vector<float> feature_weights = std::vector<float>(INPUTS * HIDDEN);  // [feature][unit]
    std::array<float, HIDDEN> feature_bias{};
    std::array<float, HIDDEN> output_stm{};    // paired with the side to move's hidden layer
    std::array<float, HIDDEN> output_other{};  // paired with the other side's
    float output_bias = 0.0f;

    // Small random values from a seed: feature weights and output weights
    // spread so that the first outputs are of the order of a pawn.
    static TrainNet random(uint64_t seed);

    std::vector<uint8_t> file_bytes() const;
    // Parses a network file (header not checked, as the engine does not check
    // it); refuses a file shorter than the format's size.
    static Result<TrainNet, Error> from_file_bytes(std::span<const uint8_t> bytes);
    static Result<TrainNet, Error> read_file(const std::string& path);
    // Writes through a temporary file and a rename, so that the target is
    // never left half-written.
    std::optional<Error> write_file(const std::string& path) const;

    // Hidden sums of both perspectives (row 0 white, row 1 black), built in
    // the engine's order: the biases, then each piece lowest square first.
    void accumulate(const Record& r, float (&acc)[2][HIDDEN]) const;
    // The network output for a record's position and side to move.
    float forward(const Record& r) const;
    float forward(const float (&acc)[2][HIDDEN], Color side_to_move) const;
};

// The engine's score of a network output: times 252, clamped, truncated.
int16_t scaled_score(float output);

}  // namespace tarvix::training
