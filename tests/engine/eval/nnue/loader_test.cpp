#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../../chess/test_util.h"
#include "engine/eval/nnue.h"
#include "test_net.h"

namespace tarvix {
namespace {

using test::make_net_file;

// Each value is its own index in the weight part, so any misplacement shows.
double index_value(std::size_t k) { return static_cast<double>(k); }

bool same_network(const PerspectiveNet& a, const PerspectiveNet& b) {
    return std::memcmp(a.feature_weights, b.feature_weights, sizeof a.feature_weights) == 0 &&
           std::memcmp(a.output_weights, b.output_weights, sizeof a.output_weights) == 0 &&
           std::memcmp(a.feature_bias, b.feature_bias, sizeof a.feature_bias) == 0 &&
           std::memcmp(&a.output_bias, &b.output_bias, sizeof a.output_bias) == 0;
}

TEST(NetworkLoader, ReordersFileRowsIntoHiddenUnitMajorLayout) {
    const auto file = make_net_file(index_value);
    ASSERT_EQ(file.size(), NNUE_FILE_SIZE);
    const auto net = test::load_or_die(file);

    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        EXPECT_EQ(net->feature_weight(j, 0), j) << "row 0, unit " << j;
        EXPECT_EQ(net->feature_weight(j, 767), 767 * 64 + j) << "row 767, unit " << j;
        EXPECT_EQ(net->feature_weights[300][j], 300 * 64 + j) << "row 300, unit " << j;
        EXPECT_EQ(net->feature_bias[j], test::FEATURE_BIAS_VALUE + j);
        EXPECT_EQ(net->output_weights[j][0], test::OWN_OUTPUT_VALUE + j);
        EXPECT_EQ(net->output_weights[j][1], test::OTHER_OUTPUT_VALUE + j);
    }
    EXPECT_EQ(net->output_bias, test::OUTPUT_BIAS_VALUE);

    // The output pairs come from these file offsets.
    float own0, other0;
    std::memcpy(&own0, &file[196896], 4);
    std::memcpy(&other0, &file[197152], 4);
    EXPECT_EQ(net->output_weights[0][0], own0);
    EXPECT_EQ(net->output_weights[0][1], other0);
}

TEST(NetworkLoader, IgnoresReservedHeaderBytesAndTrailingBytes) {
    const auto zero_reserved = test::load_or_die(make_net_file(index_value, 0x00));
    auto odd_file = make_net_file(index_value, 0xA5);
    odd_file.insert(odd_file.end(), {1, 2, 3, 4, 5});
    const auto odd_reserved = test::load_or_die(odd_file);
    EXPECT_TRUE(same_network(*zero_reserved, *odd_reserved));
}

// A file of the right size whose header is not this build's (another
// program's file, another version of the format, a network of another shape)
// is refused with a message that names what differs, instead of loading its
// bytes as weights.
TEST(NetworkLoader, RefusesAnotherMagicVersionOrShape) {
    const struct {
        std::size_t at;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {0, std::vector<uint8_t>(NNUE_HEADER_SIZE, 0), "not a Tarvix network file (wrong magic)"},
        {nnue::MAGIC_AT, {'T', 'R', 'V', 'Y'}, "not a Tarvix network file (wrong magic)"},
        {nnue::MAGIC_AT + 3, {'x'}, "not a Tarvix network file (wrong magic)"},
        {nnue::VERSION_AT, {2, 0}, "unsupported network format version 2 (this build reads version 1)"},
        {nnue::VERSION_AT, {1, 1}, "unsupported network format version 257 (this build reads version 1)"},
        {nnue::FEATURE_SET_AT, {2, 0}, "network of another shape: input feature set 2 (this build: 1)"},
        {nnue::HIDDEN_AT,
         {32, 0, 0, 0},
         "network of another shape: hidden units per perspective 32 (this build: 64)"},
        {nnue::HIDDEN_AT,
         {64, 0, 0, 1},
         "network of another shape: hidden units per perspective 16777280 (this build: 64)"},
        {nnue::FEATURE_SET_AT,
         {0, 0, 128, 0, 0, 0},
         "network of another shape: input feature set 0 (this build: 1), "
         "hidden units per perspective 128 (this build: 64)"},
    };
    for (const auto& c : cases) {
        auto file = make_net_file(index_value);
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.at);
        const auto r = PerspectiveNet::load_from(file);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().message, c.message);
    }
}

TEST(NetworkLoader, RefusesTruncatedFiles) {
    const auto file = make_net_file(index_value);
    for (std::size_t size :
         {std::size_t{0}, std::size_t{31}, std::size_t{32}, NNUE_FILE_SIZE - 4, NNUE_FILE_SIZE - 1}) {
        const auto r = PerspectiveNet::load_from(std::span(file.data(), size));
        ASSERT_FALSE(r.ok()) << size << " bytes";
        EXPECT_NE(r.error().message.find("too short"), std::string::npos) << r.error().message;
    }
}

TEST(NetworkLoader, BuiltInNetworkIsEmbeddedWithItsHeader) {
    const auto bytes = embedded_network();
    ASSERT_EQ(bytes.size(), NNUE_FILE_SIZE);
    const uint8_t header[12] = {'T', 'R', 'V', 'X', 1, 0, 1, 0, 0x40, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
    for (std::size_t i = sizeof header; i < NNUE_HEADER_SIZE; ++i)
        EXPECT_EQ(bytes[i], 0) << "header byte " << i;
    // ... which is the header this build writes.
    const auto written = nnue::encode_header();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), bytes.begin()));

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
