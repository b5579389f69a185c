/*
 * Finds six coefficients, those of two quadratics a and b in the phase t, under which the observed
 * results are most likely. A win has probability 1 / (1 + exp((a - score) / b)), a loss the same
 * with the score negated, and a draw gets the rest. Each step goes over the whole sample set,
 * averages the gradient of -log(probability) and lets Adam move the coefficients. The finished
 * model is then measured with wdl_loss.
 */
#include "training/wdl_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvix::training {

namespace {

// Floor under a probability before it enters a logarithm or a divisor, so one sample adds at most
// -ln(1e-9), about 20.7, to the loss.
constexpr double MIN_PROBABILITY = 1e-9;
constexpr int PARAMETERS = 6;  // a0 a1 a2 b0 b1 b2

double probability_of(const WdlSample& s, const WdlProbabilities& p) {
    switch (s.result) {
        case Outcome::Win:
            return p.win;
        case Outcome::Loss:
            return p.loss;
        case Outcome::Draw:
            return 1.0 - p.win - p.loss;
    }
    return 0.0;
}

}  // namespace

// Colour plays no part: 16 pawns, 8 minor pieces, 4 rooks and 2 queens give 16 + 24 + 20 + 18 =
// 78.
int wdl_material(const Record& r) {
    static constexpr int VALUE[6] = {1, 3, 3, 5, 9, 0};  // pawn, knight, bishop, rook, queen, king
    int m = 0;
    r.for_each_piece([&](Piece p, Square) { m += VALUE[p.kind()]; });
    return m;
}

double wdl_loss(const std::vector<WdlSample>& samples, const WdlModel& model) {
    double total = 0.0;
    for (const WdlSample& s : samples)
        total -= std::log(
            std::max(MIN_PROBABILITY, probability_of(s, wdl_probabilities(s.score, s.material, model))));
    return samples.empty() ? 0.0 : total / static_cast<double>(samples.size());
}

WdlFit fit_wdl(const std::vector<WdlSample>& samples, const WdlModel& start, int steps) {
    std::array<double, PARAMETERS> x = {start.a[0], start.a[1], start.a[2],
                                        start.b[0], start.b[1], start.b[2]};
    std::array<double, PARAMETERS> m{}, v{};
    constexpr double beta1 = 0.9, beta2 = 0.999, eps = 1e-8;
    // Counts from 1 because the bias corrections divide by 1 - beta^step, which is 0 at step 0.
    for (int step = 1; step <= steps; ++step) {
        // The engine-unit coefficients move by up to ten units a step,
        // fewer towards the end.
        const double rate = 10.0 * (1.0 - 0.9 * step / steps);
        std::array<double, PARAMETERS> grad{};
        for (const WdlSample& s : samples) {
            const double t = wdl_phase(s.material);
            const double powers[3] = {1.0, t, t * t};
            const double a = x[0] + x[1] * t + x[2] * t * t;
            const double b = std::max(1.0, x[3] + x[4] * t + x[5] * t * t);
            const double w = 1.0 / (1.0 + std::exp((a - s.score) / b));
            const double l = 1.0 / (1.0 + std::exp((a + s.score) / b));
            // d(probability)/da and /db for the win, the loss and the draw.
            const double dw_da = -w * (1 - w) / b, dw_db = -w * (1 - w) * (s.score - a) / (b * b);
            const double dl_da = -l * (1 - l) / b, dl_db = l * (1 - l) * (s.score + a) / (b * b);
            double p, dp_da, dp_db;
            switch (s.result) {
                case Outcome::Win:
                    p = w, dp_da = dw_da, dp_db = dw_db;
                    break;
                case Outcome::Loss:
                    p = l, dp_da = dl_da, dp_db = dl_db;
                    break;
                default:
                    // With a negative a this can fall below 0: a = -100, b = 100 and score 0 give
                    // w = l = 0.731 and p = -0.462, which the floor below replaces.
                    p = 1 - w - l, dp_da = -dw_da - dl_da, dp_db = -dw_db - dl_db;
                    break;
            }
            const double scale = -1.0 / std::max(MIN_PROBABILITY, p);
            for (int k = 0; k < 3; ++k) {
                grad[k] += scale * dp_da * powers[k];
                grad[3 + k] += scale * dp_db * powers[k];
            }
        }
        for (int k = 0; k < PARAMETERS; ++k) {
            const double g = grad[k] / static_cast<double>(samples.size());
            m[k] = beta1 * m[k] + (1 - beta1) * g;
            v[k] = beta2 * v[k] + (1 - beta2) * g * g;
            // Undoes the pull of the zero start: at step 1, m is 0.1 g and is divided by 0.1, so
            // the first move is about `rate` whatever the gradient's size.
            const double m_hat = m[k] / (1 - std::pow(beta1, step));
            const double v_hat = v[k] / (1 - std::pow(beta2, step));
            x[k] -= rate * m_hat / (std::sqrt(v_hat) + eps);
        }
    }
    const WdlModel model{{x[0], x[1], x[2]}, {x[3], x[4], x[5]}};
    return {model, wdl_loss(samples, model)};
}

}  // namespace tarvix::training
