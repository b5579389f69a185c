// The trainer's copy of the evaluation network (engine/eval/nnue/format.h
// defines it): the same 49,345 values as the network file, kept in file order
// (feature rows of 64 hidden units), with the engine's forward pass, so that a
// trained network scores positions bit for bit as the engine will.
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

struct TrainNet {
    std::vector<float> feature_weights = std::vector<float>(NNUE_INPUTS * NNUE_HIDDEN);  // [feature][unit]
    std::array<float, NNUE_HIDDEN> feature_bias{};
    std::array<float, NNUE_HIDDEN> output_stm{};    // paired with the side to move's hidden layer
    std::array<float, NNUE_HIDDEN> output_other{};  // paired with the other side's
    float output_bias = 0.0f;

    // Small random values from a seed: feature weights and output weights
    // spread so that the first outputs are of the order of a pawn.
    static TrainNet random(uint64_t seed);

    std::vector<uint8_t> file_bytes() const;
    // Parses a network file; refuses what the engine's loader refuses (a
    // file too short, or whose header names another magic, version or shape).
    static Result<TrainNet, Error> from_file_bytes(std::span<const uint8_t> bytes);
    static Result<TrainNet, Error> read_file(const std::string& path);
    // Writes through a temporary file and a rename, so that the target is
    // never left half-written.
    std::optional<Error> write_file(const std::string& path) const;

    // Hidden sums of both perspectives (row 0 white, row 1 black), built in
    // the engine's order: the biases, then each piece lowest square first.
    void accumulate(const Record& r, float (&acc)[2][NNUE_HIDDEN]) const;
    // The network output for a record's position and side to move.
    float forward(const Record& r) const;
    float forward(const float (&acc)[2][NNUE_HIDDEN], Color side_to_move) const;
};

}  // namespace tarvix::training
