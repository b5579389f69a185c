// The evaluation network: 768 inputs per perspective (colour, role, square as
// seen from that side), 64 hidden units per perspective, a rectifier and one
// linear output over the side to move's and the other side's hidden layer.
// The network file is built into the executable; loading reorders it once into
// the in-memory layout below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"

namespace tarvix {

constexpr int NNUE_INPUTS = 768;
constexpr int NNUE_HIDDEN = 64;
constexpr std::size_t NNUE_FILE_SIZE = 197412;
constexpr float NNUE_SCALE = 252.0f;

// White-perspective and black-perspective feature index of a piece.
constexpr int feature_index_white(Piece p, Square s) { return 384 * p.color + 64 * p.role + s; }
constexpr int feature_index_black(Piece p, Square s) { return 384 * (1 - p.color) + 64 * p.role + (s ^ 56); }

struct NNUEAccumulator;

struct PerspectiveNet {
    alignas(64) float feature_weights[NNUE_HIDDEN][NNUE_INPUTS];  // [hidden unit][feature]
    alignas(64) float output_weights[NNUE_HIDDEN][2];  // (side to move, other side) per unit
    alignas(64) float feature_bias[NNUE_HIDDEN];
    float output_bias;

    // The built-in network.
    static Result<std::unique_ptr<PerspectiveNet>, Error> load();
    // A network file's bytes (header skipped, not checked).
    static Result<std::unique_ptr<PerspectiveNet>, Error> load_from(std::span<const uint8_t> bytes);

    float forward(const NNUEAccumulator& acc, Color side_to_move) const;
};

// The built-in network file's bytes.
std::span<const uint8_t> embedded_network();

struct NNUEAccumulator {
    std::vector<std::array<std::array<float, NNUE_HIDDEN>, 2>> stack;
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

// Scales a network output to the 16-bit score (NaN gives 0).
int16_t scale_output(float output);

}  // namespace tarvix
