// Positions and records for the training-pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../../chess/test_util.h"
#include "chess/movegen.h"
#include "chess/position.h"
#include "chess/position/fen.h"
#include "engine/eval/psqt.h"
#include "training/data_format.h"
#include "training/network.h"

namespace tarvix::test {

inline Position training_fen(const std::string& text) {
    auto r = Fen::parse(text);
    if (!r) ADD_FAILURE() << "bad FEN " << text << ": " << r.error().message();
    return r ? r.value() : Position{};
}

inline Move training_move(const std::string& text) { return parse_move(text).value(); }

// Positions with every kind of piece, both sides to move, castling rights,
// few and many pieces.
inline const std::vector<std::string> TRAINING_FENS = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
    "4k3/8/8/8/8/8/4P3/4K3 w - - 5 39",
    "6k1/8/8/8/8/8/8/QQQQQQQK b - - 0 60",
};

// Positions reached by random legal moves from the start, labelled by the
// piece-square score; every `stride`-th position of each game is kept.
inline std::vector<training::Record> random_records(int count, uint64_t seed, int stride = 1) {
    std::mt19937_64 rng(seed);
    std::vector<training::Record> out;
    Position pos = training_fen(START_FEN);
    while (static_cast<int>(out.size()) < count) {
        std::vector<Move> moves;
        MoveGen gen(pos);
        for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves.push_back(m);
        if (moves.empty() || pos.past_states.size() > 120) {
            pos = training_fen(START_FEN);
            continue;
        }
        NoAccumulator none;
        pos.make_move_with(moves[rng() % moves.size()], none);
        if (pos.past_states.size() % stride != 0) continue;
        PSQTAccumulator psqt;
        psqt.reset(pos);
        const auto outcome = static_cast<training::Outcome>(rng() % 3);
        out.push_back(training::make_record(pos, score(pos, psqt.mg, psqt.eg), outcome));
    }
    return out;
}

// The network in the float32 file of format version 1, the format before
// integer inference, as the trainer wrote it then.
inline std::vector<uint8_t> float_network_file(const training::TrainNet& net) {
    std::vector<uint8_t> file(32 + 4 * (768 * NNUE_HIDDEN + 3 * NNUE_HIDDEN + 1), 0);  // 197412 with 64 units
    const uint8_t header[12] = {'T', 'R', 'V', 'X', 1, 0, 1, 0, NNUE_HIDDEN & 0xFF, NNUE_HIDDEN >> 8, 0, 0};
    std::copy(std::begin(header), std::end(header), file.begin());
    std::size_t at = 32;
    auto put = [&](float v) {
        const uint32_t bits = std::bit_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) file[at++] = static_cast<uint8_t>(bits >> (8 * i));
    };
    // The plain inputs' rows (a build of king buckets has more, which the
    // format never held).
    for (std::size_t k = 0; k < std::size_t{768} * NNUE_HIDDEN; ++k) put(net.feature_weights[k]);
    for (float w : net.feature_bias) put(w);
    for (int j = 0; j < NNUE_HIDDEN; ++j) put(net.output_stm[j]);
    for (int j = 0; j < NNUE_HIDDEN; ++j) put(net.output_other[j]);
    put(net.output_bias[0]);
    return file;
}

}  // namespace tarvix::test
