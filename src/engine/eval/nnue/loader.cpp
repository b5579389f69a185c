// Reads the network file format: a 32-byte header (not checked), then
// little-endian float32 values: 768 feature rows of 64 hidden-unit weights,
// 64 feature biases, 64 side-to-move and 64 other-side output weights and one
// output bias. The weights are reordered here, once, into the layout that the
// accumulator and the forward pass read.
#include <bit>
#include <cstdint>
#include <string>

#include "engine/eval/nnue.h"

namespace tarvix {

// Defined by the source file that the build generates from tarvix.nnue.
extern const unsigned char EMBEDDED_NETWORK_DATA[];
extern const std::size_t EMBEDDED_NETWORK_SIZE;

std::span<const uint8_t> embedded_network() {
    return {reinterpret_cast<const uint8_t*>(EMBEDDED_NETWORK_DATA), EMBEDDED_NETWORK_SIZE};
}

namespace {

class FloatReader {
public:
    explicit FloatReader(const uint8_t* data) : p_(data) {}
    float next() {
        const uint32_t bits =
            uint32_t{p_[0]} | uint32_t{p_[1]} << 8 | uint32_t{p_[2]} << 16 | uint32_t{p_[3]} << 24;
        p_ += 4;
        return std::bit_cast<float>(bits);
    }

private:
    const uint8_t* p_;
};

}  // namespace

Result<std::unique_ptr<PerspectiveNet>, Error> PerspectiveNet::load_from(std::span<const uint8_t> bytes) {
    if (bytes.size() < NNUE_FILE_SIZE) {
        return Error("network file too short: " + std::to_string(bytes.size()) + " bytes, expected " +
                     std::to_string(NNUE_FILE_SIZE));
    }
    std::unique_ptr<PerspectiveNet> net(new PerspectiveNet);
    FloatReader in(bytes.data() + NNUE_HEADER_SIZE);
    for (int f = 0; f < NNUE_INPUTS; ++f) {
        for (int j = 0; j < NNUE_HIDDEN; ++j) net->feature_weight(j, f) = in.next();
    }
    for (int j = 0; j < NNUE_HIDDEN; ++j) net->feature_bias[j] = in.next();
    for (int j = 0; j < NNUE_HIDDEN; ++j) net->output_weights[j][0] = in.next();
    for (int j = 0; j < NNUE_HIDDEN; ++j) net->output_weights[j][1] = in.next();
    net->output_bias = in.next();
    return net;
}

Result<std::unique_ptr<PerspectiveNet>, Error> PerspectiveNet::load() {
    auto net = load_from(embedded_network());
    if (!net.ok()) {
        std::string report = "Failed to load NNUE network: " + net.error().message;
        for (const std::string& cause : net.error().causes) report += ": " + cause;
        fatal(report.c_str());
    }
    return net;
}

}  // namespace tarvix
