#include "training/trainer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>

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

Split split_by_block(std::vector<Record> records, double fraction, uint64_t seed) {
    Split split;
    const std::size_t n = records.size();
    if (fraction <= 0.0 || n < 2) {
        split.train = std::move(records);
        return split;
    }
    // At least 20 blocks, so that small files still give both sets.
    const std::size_t block = std::clamp<std::size_t>(n / 20, 1, DataWriter::BLOCK_RECORDS);
    const std::size_t blocks = (n + block - 1) / block;
    std::size_t val_blocks = static_cast<std::size_t>(std::llround(fraction * static_cast<double>(blocks)));
    val_blocks = std::clamp<std::size_t>(val_blocks, 1, blocks - 1);
    std::vector<std::size_t> ids(blocks);
    std::iota(ids.begin(), ids.end(), 0);
    std::mt19937_64 rng(seed ^ 0x9E3779B97F4A7C15ULL);
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<bool> is_val(blocks, false);
    for (std::size_t i = 0; i < val_blocks; ++i) is_val[ids[i]] = true;
    // The training part is compacted in place, so that a file of a hundred
    // million positions is not held twice.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (is_val[i / block])
            split.validation.push_back(records[i]);
        else
            records[kept++] = records[i];
    }
    records.resize(kept);
    split.train = std::move(records);
    return split;
}

std::size_t drop_decided(std::vector<Record>& records, int max_score) {
    return std::erase_if(records,
                         [max_score](const Record& r) { return std::abs(int{r.score}) > max_score; });
}

void add_gradients(const TrainNet& net, std::span<const Record> records, double k, double lambda,
                   Gradients& g) {
    double loss = 0.0;
    for (const Record& r : records) {
        float acc[2][NNUE_HIDDEN];
        net.accumulate(r, acc);
        const float out = net.forward(acc, r.side_to_move);
        const double pred = sigmoid(out * NNUE_SCALE / k);
        const double err = pred - target_of(r, k, lambda);
        loss += err * err;
        const float d = static_cast<float>(2.0 * err * pred * (1.0 - pred) * NNUE_SCALE / k);

        const float* stm = acc[r.side_to_move];
        const float* other = acc[1 - r.side_to_move];
        float d_acc[2][NNUE_HIDDEN];  // gradient of the white row and of the black row
        float* d_stm = d_acc[r.side_to_move];
        float* d_other = d_acc[1 - r.side_to_move];
        g.ob += d;
        for (int i = 0; i < NNUE_HIDDEN; ++i) {
            g.s[i] += d * activation(stm[i]);
            g.o[i] += d * activation(other[i]);
            d_stm[i] = d * net.output_stm[i] * activation_slope(stm[i]);
            d_other[i] = d * net.output_other[i] * activation_slope(other[i]);
            g.b[i] += d_stm[i] + d_other[i];
        }
        r.for_each_piece([&](Piece p, Square s) {
            const int wf = feature_index_white(p, s);
            const int bf = feature_index_black(p, s);
            float* gw = &g.w[wf * NNUE_HIDDEN];
            float* gb = &g.w[bf * NNUE_HIDDEN];
            for (int j = 0; j < NNUE_HIDDEN; ++j) {
                gw[j] += d_acc[0][j];
                gb[j] += d_acc[1][j];
            }
            g.touched[wf] = 1;
            g.touched[bf] = 1;
        });
    }
    g.loss += loss;
}

Trainer::Trainer(TrainNet& net, const TrainConfig& config)
    : net_(net),
      config_(config),
      lr_(config.learning_rate),
      grads_(std::max(1, config.threads)),
      pool_(config.threads) {}

double Trainer::learning_rate_for(int epoch) const {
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
        for (int i = 0; i < NNUE_HIDDEN; ++i) {
            total.b[i] += g.b[i];
            total.s[i] += g.s[i];
            total.o[i] += g.o[i];
        }
        total.ob += g.ob;
        g.b = {}, g.s = {}, g.o = {}, g.ob = 0.0f, g.loss = 0.0;
    }
    for (int i = 0; i < NNUE_HIDDEN; ++i) {
        adam_step(net_.feature_bias[i], adam_.m_b[i], adam_.v_b[i], total.b[i] * scale, lr,
                  INPUT_WEIGHT_LIMIT);
        adam_step(net_.output_stm[i], adam_.m_s[i], adam_.v_s[i], total.s[i] * scale, lr,
                  OUTPUT_WEIGHT_LIMIT);
        adam_step(net_.output_other[i], adam_.m_o[i], adam_.v_o[i], total.o[i] * scale, lr,
                  OUTPUT_WEIGHT_LIMIT);
    }
    adam_step(net_.output_bias, adam_.m_ob, adam_.v_ob, total.ob * scale, lr, OUTPUT_BIAS_LIMIT);
    total.b = {}, total.s = {}, total.o = {}, total.ob = 0.0f, total.loss = 0.0;
    return loss / static_cast<double>(batch.size());
}

void Trainer::shuffle_order(int epoch, std::size_t train_size) {
    if (order_.size() != train_size) {
        order_.resize(train_size);
        std::iota(order_.begin(), order_.end(), 0u);
    }
    std::mt19937_64 rng(config_.seed * 0x100000001B3ULL + static_cast<uint64_t>(epoch));
    std::shuffle(order_.begin(), order_.end(), rng);
}

void Trainer::resume(AdamState state, int epochs_done, std::size_t train_size) {
    adam_ = std::move(state);
    order_.clear();
    for (int epoch = 1; epoch <= epochs_done; ++epoch) shuffle_order(epoch, train_size);
}

EpochReport Trainer::run_epoch(int epoch, std::span<const Record> train, std::span<const Record> validation) {
    const auto start = std::chrono::steady_clock::now();
    lr_ = learning_rate_for(epoch);
    shuffle_order(epoch, train.size());

    std::vector<Record> batch;
    batch.reserve(config_.batch_size);
    double loss_sum = 0.0;
    for (std::size_t at = 0; at < order_.size(); at += config_.batch_size) {
        const std::size_t end = std::min(order_.size(), at + config_.batch_size);
        batch.clear();
        for (std::size_t i = at; i < end; ++i) batch.push_back(train[order_[i]]);
        loss_sum += train_batch(batch) * static_cast<double>(batch.size());
    }
    EpochReport report;
    report.epoch = epoch;
    report.learning_rate = lr_;
    report.positions = train.size();
    report.train_loss = train.empty() ? 0.0 : loss_sum / static_cast<double>(train.size());
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.validation_loss = mean_loss(net_, validation, config_.k, config_.lambda, pool_);
    return report;
}

}  // namespace tarvix::training
