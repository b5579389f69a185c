// The win/draw/loss model and its fit: the fit finds the coefficients that
// made a sample of game results, and the model's per mille figures behave.
#include "training/wdl_fit.h"

#include <gtest/gtest.h>

#include <random>

#include "chess/score.h"

namespace tarvix::training {
namespace {

TEST(WdlModel, PerMilleFiguresAddUpAndFollowTheScore) {
    const WdlModel model{{120.0, 20.0, 0.0}, {90.0, 10.0, 0.0}};
    Wdl previous{0, 0, 1000};
    for (int score = -2000; score <= 2000; score += 50) {
        const Wdl w = wdl_of(static_cast<int16_t>(score), 40, model);
        EXPECT_EQ(w.win + w.draw + w.loss, 1000) << score;
        EXPECT_GE(w.win, previous.win) << score;
        EXPECT_LE(w.loss, previous.loss) << score;
        previous = w;
    }
    const Wdl even = wdl_of(0, 40, model);
    EXPECT_EQ(even.win, even.loss);
    EXPECT_GT(even.draw, 500);
    EXPECT_EQ(wdl_of(MATE - 3, 40, model).win, 1000);
    EXPECT_EQ(wdl_of(-MATE + 4, 40, model).loss, 1000);
}

// Results drawn from a known model are explained best by that model.
TEST(WdlFitTest, RecoversTheModelThatMadeTheResults) {
    const WdlModel truth{{150.0, 60.0, -20.0}, {80.0, 30.0, 0.0}};
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> score(-600.0, 600.0), unit(0.0, 1.0);
    std::uniform_int_distribution<int> material(4, 78);
    std::vector<WdlSample> samples;
    for (int i = 0; i < 60000; ++i) {
        WdlSample s{score(rng), material(rng), Outcome::Draw};
        const WdlProbabilities p = wdl_probabilities(s.score, s.material, truth);
        const double u = unit(rng);
        s.result = u < p.win ? Outcome::Win : (u < p.win + p.loss ? Outcome::Loss : Outcome::Draw);
        samples.push_back(s);
    }
    const WdlFit fit = fit_wdl(samples, WdlModel{{100.0, 0.0, 0.0}, {100.0, 0.0, 0.0}}, 400);
    EXPECT_LE(fit.loss, wdl_loss(samples, truth) + 1e-3);
    // The curves, not the coefficients one by one, are what the data fix.
    for (int m : {10, 40, 70}) {
        for (double s : {-300.0, 0.0, 150.0, 400.0}) {
            const WdlProbabilities want = wdl_probabilities(s, m, truth);
            const WdlProbabilities got = wdl_probabilities(s, m, fit.model);
            EXPECT_NEAR(got.win, want.win, 0.03) << m << " " << s;
            EXPECT_NEAR(got.loss, want.loss, 0.03) << m << " " << s;
        }
    }
}

}  // namespace
}  // namespace tarvix::training
