// A training run's state at the end of an epoch, written beside the network
// (NET.state) so that a run cut off part way (a machine restarted, a job
// killed) goes on at the next epoch and ends with the network, to the bit, that
// it would have written uninterrupted.
//
// The state holds the network being trained, the best one so far and its
// loss, and Adam's moments, all of the network's shape, which a build of
// another shape refuses to read. It also holds what shapes the run (a
// fingerprint of the positions and their split, K, lambda, the batch, the
// learning-rate schedule, the threads, which set how the gradients are
// summed, and the seed): going on under other ones would quietly train
// another network, so it is refused. The number of epochs is not among them:
// a finished run can be taken further.
//
// Layout, little-endian: the magic "TRVXSTAT", a format version (uint32), a
// CRC-32 of everything after it (uint32), the hidden units (uint32) and the
// activation (uint16) of the shape, then the fields in the order of the
// structures below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chess/error.h"
#include "training/data_format.h"
#include "training/network.h"
#include "training/trainer.h"

namespace tarvix::training {

struct RunSettings {
    uint64_t data_fingerprint = 0;
    uint64_t train_positions = 0;
    uint64_t validation_positions = 0;
    double k = 0, lambda = 0, learning_rate = 0, lr_gamma = 0;
    int32_t lr_step = 0, batch_size = 0, threads = 0;
    uint64_t seed = 0;

    // The run's data and configuration.
    static RunSettings of(const TrainConfig& config, std::span<const Record> train,
                          std::span<const Record> validation);
    bool operator==(const RunSettings&) const = default;
};

// The first setting in which `now` differs from `saved`, as "the batch: 4096
// in the saved run, 1024 now"; nothing when they agree.
std::optional<std::string> first_difference(const RunSettings& saved, const RunSettings& now);

struct Checkpoint {
    RunSettings settings;
    int32_t epochs_done = 0;
    double best_loss = -1.0;  // negative before the first epoch
    TrainNet net;
    TrainNet best_net;
    AdamState adam;

    std::vector<uint8_t> bytes() const;
    static Result<Checkpoint, Error> from_bytes(std::span<const uint8_t> bytes);

    // Written whole or not at all (through PATH.tmp).
    std::optional<Error> write_file(const std::string& path) const;
    static Result<Checkpoint, Error> read_file(const std::string& path);
};

}  // namespace tarvix::training
