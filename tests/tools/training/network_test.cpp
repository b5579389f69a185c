#include "training/network.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/eval/nnue.h"
#include "training_test_util.h"

namespace tarvix::training {
namespace {

// A random network whose hidden sums fall on both sides of zero and whose
// outputs span a few pawns, so that the rectifier and both perspectives matter.
TrainNet spread_network(uint64_t seed) {
    TrainNet net = TrainNet::random(seed);
    for (int j = 0; j < NNUE_HIDDEN; ++j) net.feature_bias[j] = (j % 3 == 0) ? -0.3f : 0.2f;
    net.output_bias = 0.125f;
    return net;
}

TEST(TrainNet, FileLayout) {
    TrainNet net = spread_network(5);
    const auto bytes = net.file_bytes();
    ASSERT_EQ(bytes.size(), NNUE_FILE_SIZE);
    const uint8_t header[32] = {'T', 'R', 'V', 'X', 1, 0, 1, 0, 64, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 32), 0);
    auto at = [&](std::size_t offset) {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);  // the machine is little-endian
        return v;
    };
    EXPECT_EQ(at(32), net.feature_weights[0]);
    EXPECT_EQ(at(32 + 4 * (767 * 64 + 63)), net.feature_weights[767 * 64 + 63]);
    EXPECT_EQ(at(196640), net.feature_bias[0]);
    EXPECT_EQ(at(196896), net.output_stm[0]);
    EXPECT_EQ(at(197152), net.output_other[0]);
    EXPECT_EQ(at(197408), net.output_bias);

    auto back = TrainNet::from_file_bytes(bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value().file_bytes(), bytes);
    EXPECT_FALSE(TrainNet::from_file_bytes(std::span(bytes).first(bytes.size() - 1)).ok());
}

// The trainer's forward pass is the engine's, bit for bit: the written file,
// loaded by the engine, gives the same output and score on every position.
TEST(TrainNet, EngineLoadsTheFileAndAgreesOnEveryPosition) {
    const TrainNet net = spread_network(11);
    const auto bytes = net.file_bytes();
    auto engine_net = PerspectiveNet::load_from(bytes);
    ASSERT_TRUE(engine_net.ok()) << engine_net.error().message;
    const PerspectiveNet& engine = *engine_net.value();

    std::vector<Position> positions;
    for (const auto& text : test::TRAINING_FENS) positions.push_back(test::training_fen(text));
    int checked = 0, positive = 0, negative = 0;
    auto check = [&](const Position& pos) {
        const Record r = make_record(pos, 0, Outcome::Draw);
        NNUEAccumulator acc(engine, pos);
        const float engine_out = engine.forward(acc, pos.side_to_move);
        const float trainer_out = net.forward(r);
        EXPECT_EQ(std::memcmp(&engine_out, &trainer_out, 4), 0) << engine_out << " vs " << trainer_out;
        EXPECT_EQ(acc.evaluate(pos.side_to_move), scale_output(trainer_out));
        ++checked;
        positive += trainer_out > 0;
        negative += trainer_out < 0;
    };
    for (const auto& pos : positions) check(pos);
    // And positions of random games, with captures, promotions and castling.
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
            check(pos);
        }
    }
    EXPECT_GT(checked, 1000);
    EXPECT_GT(positive, 0);
    EXPECT_GT(negative, 0);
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
        {nnue::VERSION_AT, {2, 0}},
        {nnue::FEATURE_SET_AT, {7, 0}},
        {nnue::HIDDEN_AT, {128, 0, 0, 0}},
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
