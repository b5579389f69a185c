// Reads a network file (its format is in nnue/format.h): the file is checked,
// then its integers are copied into the layout that the accumulator and the
// output layer read, which is the file's own order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chess/text.h"
#include "engine/eval/nnue.h"

namespace tarvix {

Result<std::unique_ptr<PerspectiveNet>, Error> PerspectiveNet::load_from(std::span<const uint8_t> bytes) {
    if (auto bad = nnue::check_file(bytes)) return *bad;
    std::unique_ptr<PerspectiveNet> net(new PerspectiveNet);
    using namespace nnue;
    const std::span<const uint8_t> weights = weights_of(bytes);
    for (int f = 0; f < NNUE_INPUTS; ++f) {
        for (int j = 0; j < NNUE_HIDDEN; ++j)
            net->feature_weights[f][j] =
                value_at(weights, FEATURE_WEIGHT_VALUE + std::size_t(f) * NNUE_HIDDEN + j);
    }
    for (int j = 0; j < NNUE_HIDDEN; ++j) net->feature_bias[j] = value_at(weights, FEATURE_BIAS_VALUE + j);
    for (int b = 0; b < OUTPUT_BUCKETS; ++b) {
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            net->output_weights[b][0][j] = value_at(weights, own_output_value(b) + j);
            net->output_weights[b][1][j] = value_at(weights, other_output_value(b) + j);
        }
        net->output_bias[b] = output_bias_at(weights, b);
    }
    return net;
}

Result<std::vector<uint8_t>, Error> read_network_file(const std::string& path) {
    const std::string what = "cannot read network " + echo(path);
    // Without blocking: a FIFO would otherwise wait here for a writer before
    // it could be refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Error(what, {std::strerror(errno)});
    std::vector<uint8_t> bytes;
    std::optional<Error> error;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = Error(what, {std::strerror(errno)});
    } else if (!S_ISREG(status.st_mode)) {
        // A device such as /dev/zero never ends, and a directory holds no bytes.
        error = Error(what, {"not a regular file"});
    } else if (static_cast<uint64_t>(status.st_size) > MAX_NETWORK_FILE_BYTES) {
        error = Error(what, {"larger than " + std::to_string(MAX_NETWORK_FILE_BYTES >> 20) + " MiB"});
    } else {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = Error(what, {std::strerror(errno)});
                break;
            }
            if (n == 0) break;  // the file shrank while read: what was read is all there is
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (error) return *error;
    return bytes;
}

Result<std::unique_ptr<PerspectiveNet>, Error> PerspectiveNet::load_file(const std::string& path) {
    auto bytes = read_network_file(path);
    if (!bytes.ok()) return bytes.error();
    auto net = load_from(bytes.value());
    if (!net.ok()) return Error::wrap("cannot read network " + echo(path), net.error());
    return net;
}

Result<std::unique_ptr<PerspectiveNet>, Error> PerspectiveNet::load() {
    auto net = load_from(embedded_network());
    if (!net.ok()) {
        fatal(("Failed to load NNUE network: " + net.error().one_line()).c_str());
    }
    return net;
}

}  // namespace tarvix
