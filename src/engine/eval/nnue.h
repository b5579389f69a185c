// The engine's evaluation network: the weights in the in-memory layout that
// the accumulator reads, and the accumulator of hidden sums that follows make
// and unmake. The network itself (shape, file, feature numbering, output
// scale, forward pass) is defined in nnue/format.h. The network file is built
// into the executable; loading reorders it once into the layout below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"
#include "engine/eval/nnue/format.h"

namespace tarvix {

struct NNUEAccumulator;

struct PerspectiveNet {
    // Feature-major, as the file stores it: the 64 hidden-unit weights of one
    // input feature are contiguous (256 bytes, four cache lines), so adding or
    // removing a piece is a short run of vector additions. A hidden-unit-major
    // layout would touch 128 scattered cache lines per update, about nine
    // times slower, for the same per-element arithmetic. Everything outside
    // the loader goes through feature_weight(hidden, feature).
    alignas(64) float feature_weights[NNUE_INPUTS][NNUE_HIDDEN];  // [feature][hidden unit]
    alignas(64) float output_weights[NNUE_HIDDEN][2];             // (side to move, other side) per unit
    alignas(64) float feature_bias[NNUE_HIDDEN];
    float output_bias;

    float feature_weight(int hidden, int feature) const { return feature_weights[feature][hidden]; }
    float& feature_weight(int hidden, int feature) { return feature_weights[feature][hidden]; }
    const float* feature_row(int feature) const { return feature_weights[feature]; }

    // The built-in network. It cannot fail on the built-in bytes; should it
    // ever, the program stops with "Failed to load NNUE network: ...".
    static Result<std::unique_ptr<PerspectiveNet>, Error> load();
    // A network file's bytes, checked by nnue::check_file: a file too short
    // for the weights, or whose header names another magic, version or shape,
    // is an error; reserved header bytes and bytes past the output bias are
    // ignored.
    static Result<std::unique_ptr<PerspectiveNet>, Error> load_from(std::span<const uint8_t> bytes);
    // A network file read by read_network_file, then as load_from: the
    // EvalFile option and the data generator's --net.
    static Result<std::unique_ptr<PerspectiveNet>, Error> load_file(const std::string& path);

    // The raw network output for the accumulator's sums: nnue::forward over
    // this layout.
    float forward(const NNUEAccumulator& acc, Color side_to_move) const;
};

// The built-in network file's bytes.
std::span<const uint8_t> embedded_network();

// The bytes of the network file at `path` (relative to the working
// directory), for load_from or the trainer: the one reader of network files.
// What is not a regular file, cannot be read or is larger than
// MAX_NETWORK_FILE_BYTES is an error naming the file; whether the bytes are
// a network is for nnue::check_file to say.
Result<std::vector<uint8_t>, Error> read_network_file(const std::string& path);
constexpr std::size_t MAX_NETWORK_FILE_BYTES = std::size_t{64} << 20;

using Accumulation = std::array<std::array<float, NNUE_HIDDEN>, 2>;

// Hidden-layer sums of both perspectives, following make and unmake. Unmake
// restores a saved copy instead of subtracting, so it is exact to the bit.
struct NNUEAccumulator {
    std::vector<Accumulation> stack;
    const PerspectiveNet* net;
    alignas(64) float accumulation[2][NNUE_HIDDEN];  // row 0 white perspective, row 1 black

    NNUEAccumulator(const PerspectiveNet& network, const Position& pos);

    void reset(const Position& pos);
    void push();
    void pop();
    void add_piece(Piece p, Square s);
    void remove_piece(Piece p, Square s);

    // Network output x 252, clamped to 16 bits, from the side to move's view.
    int16_t evaluate(Color side_to_move) const;
};

}  // namespace tarvix
