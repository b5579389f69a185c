// Training the evaluation network on labelled positions.
//
// The prediction is sigmoid(output * 252 / K), the engine's score turned into
// a win expectation; the target blends the search score's win expectation
// with the game result: lambda * sigmoid(score / K) + (1 - lambda) * result
// (result 1, 1/2, 0 for a win, draw, loss of the side to move). The loss is
// the mean squared error between the two. K converts engine units into win
// expectation; fit_k finds the K that best predicts the results from the
// scores.
//
// Gradients of a batch are computed on several threads, each on its slice
// of the batch with its own gradient buffers, and summed; Adam then updates
// only the feature rows that some position of the batch used. The threads
// are a pool kept for the trainer's life.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "training/data_format.h"
#include "training/network.h"
#include "training/worker_pool.h"

namespace tarvix::training {

// The K used when it is neither given nor fitted: a pawn is near 200 engine
// units, and K = 400 makes a two-pawn edge about a 73% win expectation.
constexpr double DEFAULT_K = 400.0;

struct TrainConfig {
    int epochs = 10;
    int batch_size = 16384;
    double learning_rate = 1e-3;
    double lr_gamma = 0.3;  // learning-rate factor applied every lr_step epochs
    int lr_step = 4;
    double lambda = 1.0;  // weight of the score in the target
    double k = DEFAULT_K;
    int threads = 1;
    uint64_t seed = 1;
};

struct EpochReport {
    int epoch;  // 1-based
    double learning_rate;
    double train_loss;  // mean over the epoch's batches
    double validation_loss;
    double seconds;
    uint64_t positions;  // positions trained in the epoch
};

double sigmoid(double x);

// Target and prediction of one position, as the loss uses them.
double target_of(const Record& r, double k, double lambda);

// Mean loss of `net` over the records, on `threads` threads or on a pool's.
double mean_loss(const TrainNet& net, std::span<const Record> records, double k, double lambda, int threads);
double mean_loss(const TrainNet& net, std::span<const Record> records, double k, double lambda,
                 WorkerPool& pool);

// The K in [lo, hi] minimising the squared error between sigmoid(score / K)
// and the results (golden-section search; the error is unimodal in K).
double fit_k(std::span<const Record> records, double lo = 20.0, double hi = 4000.0);

// Splits records into training and validation sets by contiguous blocks, so
// that the positions of one game (written together) stay on one side. About
// `fraction` of the blocks go to validation, chosen from the seed.
struct Split {
    std::vector<Record> train;
    std::vector<Record> validation;
};
Split split_by_block(std::vector<Record> records, double fraction, uint64_t seed);

// Drops the positions whose search score is beyond `max_score` either way
// (games already decided, whose sigmoid targets sit near 0 or 1); returns how
// many went. The order of the rest is kept.
std::size_t drop_decided(std::vector<Record>& records, int max_score);

// Gradient sums of the loss over some positions, laid out as the network.
struct Gradients {
    std::vector<float> w = std::vector<float>(NNUE_INPUTS * NNUE_HIDDEN, 0.0f);  // [feature][unit]
    std::vector<uint8_t> touched = std::vector<uint8_t>(NNUE_INPUTS, 0);  // feature rows with a gradient
    std::array<float, NNUE_HIDDEN> b{}, s{}, o{};  // feature bias, stm and other output weights
    float ob = 0.0f;                               // output bias
    double loss = 0.0;                             // sum of squared errors
};

// Adds the gradients of the positions' squared errors to g.
void add_gradients(const TrainNet& net, std::span<const Record> records, double k, double lambda,
                   Gradients& g);

// Adam's moments, laid out as the network's values, and the steps taken.
struct AdamState {
    uint64_t step = 0;
    std::vector<float> m_w = std::vector<float>(NNUE_INPUTS * NNUE_HIDDEN, 0.0f);
    std::vector<float> v_w = std::vector<float>(NNUE_INPUTS * NNUE_HIDDEN, 0.0f);
    std::array<float, NNUE_HIDDEN> m_b{}, v_b{}, m_s{}, v_s{}, m_o{}, v_o{};
    float m_ob = 0, v_ob = 0;
};

class Trainer {
public:
    Trainer(TrainNet& net, const TrainConfig& config);

    // One epoch over `train` (shuffled), then the validation loss.
    EpochReport run_epoch(int epoch, std::span<const Record> train, std::span<const Record> validation);
    // Trains one batch; returns its mean loss.
    double train_batch(std::span<const Record> batch);

    double learning_rate_for(int epoch) const;

    // The optimiser's state, for a checkpoint; and the trainer put back as it
    // was after `epochs_done` epochs over `train_size` positions, so that the
    // next run_epoch continues that run exactly (its network is the caller's).
    const AdamState& adam() const { return adam_; }
    void resume(AdamState state, int epochs_done, std::size_t train_size);

private:
    // Each epoch shuffles the order the epoch before left.
    void shuffle_order(int epoch, std::size_t train_size);

    TrainNet& net_;
    TrainConfig config_;
    double lr_ = 0;
    AdamState adam_;
    std::vector<Gradients> grads_;  // one per thread
    WorkerPool pool_;
    std::vector<uint32_t> order_;
};

}  // namespace tarvix::training
