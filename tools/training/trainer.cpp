#include "training/trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <random>

#include "training/data_stream.h"

namespace tarvix::training {

namespace {

constexpr float ADAM_BETA1 = 0.9f;
constexpr float ADAM_BETA2 = 0.999f;
constexpr float ADAM_EPSILON = 1e-8f;

double result_value(Outcome o) { return static_cast<uint8_t>(o) * 0.5; }

// One Adam step, the weight then kept within `limit`: what the network
// file's integers hold, so that the file stores what was trained.
void adam_step(float& w, float& m, float& v, float g, float lr, float limit) {
    m = ADAM_BETA1 * m + (1.0f - ADAM_BETA1) * g;
    v = ADAM_BETA2 * v + (1.0f - ADAM_BETA2) * g * g;
    w = std::clamp(w - lr * m / (std::sqrt(v) + ADAM_EPSILON), -limit, limit);
}

// adam_step over one feature row, whose gradient sums are then cleared. The
// four rows never overlap; saying so lets the compiler use vector
// instructions, the same operations in the same order for each weight.
void adam_row(float* __restrict w, float* __restrict m, float* __restrict v, float* __restrict sum,
              float scale, float lr) {
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        adam_step(w[j], m[j], v[j], sum[j] * scale, lr, INPUT_WEIGHT_LIMIT);
        sum[j] = 0.0f;
    }
}

// The output bias is an int32 at nnue::OUTPUT_UNIT: well inside it (no
// trained network comes near the limit, 1e4 with the rectifier, about 460
// with the squared activation).
constexpr float OUTPUT_BIAS_LIMIT =
    static_cast<float>(std::min(1e4, 0.9 * 2147483647.0 / static_cast<double>(nnue::OUTPUT_UNIT)));

// The output layer's part of one position's gradients: the output weights'
// (the activations times d), the hidden sums' (d times the weight times the
// slope) and the feature biases'. The rows never overlap; saying so lets
// the compiler use vector instructions, which it cannot prove safe for rows
// inside the gradient buffers' vectors.
void output_gradients(float d, const float* __restrict stm, const float* __restrict other,
                      const float* __restrict w_stm, const float* __restrict w_other, float* __restrict g_stm,
                      float* __restrict g_other, float* __restrict d_stm, float* __restrict d_other,
                      float* __restrict g_bias) {
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        g_stm[i] += d * activation(stm[i]);
        g_other[i] += d * activation(other[i]);
        d_stm[i] = d * w_stm[i] * activation_slope(stm[i]);
        d_other[i] = d * w_other[i] * activation_slope(other[i]);
        g_bias[i] += d_stm[i] + d_other[i];
    }
}

}  // namespace

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

double target_of(const Record& r, double k, double lambda) {
    return lambda * sigmoid(r.score / k) + (1.0 - lambda) * result_value(r.result);
}

double mean_loss(const TrainNet& net, std::span<const Record> records, double k, double lambda, int threads) {
    WorkerPool pool(threads);
    return mean_loss(net, records, k, lambda, pool);
}

double mean_loss(const TrainNet& net, std::span<const Record> records, double k, double lambda,
                 WorkerPool& pool) {
    if (records.empty()) return 0.0;
    std::vector<double> sums(pool.size(), 0.0);
    parallel_slices(records.size(), pool, [&](int t, std::size_t begin, std::size_t end) {
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i) {
            const double pred = sigmoid(net.forward(records[i]) * NNUE_SCALE / k);
            const double err = pred - target_of(records[i], k, lambda);
            sum += err * err;
        }
        sums[t] = sum;
    });
    return std::accumulate(sums.begin(), sums.end(), 0.0) / static_cast<double>(records.size());
}

double fit_k(std::span<const Record> records, double lo, double hi) {
    // A million positions pin K down to well under one unit.
    const std::size_t stride = std::max<std::size_t>(1, records.size() / 1000000);
    auto error = [&](double k) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < records.size(); i += stride, ++n) {
            const double e = sigmoid(records[i].score / k) - result_value(records[i].result);
            sum += e * e;
        }
        return n ? sum / static_cast<double>(n) : 0.0;
    };
    const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = lo, b = hi;
    double c = b - phi * (b - a), d = a + phi * (b - a);
    double fc = error(c), fd = error(d);
    while (b - a > 0.5) {
        if (fc < fd) {
            b = d, d = c, fd = fc;
            c = b - phi * (b - a), fc = error(c);
        } else {
            a = c, c = d, fc = fd;
            d = a + phi * (b - a), fd = error(d);
        }
    }
    return (a + b) / 2.0;
}

Split split_by_block(const std::vector<Record>& records, double fraction, uint64_t seed) {
    Split split;
    const BlockSplit blocks = split_blocks(records.size(), fraction, records.size(), seed);
    for (auto [ids, out] :
         {std::pair{&blocks.train, &split.train}, {&blocks.validation, &split.validation}}) {
        for (uint64_t b : *ids) {
            const auto first = records.begin() + static_cast<std::ptrdiff_t>(b * blocks.block_size);
            out->insert(out->end(), first,
                        first + static_cast<std::ptrdiff_t>(blocks.records_of(b, records.size())));
        }
    }
    return split;
}

std::size_t drop_decided(std::vector<Record>& records, int max_score) {
    return std::erase_if(records,
                         [max_score](const Record& r) { return std::abs(int{r.score}) > max_score; });
}

void Gradients::clear_dense() {
    b = {};
    std::fill(s.begin(), s.end(), 0.0f);
    std::fill(o.begin(), o.end(), 0.0f);
    ob = {};
    bucket_used = {};
    loss = 0.0;
}

void add_gradients(const TrainNet& net, std::span<const Record> records, double k, double lambda,
                   Gradients& g) {
    double loss = 0.0;
    for (const Record& r : records) {
        const Inputs in = inputs_of(r);
        float acc[2][NNUE_HIDDEN];
        net.accumulate(in, acc);
        const float out = net.forward(acc, r.side_to_move, in.bucket);
        const double pred = sigmoid(out * NNUE_SCALE / k);
        const double err = pred - target_of(r, k, lambda);
        loss += err * err;
        const float d = static_cast<float>(2.0 * err * pred * (1.0 - pred) * NNUE_SCALE / k);

        const float* stm = acc[r.side_to_move];
        const float* other = acc[1 - r.side_to_move];
        float d_acc[2][NNUE_HIDDEN];  // gradient of the white row and of the black row
        float* d_stm = d_acc[r.side_to_move];
        float* d_other = d_acc[1 - r.side_to_move];
        const std::size_t row = std::size_t(in.bucket) * NNUE_HIDDEN;
        g.ob[in.bucket] += d;
        g.bucket_used[in.bucket] = 1;
        output_gradients(d, stm, other, &net.output_stm[row], &net.output_other[row], &g.s[row], &g.o[row],
                         d_stm, d_other, g.b.data());
        for (int p = 0; p < in.count; ++p) {
            const int wf = in.features[0][p];
            const int bf = in.features[1][p];
            float* gw = &g.w[std::size_t(wf) * NNUE_HIDDEN];
            float* gb = &g.w[std::size_t(bf) * NNUE_HIDDEN];
            for (int j = 0; j < NNUE_HIDDEN; ++j) {
                gw[j] += d_acc[0][j];
                gb[j] += d_acc[1][j];
            }
            g.touched[wf] = 1;
            g.touched[bf] = 1;
        }
    }
    g.loss += loss;
}

Trainer::Trainer(TrainNet& net, const TrainConfig& config)
    : net_(net),
      config_(config),
      lr_(config.learning_rate),
      grads_(std::max(1, config.threads)),
      pool_(config.threads) {}

double Trainer::learning_rate_for(int epoch, double progress) const {
    if (config_.schedule == Schedule::Cosine) {
        const double t = std::clamp((epoch - 1 + progress) / config_.epochs, 0.0, 1.0);
        const double low = config_.learning_rate * config_.lr_final;
        return low + (config_.learning_rate - low) * 0.5 * (1.0 + std::cos(std::numbers::pi * t));
    }
    return config_.learning_rate * std::pow(config_.lr_gamma, (epoch - 1) / config_.lr_step);
}

double Trainer::train_batch(std::span<const Record> batch) {
    if (batch.empty()) return 0.0;
    const double k = config_.k;
    const double lambda = config_.lambda;
    const TrainNet& net = net_;

    parallel_slices(batch.size(), pool_, [&](int t, std::size_t begin, std::size_t end) {
        add_gradients(net, batch.subspan(begin, end - begin), k, lambda, grads_[t]);
    });

    // Sum the threads' gradients into the first buffer and take one Adam
    // step. Feature rows no position of the batch used have no gradient and
    // keep their weights and moments (lazy Adam). The feature rows, most of
    // the work, are shared out among the threads by row; each weight still
    // sums the threads' buffers in their order, so the result does not
    // depend on how the rows were shared.
    const uint64_t step = ++adam_.step;
    const float scale = 1.0f / static_cast<float>(batch.size());
    const float lr = static_cast<float>(lr_ * std::sqrt(1.0 - std::pow(ADAM_BETA2, step)) /
                                        (1.0 - std::pow(ADAM_BETA1, step)));
    // Every thread's buffer is summed, also when the batch has fewer
    // positions than there are threads: which threads got them is the
    // slicing's business.
    const std::size_t threads = grads_.size();
    Gradients& total = grads_[0];
    parallel_slices(NNUE_INPUTS, pool_, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t f = begin; f < end; ++f) {
            float* sum = &total.w[f * NNUE_HIDDEN];
            bool touched = total.touched[f];
            for (std::size_t t = 1; t < threads; ++t) {
                Gradients& g = grads_[t];
                if (!g.touched[f]) continue;
                float* row = &g.w[f * NNUE_HIDDEN];
                for (int j = 0; j < NNUE_HIDDEN; ++j) {
                    sum[j] += row[j];
                    row[j] = 0.0f;
                }
                g.touched[f] = 0;
                touched = true;
            }
            if (!touched) continue;
            const std::size_t row = f * NNUE_HIDDEN;
            adam_row(&net_.feature_weights[row], &adam_.m_w[row], &adam_.v_w[row], sum, scale, lr);
            total.touched[f] = 0;
        }
    });
    double loss = total.loss;
    for (std::size_t t = 1; t < threads; ++t) {
        Gradients& g = grads_[t];
        loss += g.loss;
        for (int i = 0; i < NNUE_HIDDEN; ++i) total.b[i] += g.b[i];
        for (std::size_t i = 0; i < OUTPUT_WEIGHTS; ++i) {
            total.s[i] += g.s[i];
            total.o[i] += g.o[i];
        }
        for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
            total.ob[b] += g.ob[b];
            total.bucket_used[b] |= g.bucket_used[b];
        }
        g.clear_dense();
    }
    for (int i = 0; i < NNUE_HIDDEN; ++i)
        adam_step(net_.feature_bias[i], adam_.m_b[i], adam_.v_b[i], total.b[i] * scale, lr,
                  INPUT_WEIGHT_LIMIT);
    // An output bucket no position of the batch used keeps its weights and
    // moments, as the feature rows do.
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
        const std::size_t row = std::size_t(b) * NNUE_HIDDEN;
        if (!total.bucket_used[b]) continue;
        for (std::size_t i = row; i < row + NNUE_HIDDEN; ++i) {
            adam_step(net_.output_stm[i], adam_.m_s[i], adam_.v_s[i], total.s[i] * scale, lr,
                      OUTPUT_WEIGHT_LIMIT);
            adam_step(net_.output_other[i], adam_.m_o[i], adam_.v_o[i], total.o[i] * scale, lr,
                      OUTPUT_WEIGHT_LIMIT);
        }
        adam_step(net_.output_bias[b], adam_.m_ob[b], adam_.v_ob[b], total.ob[b] * scale, lr,
                  OUTPUT_BIAS_LIMIT);
    }
    total.clear_dense();
    return loss / static_cast<double>(batch.size());
}

EpochReport Trainer::run_epoch(int epoch, BatchSource& train, std::span<const Record> validation) {
    const auto start = std::chrono::steady_clock::now();
    train.start_epoch(epoch);
    std::vector<Record> batch;
    batch.reserve(config_.batch_size);
    double loss_sum = 0.0;
    uint64_t positions = 0;
    EpochReport report;
    report.learning_rate = learning_rate_for(epoch);
    for (;;) {
        lr_ = learning_rate_for(epoch, train.progress());
        if (auto err = train.next_batch(batch, static_cast<std::size_t>(config_.batch_size))) {
            report.error = err;
            break;
        }
        if (batch.empty()) break;
        loss_sum += train_batch(batch) * static_cast<double>(batch.size());
        positions += batch.size();
    }
    report.epoch = epoch;
    report.positions = positions;
    report.train_loss = positions == 0 ? 0.0 : loss_sum / static_cast<double>(positions);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.validation_loss = mean_loss(net_, validation, config_.k, config_.lambda, pool_);
    return report;
}

EpochReport Trainer::run_epoch(int epoch, std::span<const Record> train, std::span<const Record> validation) {
    MemorySource source(train, config_.seed);
    return run_epoch(epoch, source, validation);
}

}  // namespace tarvix::training
