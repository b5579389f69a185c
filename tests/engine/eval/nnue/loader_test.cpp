#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../chess/test_util.h"
#include "engine/eval/nnue.h"
#include "test_net.h"

namespace tarvix {
namespace {

using test::make_net_file;

// Each value is its own index in the weight part (below 65536, so the int16
// values differ), and any misplacement shows.
int index_value(std::size_t k) { return static_cast<int16_t>(k); }

bool same_network(const PerspectiveNet& a, const PerspectiveNet& b) {
    return std::memcmp(a.feature_weights, b.feature_weights, sizeof a.feature_weights) == 0 &&
           std::memcmp(a.output_weights, b.output_weights, sizeof a.output_weights) == 0 &&
           std::memcmp(a.feature_bias, b.feature_bias, sizeof a.feature_bias) == 0 &&
           a.output_bias == b.output_bias;
}

TEST(NetworkLoader, ReadsTheFileLayout) {
    constexpr int H = NNUE_HIDDEN;
    const auto file = make_net_file(index_value, -123456789);
    ASSERT_EQ(file.size(), NNUE_FILE_SIZE);
    ASSERT_EQ(NNUE_FILE_SIZE, 32 + 2 * (768 * H + 3 * H) + 4);  // 98724 with 64 units
    const auto net = test::load_or_die(file);

    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        EXPECT_EQ(net->feature_weights[0][j], j) << "row 0, unit " << j;
        EXPECT_EQ(net->feature_weights[300][j], static_cast<int16_t>(300 * H + j)) << "row 300, unit " << j;
        EXPECT_EQ(net->feature_weights[767][j], static_cast<int16_t>(767 * H + j)) << "row 767, unit " << j;
        EXPECT_EQ(net->feature_bias[j], static_cast<int16_t>(test::FEATURE_BIAS_VALUE + j));
        EXPECT_EQ(net->output_weights[0][j], static_cast<int16_t>(test::OWN_OUTPUT_VALUE + j));
        EXPECT_EQ(net->output_weights[1][j], static_cast<int16_t>(test::OTHER_OUTPUT_VALUE + j));
    }
    EXPECT_EQ(net->output_bias, -123456789);

    // The blocks start at these byte offsets (98336, 98464, 98592 and 98720
    // with 64 units), little-endian.
    auto int16_at = [&](std::size_t offset) {
        return static_cast<int16_t>(file[offset] | file[offset + 1] << 8);
    };
    const std::size_t bias_at = 32 + 2 * 768 * H;
    EXPECT_EQ(net->feature_weights[1][0], int16_at(32 + 2 * H));
    EXPECT_EQ(net->feature_bias[0], int16_at(bias_at));
    EXPECT_EQ(net->output_weights[0][0], int16_at(bias_at + 2 * H));
    EXPECT_EQ(net->output_weights[1][0], int16_at(bias_at + 4 * H));
    EXPECT_EQ(file[bias_at + 6 * H], 0xEB);  // -123456789 = 0xF8A432EB
    EXPECT_EQ(file[bias_at + 6 * H + 3], 0xF8);
}

TEST(NetworkLoader, IgnoresReservedHeaderBytesAndTrailingBytes) {
    const auto plain = test::load_or_die(make_net_file(index_value));
    auto odd_file = make_net_file(index_value);
    for (std::size_t at : {18, 19, 24, 31}) odd_file[at] = 0xA5;
    odd_file.insert(odd_file.end(), {1, 2, 3, 4, 5});
    const auto odd = test::load_or_die(odd_file);
    EXPECT_TRUE(same_network(*plain, *odd));
}

// A file whose header is not this build's (another program's file, another
// version of the format, a network of another shape, arithmetic or scale) is
// refused with a message that names what differs, instead of loading its
// bytes as weights.
TEST(NetworkLoader, RefusesAnotherMagicVersionOrShape) {
    // The shape fields' values as this build has them.
    const std::string hidden = std::to_string(NNUE_HIDDEN);
    const std::string activation = std::to_string(static_cast<int>(nnue::ACTIVATION));
    const std::string output_scale = std::to_string(nnue::OUTPUT_SCALE);
    const struct {
        std::size_t at;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {0, std::vector<uint8_t>(NNUE_HEADER_SIZE, 0), "not a Tarvix network file (wrong magic)"},
        {nnue::MAGIC_AT, {'T', 'R', 'V', 'Y'}, "not a Tarvix network file (wrong magic)"},
        {nnue::MAGIC_AT + 3, {'x'}, "not a Tarvix network file (wrong magic)"},
        {nnue::VERSION_AT, {1, 0}, "unsupported network format version 1 (this build reads version 2)"},
        {nnue::VERSION_AT, {2, 1}, "unsupported network format version 258 (this build reads version 2)"},
        {nnue::FEATURE_SET_AT, {2, 0}, "network of another shape: input feature set 2 (this build: 1)"},
        {nnue::HIDDEN_AT,
         {32, 0, 0, 0},
         "network of another shape: hidden units per perspective 32 (this build: " + hidden + ")"},
        {nnue::HIDDEN_AT,
         {64, 0, 0, 1},
         "network of another shape: hidden units per perspective 16777280 (this build: " + hidden + ")"},
        {nnue::ACTIVATION_AT,
         {7, 0},
         "network of another shape: activation 7 (this build: " + activation + ")"},
        {nnue::INPUT_SCALE_AT, {127, 0}, "network of another shape: input-layer scale 127 (this build: 255)"},
        {nnue::OUTPUT_SCALE_AT,
         {32, 0},
         "network of another shape: output-layer scale 32 (this build: " + output_scale + ")"},
        {nnue::FEATURE_SET_AT,
         {0, 0, 128, 0, 0, 0},
         "network of another shape: input feature set 0 (this build: 1), "
         "hidden units per perspective 128 (this build: " +
             hidden + ")"},
    };
    for (const auto& c : cases) {
        auto file = make_net_file(index_value);
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.at);
        const auto r = PerspectiveNet::load_from(file);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }

    // A network half as wide is a smaller file; its header, not its size,
    // names the difference.
    auto narrow = make_net_file(index_value);
    const uint32_t half = NNUE_HIDDEN / 2;
    for (std::size_t i = 0; i < 4; ++i) narrow[nnue::HIDDEN_AT + i] = static_cast<uint8_t>(half >> (8 * i));
    // Its feature rows, biases and two output rows in int16, then the int32 output bias.
    narrow.resize(NNUE_HEADER_SIZE + 2 * (std::size_t{NNUE_INPUTS} * half + 3 * half) + 4);
    const auto r = PerspectiveNet::load_from(narrow);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "network of another shape: hidden units per perspective " +
                                     std::to_string(half) + " (this build: " + hidden + ")");
}

// One flipped bit anywhere in the weights, or in the stored checksum, and the
// file is refused; the message shows both checksums.
TEST(NetworkLoader, RefusesDamagedWeights) {
    const auto good = make_net_file(index_value, 77);
    const uint32_t sum =
        nnue::crc32(std::span(good).subspan(NNUE_HEADER_SIZE, NNUE_FILE_SIZE - NNUE_HEADER_SIZE));
    EXPECT_EQ(good[nnue::CHECKSUM_AT], sum & 0xFF);
    for (std::size_t at : {NNUE_HEADER_SIZE, std::size_t{50000}, NNUE_FILE_SIZE - 1, nnue::CHECKSUM_AT + 3}) {
        auto file = good;
        file[at] ^= 0x10;
        const auto r = PerspectiveNet::load_from(file);
        ASSERT_FALSE(r.ok()) << "byte " << at;
        EXPECT_EQ(r.error().message.rfind("network file damaged: the header's checksum is ", 0), 0u)
            << r.error().message;
    }
    // CRC-32 as zip and PNG compute it.
    const std::string check = "123456789";
    EXPECT_EQ(nnue::crc32({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
}

TEST(NetworkLoader, RefusesTruncatedFiles) {
    const auto file = make_net_file(index_value);
    for (std::size_t size :
         {std::size_t{0}, std::size_t{31}, std::size_t{32}, NNUE_FILE_SIZE - 4, NNUE_FILE_SIZE - 1}) {
        const auto r = PerspectiveNet::load_from(std::span(file.data(), size));
        ASSERT_FALSE(r.ok()) << size << " bytes";
        EXPECT_EQ(r.error().message, "network file too short: " + std::to_string(size) + " bytes, expected " +
                                         std::to_string(NNUE_FILE_SIZE));
    }
}

TEST(NetworkLoader, BuiltInNetworkIsEmbeddedWithItsHeader) {
    const auto bytes = embedded_network();
    ASSERT_EQ(bytes.size(), NNUE_FILE_SIZE);
    // The file the build names, byte for byte, at a cache line's start.
    std::ifstream file(TARVIX_NETWORK_FILE, std::ios::binary);
    const std::vector<char> on_disk(std::istreambuf_iterator<char>(file), {});
    ASSERT_EQ(on_disk.size(), bytes.size()) << TARVIX_NETWORK_FILE;
    EXPECT_EQ(std::memcmp(on_disk.data(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 64, 0u);
    const auto header = test::expected_header_start();
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    for (std::size_t i = 24; i < NNUE_HEADER_SIZE; ++i) EXPECT_EQ(bytes[i], 0) << "header byte " << i;
    // ... which is the header this build writes, with the checksum.
    const auto written = nnue::encode_header();
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + nnue::CHECKSUM_AT, bytes.begin()));

    auto built_in = PerspectiveNet::load();
    ASSERT_TRUE(built_in.ok());
    EXPECT_TRUE(same_network(*built_in.value(), *test::load_or_die({bytes.begin(), bytes.end()})));
}

// The one reader of network files: a file with bytes after the weights is
// a network (the format ignores them), and what is no regular file is
// refused before anything is read (a FIFO would otherwise wait for a writer).
TEST(NetworkLoader, ReadsFilesAndRefusesWhatIsNoFile) {
    const test::ScratchDir dir;
    auto file = make_net_file(index_value);
    file.insert(file.end(), {9, 9, 9});
    const std::string path = dir.file("trailing.nnue");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const auto net = PerspectiveNet::load_file(path);
    ASSERT_TRUE(net.ok()) << net.error().message;
    EXPECT_TRUE(same_network(*net.value(), *test::load_or_die(make_net_file(index_value))));

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* cause;
    } refused[] = {
        {dir.file("missing.nnue"), "No such file or directory"},
        {dir.path.string(), "not a regular file"},
        {fifo, "not a regular file"},
    };
    for (const auto& r : refused) {
        const auto read = read_network_file(r.path);
        ASSERT_FALSE(read.ok()) << r.path;
        EXPECT_EQ(read.error().message, "cannot read network " + r.path);
        EXPECT_EQ(read.error().causes, std::vector<std::string>{r.cause});
    }
}

}  // namespace
}  // namespace tarvix
