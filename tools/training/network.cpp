#include "training/network.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace tarvix::training {

namespace {

void put_float(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

float get_float(const uint8_t* p) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= uint32_t{p[i]} << (8 * i);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

constexpr float relu(float x) { return x > 0.0f ? x : 0.0f; }

}  // namespace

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
    static constexpr uint8_t HEADER[32] = {'T', 'R', 'V', 'X', 1, 0, 1, 0, 64};
    std::vector<uint8_t> out;
    out.reserve(NETWORK_FILE_SIZE);
    out.insert(out.end(), std::begin(HEADER), std::end(HEADER));
    for (float v : feature_weights) put_float(out, v);
    for (float v : feature_bias) put_float(out, v);
    for (float v : output_stm) put_float(out, v);
    for (float v : output_other) put_float(out, v);
    put_float(out, output_bias);
    return out;
}

Result<TrainNet, Error> TrainNet::from_file_bytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < NETWORK_FILE_SIZE)
        return Error("network file too short: " + std::to_string(bytes.size()) + " bytes, expected " +
                     std::to_string(NETWORK_FILE_SIZE));
    TrainNet net;
    const uint8_t* p = bytes.data() + 32;
    for (float& v : net.feature_weights) v = get_float(p), p += 4;
    for (float& v : net.feature_bias) v = get_float(p), p += 4;
    for (float& v : net.output_stm) v = get_float(p), p += 4;
    for (float& v : net.output_other) v = get_float(p), p += 4;
    net.output_bias = get_float(p);
    return net;
}

Result<TrainNet, Error> TrainNet::read_file(const std::string& path) {
    const std::string what = "cannot read network " + path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return Error(what, {"it is a directory"});
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error(what, {std::strerror(errno)});
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto net = from_file_bytes(bytes);
    if (!net) return Error::wrap(what, net.error());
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

void TrainNet::accumulate(const Record& r, float (&acc)[2][HIDDEN]) const {
    for (int j = 0; j < HIDDEN; ++j) acc[0][j] = acc[1][j] = feature_bias[j];
    r.for_each_piece([&](Piece p, Square s) {
        const float* w = &feature_weights[white_feature(p, s) * HIDDEN];
        const float* b = &feature_weights[black_feature(p, s) * HIDDEN];
        for (int j = 0; j < HIDDEN; ++j) {
            acc[0][j] += w[j];
            acc[1][j] += b[j];
        }
    });
}

float TrainNet::forward(const float (&acc)[2][HIDDEN], Color side_to_move) const {
    const float* stm = acc[side_to_move];
    const float* other = acc[1 - side_to_move];
    float result = output_bias;
    for (int i = 0; i < HIDDEN; ++i) {
        result = result + output_stm[i] * relu(stm[i]);
        result = result + output_other[i] * relu(other[i]);
    }
    return result;
}

float TrainNet::forward(const Record& r) const {
    float acc[2][HIDDEN];
    accumulate(r, acc);
    return forward(acc, r.side_to_move);
}

int16_t scaled_score(float output) {
    const float x = output * OUTPUT_SCALE;
    if (std::isnan(x)) return 0;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return static_cast<int16_t>(x);
}

}  // namespace tarvix::training
