#include "training/trainer.h"

#include <cmath>
#include <set>

#include "training_test_util.h"

namespace tarvix::training {
namespace {

TrainNet spread_network(uint64_t seed) {
    TrainNet net = TrainNet::random(seed);
    for (int j = 0; j < NNUE_HIDDEN; ++j) net.feature_bias[j] = (j % 3 == 0) ? -0.3f : 0.2f;
    return net;
}

double loss_sum(const TrainNet& net, std::span<const Record> records, double k, double lambda) {
    return mean_loss(net, records, k, lambda, 1) * static_cast<double>(records.size());
}

// The analytic gradient of every kind of parameter matches a central finite
// difference: a wrong pairing of perspective and output weights, a wrong
// feature index (of a king bucket or a mirrored square), a wrong output
// bucket or a wrong sign shows up here.
TEST(Trainer, GradientsMatchFiniteDifferences) {
    const double k = 400.0, lambda = 0.5;
    TrainNet net = spread_network(3);
    // Both sides to move, kings on both halves of the board and in several
    // buckets, and piece counts of several output buckets (32, 10 and 3
    // pieces), with results that disagree with the scores, so both parts of
    // the target pull.
    std::vector<Record> records = {
        make_record(test::training_fen(test::TRAINING_FENS[2]), 300, Outcome::Loss),
        make_record(test::training_fen(test::TRAINING_FENS[3]), -150, Outcome::Win),
        make_record(test::training_fen("8/8/8/8/8/2k5/4P3/6K1 b - - 0 50"), 90, Outcome::Draw),
    };
    Gradients g;
    add_gradients(net, records, k, lambda, g);
    EXPECT_NEAR(g.loss, loss_sum(net, records, k, lambda), 1e-9);

    int checked = 0;
    auto check = [&](float& param, float analytic, const char* what, int index) {
        const float saved = param;
        const float h = 1e-3f;
        param = saved + h;
        const double up = loss_sum(net, records, k, lambda);
        param = saved - h;
        const double down = loss_sum(net, records, k, lambda);
        param = saved;
        const double numeric = (up - down) / (2.0 * h);
        if (std::abs(numeric) < 1e-6 && std::abs(analytic) < 1e-6) return;
        // The loss is computed in float: its rounding, some 1e-9 here over
        // 2 * 256 hidden units, divided by 2h leaves the difference about
        // 1e-6 of noise, which a small gradient must be allowed on top of
        // the relative 3 %.
        EXPECT_NEAR(analytic, numeric, 0.03 * std::max(std::abs(numeric), std::abs(double(analytic))) + 3e-6)
            << what << " " << index;
        ++checked;
    };
    std::set<int> buckets;
    for (const Record& r : records) {
        const Inputs in = inputs_of(r);
        buckets.insert(in.bucket);
        for (int j = 0; j < NNUE_HIDDEN; j += 5) {
            for (int p : {0, in.count - 1}) {
                const int wf = in.features[0][p], bf = in.features[1][p];
                check(net.feature_weights[wf * NNUE_HIDDEN + j], g.w[wf * NNUE_HIDDEN + j], "white feature",
                      wf);
                check(net.feature_weights[bf * NNUE_HIDDEN + j], g.w[bf * NNUE_HIDDEN + j], "black feature",
                      bf);
            }
            const int o = in.bucket * NNUE_HIDDEN + j;
            check(net.output_stm[o], g.s[o], "stm output weight", o);
            check(net.output_other[o], g.o[o], "other output weight", o);
        }
        check(net.output_bias[in.bucket], g.ob[in.bucket], "output bias", in.bucket);
    }
    for (int j = 0; j < NNUE_HIDDEN; j += 5) check(net.feature_bias[j], g.b[j], "feature bias", j);
    EXPECT_GT(checked, 40);
    EXPECT_EQ(static_cast<int>(buckets.size()), std::min(nnue::OUTPUT_BUCKETS, 3));
    // The output buckets no position used have no gradient.
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
        EXPECT_EQ(g.bucket_used[b] != 0, buckets.count(b) > 0) << b;
        if (buckets.count(b)) continue;
        for (int j = 0; j < NNUE_HIDDEN; ++j)
            ASSERT_TRUE(g.s[b * NNUE_HIDDEN + j] == 0.0f && g.o[b * NNUE_HIDDEN + j] == 0.0f) << b;
        EXPECT_EQ(g.ob[b], 0.0f);
    }
    // Only the rows of pieces on the board, in their kings' buckets, have a
    // gradient: here by the feature index of each piece from its own record.
    std::set<int> used;
    for (const auto& r : records) {
        Square kings[2] = {NO_SQUARE, NO_SQUARE};
        for (const auto& pp : r.placement())
            if (pp.piece.role == King) kings[pp.piece.color] = pp.square;
        for (const auto& pp : r.placement()) {
            used.insert(nnue::feature_index(White, kings[White], pp.piece, pp.square));
            used.insert(nnue::feature_index(Black, kings[Black], pp.piece, pp.square));
        }
    }
    for (int f = 0; f < NNUE_INPUTS; ++f) EXPECT_EQ(g.touched[f] != 0, used.count(f) > 0) << f;
}

TEST(Trainer, FitKRecoversTheScaleOfTheResults) {
    std::mt19937_64 rng(9);
    std::uniform_int_distribution<int> score(-1500, 1500);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    std::vector<Record> records(200000);
    for (auto& r : records) {
        r.score = static_cast<int16_t>(score(rng));
        r.result = coin(rng) < sigmoid(r.score / 300.0) ? Outcome::Win : Outcome::Loss;
    }
    EXPECT_NEAR(fit_k(records), 300.0, 15.0);
}

// King buckets spread the positions over many more weights: a network of
// them needs more positions before what it learns carries over to the
// validation games (on 6,000 its validation loss hardly moves while its
// training loss falls a hundredfold).
TEST(Trainer, TrainingOnThreadsLowersTheValidationLoss) {
    Split split = split_by_block(test::random_records(nnue::KING_INPUTS ? 40000 : 6000, 21, 10), 0.1, 4);
    ASSERT_FALSE(split.validation.empty());
    TrainConfig config;
    config.batch_size = 256;
    config.threads = 3;
    config.lambda = 1.0;
    config.learning_rate = 0.01;  // a few hundred steps on a small set
    TrainNet net = TrainNet::random(config.seed);
    const double before = mean_loss(net, split.validation, config.k, config.lambda, 2);
    Trainer trainer(net, config);
    EpochReport last{};
    for (int epoch = 1; epoch <= 4; ++epoch) last = trainer.run_epoch(epoch, split.train, split.validation);
    EXPECT_LT(last.validation_loss, 0.5 * before) << before;
    EXPECT_LT(last.train_loss, 0.5 * before);
    EXPECT_NEAR(last.validation_loss, mean_loss(net, split.validation, config.k, config.lambda, 1), 1e-9);
}

// The threads share out the positions and the feature rows, but every sum
// runs in a fixed order: the same run twice gives the same network to the
// bit, however the threads were scheduled, and batches smaller than the
// pool train too.
TEST(Trainer, ThreadedTrainingIsRepeatable) {
    const auto records = test::random_records(3000, 31, 10);
    auto train = [&](int batch) {
        TrainConfig config;
        config.batch_size = batch;
        config.threads = 4;
        config.learning_rate = 0.01;
        TrainNet net = TrainNet::random(config.seed);
        Trainer trainer(net, config);
        for (int epoch = 1; epoch <= 2; ++epoch) trainer.run_epoch(epoch, records, {});
        return net;
    };
    for (int batch : {3, 256}) {
        const TrainNet a = train(batch), b = train(batch);
        EXPECT_TRUE(a.feature_weights == b.feature_weights) << "batch " << batch;
        EXPECT_TRUE(a.feature_bias == b.feature_bias && a.output_stm == b.output_stm &&
                    a.output_other == b.output_other && a.output_bias == b.output_bias)
            << "batch " << batch;
        EXPECT_FALSE(a.feature_weights == TrainNet::random(1).feature_weights);
    }
}

// A batch's loss is that of every one of its positions under the weights
// before its step, also when it has fewer positions than there are threads
// (a thread's share lost would drop out of the loss and of the step).
TEST(Trainer, ABatchCountsEveryPosition) {
    const auto records = test::random_records(40, 17, 10);
    for (std::size_t size : {3, 4, 10}) {
        TrainConfig config;
        config.threads = 4;
        TrainNet net = TrainNet::random(config.seed);
        Trainer trainer(net, config);
        for (std::size_t at = 0; at + size <= records.size(); at += size) {
            const auto batch = std::span(records).subspan(at, size);
            const double expected = mean_loss(net, batch, config.k, config.lambda, 1);
            EXPECT_NEAR(trainer.train_batch(batch), expected, 1e-9 * expected) << size << " at " << at;
        }
    }
}

// Steps far too large for the data throw the weights about, but never past
// what the int16 weights of the network file hold (times 255 for the feature
// weights and biases, times 512 for the output weights).
TEST(Trainer, KeepsWeightsWithinTheIntegers) {
    const auto records = test::random_records(2000, 12);
    TrainConfig config;
    config.batch_size = 100;
    config.learning_rate = 50.0;
    TrainNet net = TrainNet::random(config.seed);
    Trainer trainer(net, config);
    for (int step = 0; step < 20; ++step) trainer.train_batch(std::span(records).subspan(100 * step, 100));
    int at_limit = 0;
    auto within = [&](float w, float limit) {
        EXPECT_LE(std::abs(w), limit);
        at_limit += std::abs(w) == limit;
    };
    for (float w : net.feature_weights) within(w, INPUT_WEIGHT_LIMIT);
    for (float w : net.feature_bias) within(w, INPUT_WEIGHT_LIMIT);
    for (float w : net.output_stm) within(w, OUTPUT_WEIGHT_LIMIT);
    for (float w : net.output_other) within(w, OUTPUT_WEIGHT_LIMIT);
    EXPECT_GT(at_limit, 0);  // the steps did reach the limits
}

TEST(Trainer, LearningRateDropsInSteps) {
    TrainNet net;
    TrainConfig config;
    config.learning_rate = 0.01;
    config.lr_gamma = 0.1;
    config.lr_step = 2;
    Trainer trainer(net, config);
    EXPECT_DOUBLE_EQ(trainer.learning_rate_for(1), 0.01);
    EXPECT_DOUBLE_EQ(trainer.learning_rate_for(2, 0.9), 0.01);
    EXPECT_NEAR(trainer.learning_rate_for(3), 0.001, 1e-12);
    EXPECT_NEAR(trainer.learning_rate_for(5), 0.0001, 1e-12);
}

// The cosine: the first rate at the start, the last (lr_final of it) at the
// end of the last epoch, their mean halfway, batch by batch in between.
TEST(Trainer, LearningRateFollowsACosine) {
    TrainNet net;
    TrainConfig config;
    config.learning_rate = 0.01;
    config.schedule = Schedule::Cosine;
    config.lr_final = 0.1;
    config.epochs = 4;
    Trainer trainer(net, config);
    EXPECT_DOUBLE_EQ(trainer.learning_rate_for(1, 0.0), 0.01);
    EXPECT_NEAR(trainer.learning_rate_for(2, 1.0), 0.0055, 1e-12);  // halfway
    EXPECT_NEAR(trainer.learning_rate_for(3, 0.0), 0.0055, 1e-12);
    EXPECT_NEAR(trainer.learning_rate_for(4, 1.0), 0.001, 1e-12);
    // A quarter of the way: 0.001 + 0.009 * (1 + cos(pi / 4)) / 2.
    EXPECT_NEAR(trainer.learning_rate_for(1, 1.0), 0.001 + 0.0045 * (1.0 + std::sqrt(0.5)), 1e-12);
    double last = 1.0;
    for (int epoch = 1; epoch <= 4; ++epoch) {
        for (double p = 0.0; p < 1.0; p += 0.125) {
            const double rate = trainer.learning_rate_for(epoch, p);
            EXPECT_LE(rate, last) << epoch << " " << p;
            last = rate;
        }
    }
}

// Neighbouring records (the positions of one game) always land on the same
// side of the split.
TEST(Trainer, ValidationSplitKeepsBlocksWhole) {
    std::vector<Record> records(1000);
    for (int i = 0; i < 1000; ++i) records[i].score = static_cast<int16_t>(i);
    const Split split = split_by_block(records, 0.2, 1);
    ASSERT_EQ(split.train.size() + split.validation.size(), 1000u);
    EXPECT_NEAR(static_cast<double>(split.validation.size()), 200.0, 50.0);
    std::vector<int> side(1000, -1);
    for (const auto& r : split.train) side[r.score] = 0;
    for (const auto& r : split.validation) side[r.score] = 1;
    int changes = 0;
    for (int i = 1; i < 1000; ++i) changes += side[i] != side[i - 1];
    EXPECT_LE(changes, 2 * 4 + 1);  // 20 blocks of 50, 4 of them held out
    EXPECT_TRUE(split_by_block(records, 0.0, 1).validation.empty());
}

// The filter of decided positions keeps scores up to the bound on both sides,
// in their order.
TEST(Trainer, DropDecidedKeepsScoresWithinTheBound) {
    std::vector<Record> records;
    for (int score : {-1500, -1001, -1000, 0, 999, 1000, 1001, 32000}) {
        records.emplace_back();
        records.back().score = static_cast<int16_t>(score);
    }
    EXPECT_EQ(drop_decided(records, 1000), 4u);
    std::vector<int> kept;
    for (const auto& r : records) kept.push_back(r.score);
    EXPECT_EQ(kept, (std::vector<int>{-1000, 0, 999, 1000}));
}

}  // namespace
}  // namespace tarvix::training
