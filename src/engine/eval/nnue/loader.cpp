// Reads a network file (its format is in nnue/format.h): the file is checked,
// then its weights are reordered here, once, into the layout that the
// accumulator and the forward pass read.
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

Result<std::unique_ptr<PerspectiveNet>, Error> PerspectiveNet::load_from(std::span<const uint8_t> bytes) {
    if (auto bad = nnue::check_file(bytes)) return *bad;
    std::unique_ptr<PerspectiveNet> net(new PerspectiveNet);
    using namespace nnue;
    for (int f = 0; f < NNUE_INPUTS; ++f) {
        for (int j = 0; j < NNUE_HIDDEN; ++j)
            net->feature_weight(j, f) =
                value_at(bytes, FEATURE_WEIGHT_VALUE + std::size_t(f) * NNUE_HIDDEN + j);
    }
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        net->feature_bias[j] = value_at(bytes, FEATURE_BIAS_VALUE + j);
        net->output_weights[j][0] = value_at(bytes, OWN_OUTPUT_VALUE + j);
        net->output_weights[j][1] = value_at(bytes, OTHER_OUTPUT_VALUE + j);
    }
    net->output_bias = value_at(bytes, OUTPUT_BIAS_VALUE);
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
