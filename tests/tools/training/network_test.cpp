#include "training/network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../../engine/eval/nnue/test_net.h"
#include "engine/eval/nnue.h"
#include "training_test_util.h"

namespace tarvix::training {
namespace {

// A random network of a trained network's magnitudes (the built-in one's
// feature weights average 0.5 in size, its output weights 0.2): hidden sums
// of a few units on both sides of zero, outputs of some pawns either way.
TrainNet spread_network(uint64_t seed) {
    TrainNet net;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> feature(-1.0f, 1.0f);
    std::uniform_real_distribution<float> output(-0.4f, 0.4f);
    for (float& w : net.feature_weights) w = feature(rng);
    for (float& b : net.feature_bias) b = feature(rng);
    for (float& w : net.output_stm) w = output(rng);
    for (float& w : net.output_other) w = output(rng);
    net.output_bias.fill(0.125f);
    return net;
}

// Positions of every kind, and those of random games from the start (with
// captures, promotions and castling), as records.
std::vector<Position> test_positions() {
    std::vector<Position> positions;
    for (const auto& text : test::TRAINING_FENS) positions.push_back(test::training_fen(text));
    std::mt19937_64 rng(2);
    for (int game = 0; game < 20; ++game) {
        Position pos = test::training_fen(START_FEN);
        for (int ply = 0; ply < 150; ++ply) {
            std::vector<Move> moves;
            MoveGen gen(pos);
            for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves.push_back(m);
            if (moves.empty()) break;
            NoAccumulator none;
            pos.make_move_with(moves[rng() % moves.size()], none);
            positions.push_back(pos);
        }
    }
    return positions;
}

TEST(QuantisedNet, FileLayout) {
    TrainNet net = spread_network(5);
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) net.output_bias[b] = 0.125f * static_cast<float>(b + 1);
    const auto bytes = net.file_bytes();
    ASSERT_EQ(bytes.size(), NNUE_FILE_SIZE);
    const auto header = test::expected_header();
    for (std::size_t i = 0; i < header.size(); ++i)
        if (i < nnue::CHECKSUM_AT || i >= nnue::CHECKSUM_AT + 4) {
            EXPECT_EQ(bytes[i], header[i]) << "header byte " << i;
        }
    auto int16_at = [&](std::size_t offset) {
        return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
    };
    constexpr int H = NNUE_HIDDEN;
    constexpr int B = nnue::OUTPUT_BUCKETS;
    const std::size_t last = std::size_t{NNUE_INPUTS} * H - 1;
    const std::size_t bias_at = 64 + 2 * std::size_t{NNUE_INPUTS} * H;
    EXPECT_EQ(int16_at(64), std::lround(net.feature_weights[0] * 255.0));
    EXPECT_EQ(int16_at(64 + 2 * last), std::lround(net.feature_weights[last] * 255.0));
    EXPECT_EQ(int16_at(bias_at), std::lround(net.feature_bias[0] * 255.0));
    for (int b = 0; b < B; ++b) {
        const std::size_t at = bias_at + 2 * H + std::size_t(b) * 4 * H;
        EXPECT_EQ(int16_at(at), std::lround(net.output_stm[b * H] * nnue::OUTPUT_SCALE)) << b;
        EXPECT_EQ(int16_at(at + 2 * H), std::lround(net.output_other[b * H] * nnue::OUTPUT_SCALE)) << b;
        int32_t bias;
        std::memcpy(&bias, bytes.data() + bias_at + 2 * H + 4 * B * H + 4 * b,
                    4);                                             // the machine is little-endian
        EXPECT_EQ(bias, 0.125 * (b + 1) * nnue::OUTPUT_UNIT) << b;  // 0.125 * 255 * 255 * 64 for SCReLU
    }

    // Read back, the floats of the integers write the same file.
    auto back = TrainNet::from_file_bytes(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().file_bytes(), bytes);
    EXPECT_FALSE(TrainNet::from_file_bytes(std::span(bytes).first(bytes.size() - 1)).ok());
}

// The engine's integer evaluation (incremental, lazy, vector code) is the
// trainer's plain reference exactly, on every position: for the built-in
// network, for a quantised random one, and for one whose weights span the
// whole int16 range, so that the sums wrap and the products are at their
// largest.
TEST(QuantisedNet, EngineScoresEveryPositionAsTheReference) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> any(-32768, 32767);
    QuantisedNet extreme;
    for (int16_t& w : extreme.feature_weights) w = static_cast<int16_t>(any(rng));
    for (int16_t& w : extreme.feature_bias) w = static_cast<int16_t>(any(rng));
    for (auto* row : {&extreme.output_stm, &extreme.output_other})
        for (int16_t& w : *row) w = static_cast<int16_t>(any(rng));
    // A bias of the size of the terms, so that outputs of both signs come:
    // the clipped activations' terms are some thousand times smaller.
    extreme.output_bias.fill(nnue::ACTIVATION == nnue::Activation::Relu ? -987654321 : -987654);
    const auto built_in = QuantisedNet::from_file_bytes(embedded_network());
    ASSERT_TRUE(built_in.ok());
    const std::pair<const char*, std::vector<uint8_t>> networks[] = {
        {"built-in", built_in.value().file_bytes()},
        {"random", spread_network(11).file_bytes()},
        {"extreme", extreme.file_bytes()},
    };
    const auto positions = test_positions();
    for (const auto& network : networks) {
        // Named references, not a structured binding: clang 14 cannot
        // capture a binding in the lambda below.
        const auto& name = network.first;
        const auto& bytes = network.second;
        const auto reference = QuantisedNet::from_file_bytes(bytes);
        const auto engine = PerspectiveNet::load_from(bytes);
        ASSERT_TRUE(reference.ok() && engine.ok()) << name;
        int positive = 0, negative = 0;
        auto check = [&](const Position& pos, const NNUEAccumulator& acc) {
            const Record r = make_record(pos, 0, Outcome::Draw);
            const Accumulation& sums = acc.current(pos);
            const int32_t output =
                engine.value()->forward(sums.rows[pos.side_to_move], sums.rows[~pos.side_to_move],
                                        nnue::output_bucket(popcount(pos.occupied)));
            ASSERT_EQ(output, reference.value().output(r)) << name << " " << Fen::format(pos);
            ASSERT_EQ(acc.evaluate(pos), reference.value().score(r)) << name;
            positive += output > 0;
            negative += output < 0;
        };
        for (const auto& text : test::TRAINING_FENS) {
            const Position pos = test::training_fen(text);
            check(pos, NNUEAccumulator(*engine.value(), pos));
        }
        // Along random games, through the accumulator's updates.
        std::mt19937_64 moves_rng(2);
        for (int game = 0; game < 20; ++game) {
            Position pos = test::training_fen(START_FEN);
            NNUEAccumulator acc(*engine.value(), pos);
            for (int ply = 0; ply < 150; ++ply) {
                std::vector<Move> moves;
                MoveGen gen(pos);
                for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves.push_back(m);
                if (moves.empty()) break;
                pos.make_move_with(moves[moves_rng() % moves.size()], acc);
                check(pos, acc);
            }
        }
        EXPECT_GT(positive, 100) << name;
        EXPECT_GT(negative, 100) << name;
    }
}

// The quantised network's score is the float network's within what rounding
// the weights can do, position by position: each hidden sum is off by at most
// half a step (1/510) per term, each output weight by half a step
// (1 / (2 * OUTPUT_SCALE), 1/1024 with the rectifier), so that
//   |q - f| <= 252 * (sum over units of |output weight| * slope * (pieces + 1) / 510
//                     + activation / (2 * OUTPUT_SCALE), plus 0.5 / OUTPUT_UNIT
//                     for the bias) + 1
// (slope the activation's steepest, 2 for SCReLU, 1 for the others; the last
// 1 for the truncation to whole units). A wrong scale, rounding that always
// goes one way or a weight in the wrong place breaks it.
TEST(QuantisedNet, ScoresStayWithinTheRoundingOfTheFloatNetwork) {
    const TrainNet net = spread_network(23);
    QuantisationReport report;
    const QuantisedNet q = net.quantised(&report);
    EXPECT_EQ(report.rescaled_units, 0);
    EXPECT_EQ(report.clipped_weights, 0);
    int largest = 0;
    double sum = 0.0;
    const auto positions = test_positions();
    for (const auto& pos : positions) {
        const Record r = make_record(pos, 0, Outcome::Draw);
        int16_t sums[2][NNUE_HIDDEN];
        q.accumulate(r, sums);
        const int terms = popcount(pos.occupied) + 1;
        const int16_t* own = sums[pos.side_to_move];
        const int16_t* other = sums[~pos.side_to_move];
        const double slope = nnue::ACTIVATION == nnue::Activation::SquaredClippedRelu ? 2.0 : 1.0;
        const std::size_t row = std::size_t(nnue::output_bucket(popcount(pos.occupied))) * NNUE_HIDDEN;
        double bound = 0.5 / static_cast<double>(nnue::OUTPUT_UNIT);
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            bound += (std::fabs(net.output_stm[row + j]) + std::fabs(net.output_other[row + j])) * slope *
                     terms / 510.0;
            bound +=
                (activation(own[j] / 255.0f) + activation(other[j] / 255.0f)) / (2.0 * nnue::OUTPUT_SCALE);
        }
        bound = 252.0 * bound + 1.0;
        const int d = std::abs(q.score(r) - scale_output(net.forward(r)));
        ASSERT_LE(d, bound) << Fen::format(pos);
        largest = std::max(largest, d);
        sum += d;
    }
    const QuantisationError e = quantisation_error(net, q, [&] {
        std::vector<Record> records;
        for (const auto& pos : positions) records.push_back(make_record(pos, 0, Outcome::Draw));
        return records;
    }());
    EXPECT_EQ(e.positions, positions.size());
    EXPECT_EQ(e.largest, largest);
    EXPECT_DOUBLE_EQ(e.mean, sum / static_cast<double>(positions.size()));
}

// A unit whose sums could leave the int16 range in some position (here one
// whose own pieces weigh 20 each: 16 of them sum to 320 in float terms, 81,600
// in integers). With the rectifier it is scaled down by some c < 1 on its
// inputs and up by 1 / c on its outputs, the same function: its sums then fit,
// and the scores stay close. The clipped activations cannot be rescaled: the
// unit is left as it is and reported as one that could wrap.
TEST(QuantisedNet, UnitsWhoseSumsCouldOverflowAreRescaledOrReported) {
    constexpr bool RELU = nnue::ACTIVATION == nnue::Activation::Relu;
    TrainNet net = spread_network(29);
    for (int f = 0; f < NNUE_INPUTS; ++f)
        if (f % nnue::PLAIN_FEATURES < 384) net.feature_weights[std::size_t(f) * NNUE_HIDDEN + 3] = 20.0f;
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
        net.output_stm[b * NNUE_HIDDEN + 3] = 0.05f;
        net.output_other[b * NNUE_HIDDEN + 3] = -0.05f;
    }
    QuantisationReport report;
    const QuantisedNet q = net.quantised(&report);
    EXPECT_EQ(report.clipped_weights, 0);
    if (!RELU) {
        EXPECT_EQ(report.rescaled_units, 0);
        EXPECT_EQ(report.wrapping_units, 1);
        EXPECT_EQ(q.feature_weights[3], 20 * nnue::INPUT_SCALE);
        return;
    }
    EXPECT_EQ(report.rescaled_units, 1);
    EXPECT_EQ(report.wrapping_units, 0);
    EXPECT_LT(report.worst_output, 2147483647.0);
    const double c = q.feature_weights[3] / (20.0 * 255.0);
    EXPECT_LT(c, 0.5);
    EXPECT_NEAR(q.output_stm[3], 0.05 / c * 512.0, 0.51);
    EXPECT_NEAR(q.output_other[3], -0.05 / c * 512.0, 0.51);

    for (const auto& pos : test_positions()) {
        const Record r = make_record(pos, 0, Outcome::Draw);
        int16_t sums[2][NNUE_HIDDEN];
        q.accumulate(r, sums);
        float floats[2][NNUE_HIDDEN];
        net.accumulate(r, floats);
        for (int p = 0; p < 2; ++p) EXPECT_NEAR(sums[p][3] / (c * 255.0), floats[p][3], 0.1);
        // Sums that wrapped would be thousands of units off; the rescaled
        // unit's coarser rounding costs a few dozen at most.
        EXPECT_NEAR(q.score(r), scale_output(net.forward(r)), 50);
    }
}

TEST(QuantisedNet, ClipsWeightsBeyondTheIntegers) {
    TrainNet net = spread_network(31);
    net.output_stm[0] = 1.6f * OUTPUT_WEIGHT_LIMIT;     // 51200 at scale 512 with the rectifier
    net.output_other[1] = -1.1f * OUTPUT_WEIGHT_LIMIT;  // -35840
    QuantisationReport report;
    const QuantisedNet q = net.quantised(&report);
    EXPECT_EQ(report.clipped_weights, 2);
    EXPECT_EQ(q.output_stm[0], nnue::OUTPUT_WEIGHT_MAX);
    // int16's extra negative value where the bound is int16's own.
    EXPECT_EQ(q.output_other[1], nnue::OUTPUT_WEIGHT_MAX == 32767 ? -32768 : -nnue::OUTPUT_WEIGHT_MAX);
}

// A float network of format version 1, the format before integer inference,
// is read exactly, for quantising it or training on from it.
TEST(TrainNet, ReadsFloatFilesOfVersion1) {
    const TrainNet net = spread_network(37);
    auto file = test::float_network_file(net);
    if (NNUE_HIDDEN != 64 || nnue::ACTIVATION != nnue::Activation::Relu || nnue::KING_INPUTS ||
        nnue::OUTPUT_BUCKETS != 1) {
        // Version 1 held 64-unit rectifier networks of plain inputs only.
        EXPECT_FALSE(TrainNet::from_file_bytes(file).ok());
        return;
    }

    const auto read = TrainNet::from_file_bytes(file);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value().feature_weights, net.feature_weights);
    EXPECT_EQ(read.value().feature_bias, net.feature_bias);
    EXPECT_EQ(read.value().output_stm, net.output_stm);
    EXPECT_EQ(read.value().output_other, net.output_other);
    EXPECT_EQ(read.value().output_bias, net.output_bias);
    EXPECT_EQ(read.value().file_bytes(), net.file_bytes());

    // The engine does not read it.
    const auto engine = PerspectiveNet::load_from(file);
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error().message,
              "unsupported network format version 1 (this build reads versions 2 and 3)");
    const auto short_read = TrainNet::from_file_bytes(std::span(file).first(197411));
    ASSERT_FALSE(short_read.ok());
    EXPECT_EQ(short_read.error().message,
              "network file of version 1 too short: 197411 bytes, expected 197412");
    file[8] = 128;
    EXPECT_FALSE(TrainNet::from_file_bytes(file).ok());
}

// An initial network for training (--init) is read as the engine reads its
// network: what the engine refuses, the trainer refuses with the same words.
TEST(TrainNet, RefusesTheFilesTheEngineRefuses) {
    const auto good = spread_network(3).file_bytes();
    const struct {
        std::size_t at;
        std::vector<uint8_t> bytes;
    } changes[] = {
        {nnue::MAGIC_AT, {'N', 'N', 'U', 'E'}},
        {nnue::VERSION_AT, {4, 0}},
        {nnue::FEATURE_SET_AT, {7, 0}},
        {nnue::HIDDEN_AT, {128, 0, 0, 0}},
        {nnue::ACTIVATION_AT, {7, 0}},
        {nnue::OUTPUT_SCALE_AT, {32, 0}},
        {1000, {0x55}},
    };
    for (const auto& c : changes) {
        auto file = good;
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.at);
        const auto engine = PerspectiveNet::load_from(file);
        const auto trainer = TrainNet::from_file_bytes(file);
        ASSERT_FALSE(engine.ok());
        ASSERT_FALSE(trainer.ok()) << engine.error().message;
        EXPECT_EQ(trainer.error().message, engine.error().message);
    }
    const auto short_engine = PerspectiveNet::load_from(std::span(good).first(100));
    const auto short_trainer = TrainNet::from_file_bytes(std::span(good).first(100));
    ASSERT_FALSE(short_trainer.ok());
    EXPECT_EQ(short_trainer.error().message, short_engine.error().message);
}

TEST(TrainNet, WriteFileRefusesUnwritablePaths) {
    test::ScratchDir dir;
    const TrainNet net = spread_network(1);
    EXPECT_TRUE(net.write_file(dir.file("no-such-dir/net.nnue")).has_value());
    const std::string path = dir.file("net.nnue");
    ASSERT_FALSE(net.write_file(path).has_value());
    auto back = TrainNet::read_file(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().file_bytes(), net.file_bytes());
    EXPECT_FALSE(TrainNet::read_file(dir.file("missing.nnue")).ok());
}

}  // namespace
}  // namespace tarvix::training
