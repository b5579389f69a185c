// The training state file: read back exactly, and refused with a reason when
// damaged, cut short, of another format or shape; and the settings that must
// match for a run to go on.
#include "training/checkpoint.h"

#include <gtest/gtest.h>

#include <functional>

#include "training_test_util.h"

namespace tarvix::training {
namespace {

// Builds one real training state, by running a single epoch on a small random set, and checks how
// it survives storage and comparison. The state goes through bytes() and from_bytes() and must
// come back equal, while damaged copies of the same bytes must be refused with a fitting message.
// Its settings are also compared with altered copies through first_difference(), which gives a
// text for a mismatch and nullopt when the run may go on.
Checkpoint sample_state() {
    const auto records = test::random_records(300, 7, 3);
    TrainConfig config;
    config.batch_size = 32;
    config.threads = 2;
    Checkpoint c;
    c.net = TrainNet::random(3);
    Trainer trainer(c.net, config);
    // The first 250 of the 300 records are trained on and the other 50 validate, the same counts
    // that the settings below record.
    const EpochReport r =
        trainer.run_epoch(1, std::span(records).subspan(0, 250), std::span(records).subspan(250));
    c.settings = RunSettings::of(config, fingerprint(records, 0), 250, 50);
    c.settings.window = 1000;
    c.epochs_done = 1;
    c.best_loss = r.validation_loss;
    // Another seed than that of c.net, so that swapping the two nets in the file would fail the
    // comparisons.
    c.best_net = TrainNet::random(4);
    c.adam = trainer.adam();
    return c;
}

TEST(Checkpoint, ReadsBackWhatItWrote) {
    const Checkpoint c = sample_state();
    // Without a step taken, the moments compared below could match merely by being untouched.
    ASSERT_GT(c.adam.step, 0u);
    const std::vector<uint8_t> bytes = c.bytes();
    const auto read = Checkpoint::from_bytes(bytes);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const Checkpoint& r = read.value();
    EXPECT_EQ(r.settings, c.settings);
    EXPECT_EQ(r.epochs_done, 1);
    EXPECT_EQ(r.best_loss, c.best_loss);
    EXPECT_EQ(r.net.feature_weights, c.net.feature_weights);
    EXPECT_EQ(r.best_net.feature_weights, c.best_net.feature_weights);
    EXPECT_EQ(r.adam.step, c.adam.step);
    EXPECT_EQ(r.adam.v_w, c.adam.v_w);
    EXPECT_EQ(r.adam.m_o, c.adam.m_o);
    EXPECT_EQ(r.adam.v_ob, c.adam.v_ob);
    // Writing the state again also covers what is not compared field by field above, such as the
    // remaining moments.
    EXPECT_EQ(r.bytes(), bytes);
}

TEST(Checkpoint, RefusesDamagedFiles) {
    const std::vector<uint8_t> good = sample_state().bytes();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    // The messages fix the order of the checks: a changed byte 4 or 8 must be reported as the
    // wrong kind of file or version, not as a checksum mismatch.
    const std::vector<Case> cases = {
        {"a network file", [](auto& b) { b[4] = 'N'; }, "not a training state"},
        {"too short for a header", [](auto& b) { b.resize(10); }, "not a training state"},
        {"another version", [](auto& b) { b[8] = 9; }, "training state of format version 9"},
        {"a bit flipped", [](auto& b) { b[b.size() / 2] ^= 4; }, "checksum mismatch"},
        // Cut by erase: resize(size - 4) would, to g++ 12, also grow the
        // vector by nearly 2^64 bytes (were it shorter than 4) and warn.
        {"cut short", [](auto& b) { b.erase(b.end() - 4, b.end()); }, "checksum mismatch"},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so damage never adds up.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const auto read = Checkpoint::from_bytes(bytes);
        ASSERT_FALSE(read.ok()) << c.what;
        EXPECT_NE(read.error().message.find(c.message), std::string::npos)
            << c.what << ": " << read.error().message;
    }
}

TEST(Checkpoint, NamesTheFirstSettingThatDiffers) {
    const RunSettings saved = sample_state().settings;
    EXPECT_EQ(first_difference(saved, saved), std::nullopt);
    RunSettings now = saved;
    now.batch_size = 64;
    EXPECT_EQ(first_difference(saved, now), "the batch: 32 in the saved run, 64 now");
    // Starting again from the saved settings leaves one difference at a time.
    now = saved;
    // Flipping a bit changes any value; the printed number depends on the records, so only the
    // label is matched.
    now.data_fingerprint ^= 1;
    EXPECT_NE(first_difference(saved, now).value_or("").find("the positions' fingerprint: "),
              std::string::npos);
    now = saved;
    // The sum may print with further digits, so only the start of the text is compared.
    now.k += 0.1;
    EXPECT_NE(first_difference(saved, now).value_or("").rfind("K: 400 in the saved run, 400.1", 0),
              std::string::npos);
    now = saved;
    now.window = 2000;
    EXPECT_EQ(first_difference(saved, now), "the reading window: 1000 in the saved run, 2000 now");
    // The cosine's rates follow the number of epochs: it is one of its settings.
    TrainConfig cosine;
    cosine.schedule = Schedule::Cosine;
    cosine.epochs = 8;
    const RunSettings eight = RunSettings::of(cosine, 1, 2, 3);
    cosine.epochs = 9;
    EXPECT_EQ(first_difference(eight, RunSettings::of(cosine, 1, 2, 3)),
              "the epochs of the cosine: 8 in the saved run, 9 now");
    TrainConfig steps;
    const RunSettings ten = RunSettings::of(steps, 1, 2, 3);
    steps.epochs = 20;
    EXPECT_EQ(first_difference(ten, RunSettings::of(steps, 1, 2, 3)), std::nullopt);
}

}  // namespace
}  // namespace tarvix::training
