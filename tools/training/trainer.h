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
// only the feature rows that some position of the batch used (the inputs
// are sparse: at most 32 of each perspective's, in its king bucket) and the
// output weights of the output buckets the batch used. The threads are a
// pool kept for the trainer's life.
//
// The learning rate follows one of two schedules: steps (the rate times
// lr_gamma every lr_step epochs) or a cosine, from the rate at the first
// batch down to lr_final times it at the last, batch by batch.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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

enum class Schedule : uint8_t { Step = 0, Cosine = 1 };

struct TrainConfig {
    int epochs = 10;
    int batch_size = 16384;
    double learning_rate = 1e-3;
    Schedule schedule = Schedule::Step;
    double lr_gamma = 0.3;  // step: learning-rate factor applied every lr_step epochs
    int lr_step = 4;
    double lr_final = 0.01;  // cosine: the last batch's rate, as a share of the first's
    double lambda = 1.0;     // weight of the score in the target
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
    uint64_t positions;          // positions trained in the epoch
    std::optional<Error> error;  // the data could not be read: the epoch stopped there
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
// `fraction` of the blocks go to validation, chosen from the seed: the
// blocks of split_blocks (data_stream.h), as the trainer streams them.
struct Split {
    std::vector<Record> train;
    std::vector<Record> validation;
};
Split split_by_block(const std::vector<Record>& records, double fraction, uint64_t seed);

// Drops the positions whose search score is beyond `max_score` either way
// (games already decided, whose sigmoid targets sit near 0 or 1); returns how
// many went. The order of the rest is kept.
std::size_t drop_decided(std::vector<Record>& records, int max_score);

// Gradient sums of the loss over some positions, laid out as the network.
struct Gradients {
    std::vector<float> w =
        std::vector<float>(std::size_t{NNUE_INPUTS} * NNUE_HIDDEN, 0.0f);  // [feature][unit]
    std::vector<uint8_t> touched = std::vector<uint8_t>(NNUE_INPUTS, 0);   // feature rows with a gradient
    std::array<float, NNUE_HIDDEN> b{};                                    // feature bias
    std::vector<float> s = std::vector<float>(OUTPUT_WEIGHTS, 0.0f);       // stm output weights, by bucket
    std::vector<float> o = std::vector<float>(OUTPUT_WEIGHTS, 0.0f);       // other output weights
    std::array<float, nnue::OUTPUT_BUCKETS> ob{};                          // output biases
    std::array<uint8_t, nnue::OUTPUT_BUCKETS> bucket_used{};               // buckets with a gradient
    double loss = 0.0;                                                     // sum of squared errors

    // Clears everything but the feature rows (cleared row by row as they
    // are summed).
    void clear_dense();
};

// Adds the gradients of the positions' squared errors to g.
void add_gradients(const TrainNet& net, std::span<const Record> records, double k, double lambda,
                   Gradients& g);

// Adam's moments, laid out as the network's values, and the steps taken.
struct AdamState {
    uint64_t step = 0;
    std::vector<float> m_w = std::vector<float>(std::size_t{NNUE_INPUTS} * NNUE_HIDDEN, 0.0f);
    std::vector<float> v_w = std::vector<float>(std::size_t{NNUE_INPUTS} * NNUE_HIDDEN, 0.0f);
    std::array<float, NNUE_HIDDEN> m_b{}, v_b{};
    std::vector<float> m_s = std::vector<float>(OUTPUT_WEIGHTS, 0.0f);
    std::vector<float> v_s = std::vector<float>(OUTPUT_WEIGHTS, 0.0f);
    std::vector<float> m_o = std::vector<float>(OUTPUT_WEIGHTS, 0.0f);
    std::vector<float> v_o = std::vector<float>(OUTPUT_WEIGHTS, 0.0f);
    std::array<float, nnue::OUTPUT_BUCKETS> m_ob{}, v_ob{};
};

class BatchSource;

class Trainer {
public:
    Trainer(TrainNet& net, const TrainConfig& config);

    // One epoch over the source's batches, then the validation loss; or
    // over `train` (shuffled, an order of its own every epoch).
    EpochReport run_epoch(int epoch, BatchSource& train, std::span<const Record> validation);
    EpochReport run_epoch(int epoch, std::span<const Record> train, std::span<const Record> validation);
    // Trains one batch at the current rate; returns its mean loss.
    double train_batch(std::span<const Record> batch);

    // The learning rate with `progress` (0 to 1) of epoch `epoch` done: the
    // step schedule's is the epoch's alone.
    double learning_rate_for(int epoch, double progress = 0.0) const;

    // The optimiser's state, for a checkpoint; and the trainer put back as it
    // was after some epochs, so that the next run_epoch continues that run
    // exactly (its network is the caller's).
    const AdamState& adam() const { return adam_; }
    void resume(AdamState state) { adam_ = std::move(state); }

private:
    TrainNet& net_;
    TrainConfig config_;
    double lr_ = 0;
    AdamState adam_;
    std::vector<Gradients> grads_;  // one per thread
    WorkerPool pool_;
};

}  // namespace tarvix::training
