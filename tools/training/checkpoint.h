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
// summed, the seed, the reading window, which sets the order of the
// positions, and the filters): going on under other ones would quietly train
// another network, so it is refused. The number of epochs is not among them
// with the step schedule (a finished run can be taken further), but it is
// with the cosine, whose rates it sets.
//
// Layout, little-endian: the magic "TRVXSTAT", a format version (uint32, now
// 2), a CRC-32 of everything after it (uint32), the shape (hidden units,
// uint32; activation, uint16; king buckets, mirror and output buckets, uint8
// each), then the fields in the order of the structures below.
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
    uint32_t schedule = 0;  // Schedule
    double lr_final = 0;    // cosine only (0 with steps)
    int32_t epochs = 0;     // cosine only (0 with steps)
    uint64_t window = 0;    // positions read at a time
    int32_t max_score = 0;  // the filter of decided positions
    uint32_t mirror = 0;    // 1 with the mirrored positions added

    // The run's configuration, with the data's fingerprint and size (the
    // other fields are the caller's to fill).
    static RunSettings of(const TrainConfig& config, uint64_t fingerprint, uint64_t train_positions,
                          uint64_t validation_positions);
    bool operator==(const RunSettings&) const = default;
};

// A 64-bit mix of every position's placement, side, score and result, in
// order, onto `h`: other positions or another order read differently.
uint64_t fingerprint(std::span<const Record> records, uint64_t h);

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
