#include "training/network.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/eval/nnue.h"

namespace tarvix::training {

TrainNet TrainNet::random(uint64_t seed) {
    TrainNet net;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> feature(-0.1f, 0.1f);
    std::uniform_real_distribution<float> output(-0.2f, 0.2f);
    for (float& w : net.feature_weights) w = feature(rng);
    for (float& b : net.feature_bias) b = 0.05f;
    for (float& w : net.output_stm) w = output(rng);
    for (float& w : net.output_other) w = output(rng);
    return net;
}

std::vector<uint8_t> TrainNet::file_bytes() const {
    using namespace nnue;
    std::vector<uint8_t> out = blank_file();
    for (std::size_t k = 0; k < feature_weights.size(); ++k)
        set_value(out, FEATURE_WEIGHT_VALUE + k, feature_weights[k]);
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        set_value(out, FEATURE_BIAS_VALUE + j, feature_bias[j]);
        set_value(out, OWN_OUTPUT_VALUE + j, output_stm[j]);
        set_value(out, OTHER_OUTPUT_VALUE + j, output_other[j]);
    }
    set_value(out, OUTPUT_BIAS_VALUE, output_bias);
    return out;
}

Result<TrainNet, Error> TrainNet::from_file_bytes(std::span<const uint8_t> bytes) {
    using namespace nnue;
    if (auto bad = check_file(bytes)) return *bad;
    TrainNet net;
    for (std::size_t k = 0; k < net.feature_weights.size(); ++k)
        net.feature_weights[k] = value_at(bytes, FEATURE_WEIGHT_VALUE + k);
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        net.feature_bias[j] = value_at(bytes, FEATURE_BIAS_VALUE + j);
        net.output_stm[j] = value_at(bytes, OWN_OUTPUT_VALUE + j);
        net.output_other[j] = value_at(bytes, OTHER_OUTPUT_VALUE + j);
    }
    net.output_bias = value_at(bytes, OUTPUT_BIAS_VALUE);
    return net;
}

Result<TrainNet, Error> TrainNet::read_file(const std::string& path) {
    auto bytes = read_network_file(path);
    if (!bytes.ok()) return bytes.error();
    auto net = from_file_bytes(bytes.value());
    if (!net) return Error::wrap("cannot read network " + path, net.error());
    return net;
}

std::optional<Error> TrainNet::write_file(const std::string& path) const {
    const std::string what = "cannot write network " + path;
    const std::string tmp = path + ".tmp";
    const std::vector<uint8_t> bytes = file_bytes();
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return Error(what, {std::strerror(errno)});
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::remove(tmp.c_str());
        return Error(what, {std::strerror(errno)});
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return Error(what, {ec.message()});
    }
    return std::nullopt;
}

void TrainNet::accumulate(const Record& r, float (&acc)[2][NNUE_HIDDEN]) const {
    for (int j = 0; j < NNUE_HIDDEN; ++j) acc[0][j] = acc[1][j] = feature_bias[j];
    r.for_each_piece([&](Piece p, Square s) {
        const float* w = &feature_weights[feature_index_white(p, s) * NNUE_HIDDEN];
        const float* b = &feature_weights[feature_index_black(p, s) * NNUE_HIDDEN];
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            acc[0][j] += w[j];
            acc[1][j] += b[j];
        }
    });
}

float TrainNet::forward(const float (&acc)[2][NNUE_HIDDEN], Color side_to_move) const {
    return nnue::forward(
        acc[side_to_move], acc[1 - side_to_move],
        [this](int unit, int side) { return side == 0 ? output_stm[unit] : output_other[unit]; },
        output_bias);
}

float TrainNet::forward(const Record& r) const {
    float acc[2][NNUE_HIDDEN];
    accumulate(r, acc);
    return forward(acc, r.side_to_move);
}

}  // namespace tarvix::training
