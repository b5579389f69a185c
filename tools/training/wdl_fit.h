// Fits the engine's win/draw/loss model (engine/eval/wdl.h) to games: the
// coefficients of a(t) and b(t) that make the observed results most likely,
// by gradient steps (Adam) on the mean negative log-likelihood.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/eval/wdl.h"
#include "training/data_format.h"

namespace tarvix::training {

// One position's score (side to move), material count and game result.
struct WdlSample {
    double score;
    int material;
    Outcome result;
};

// The material count of a record, as the engine counts it for the model.
int wdl_material(const Record& r);

struct WdlFit {
    WdlModel model;
    double loss;  // mean negative log-likelihood per position
};

// The model that best explains `samples`, from `start`, in `steps` steps.
WdlFit fit_wdl(const std::vector<WdlSample>& samples, const WdlModel& start, int steps);

// The mean negative log-likelihood of `samples` under `model`.
double wdl_loss(const std::vector<WdlSample>& samples, const WdlModel& model);

}  // namespace tarvix::training
