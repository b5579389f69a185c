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
           std::memcmp(a.output_bias, b.output_bias, sizeof a.output_bias) == 0;
}

// The file of make_net_file(index_value) with output bias b at -123456789 + b.
std::vector<uint8_t> layout_file() {
    auto file = make_net_file(index_value);
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) nnue::set_output_bias(file, b, -123456789 + b);
    nnue::seal(file);
    return file;
}

TEST(NetworkLoader, ReadsTheFileLayout) {
    constexpr int H = NNUE_HIDDEN;
    constexpr int B = nnue::OUTPUT_BUCKETS;
    const auto file = layout_file();
    ASSERT_EQ(file.size(), NNUE_FILE_SIZE);
    // 394,820 bytes for generation 11's shape.
    ASSERT_EQ(NNUE_FILE_SIZE, 64 + 2 * (std::size_t{NNUE_INPUTS} * H + H + 2 * B * H) + 4 * B);
    const auto net = test::load_or_die(file);

    const int last = NNUE_INPUTS - 1;
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        EXPECT_EQ(net->feature_weights[0][j], j) << "row 0, unit " << j;
        EXPECT_EQ(net->feature_weights[300][j], static_cast<int16_t>(300 * H + j)) << "row 300, unit " << j;
        EXPECT_EQ(net->feature_weights[last][j], static_cast<int16_t>(last * H + j))
            << "last row, unit " << j;
        EXPECT_EQ(net->feature_bias[j], static_cast<int16_t>(test::FEATURE_BIAS_VALUE + j));
        for (int b = 0; b < B; ++b) {
            EXPECT_EQ(net->output_weights[b][0][j], static_cast<int16_t>(test::own_output_value(b) + j));
            EXPECT_EQ(net->output_weights[b][1][j], static_cast<int16_t>(test::other_output_value(b) + j));
        }
    }
    for (int b = 0; b < B; ++b) EXPECT_EQ(net->output_bias[b], -123456789 + b);

    // The blocks start at these byte offsets (after the 64-byte header),
    // little-endian.
    auto int16_at = [&](std::size_t offset) {
        return static_cast<int16_t>(file[offset] | file[offset + 1] << 8);
    };
    const std::size_t bias_at = 64 + 2 * std::size_t{NNUE_INPUTS} * H;
    EXPECT_EQ(net->feature_weights[1][0], int16_at(64 + 2 * H));
    EXPECT_EQ(net->feature_bias[0], int16_at(bias_at));
    EXPECT_EQ(net->output_weights[0][0][0], int16_at(bias_at + 2 * H));
    EXPECT_EQ(net->output_weights[0][1][0], int16_at(bias_at + 4 * H));
    EXPECT_EQ(net->output_weights[B - 1][1][0], int16_at(bias_at + 2 * H + (2 * B - 1) * 2 * H));
    const std::size_t biases_at = bias_at + 2 * H + 4 * B * H;
    EXPECT_EQ(file[biases_at], 0xEB);  // -123456789 = 0xF8A432EB
    EXPECT_EQ(file[biases_at + 3], 0xF8);
    EXPECT_EQ(biases_at + 4 * B, NNUE_FILE_SIZE);
}

// A file of version 2, the format of generation 11 and before: the first 32
// bytes of the header and the same weights right after them. A build of
// plain inputs and one output bucket reads it as the same network; another
// build refuses it, naming both shapes.
TEST(NetworkLoader, ReadsFilesOfVersion2AsPlainNetworks) {
    const auto file = layout_file();
    std::vector<uint8_t> old(file.begin(), file.begin() + 32);
    old[nnue::VERSION_AT] = 2;
    for (std::size_t at = 18; at < 20; ++at) old[at] = 0;
    for (std::size_t at = 24; at < 32; ++at) old[at] = 0;
    old.insert(old.end(), file.begin() + 64, file.end());
    const auto r = PerspectiveNet::load_from(old);
    if (nnue::KING_BUCKETS == 1 && !nnue::MIRRORED && nnue::OUTPUT_BUCKETS == 1) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_TRUE(same_network(*r.value(), *test::load_or_die(file)));
        // One byte short of the weights.
        const std::span<const uint8_t> cut(old.data(), old.size() - 1);
        const auto short_read = PerspectiveNet::load_from(cut);
        ASSERT_FALSE(short_read.ok());
        EXPECT_EQ(short_read.error().message, "network file too short: " + std::to_string(cut.size()) +
                                                  " bytes, expected " + std::to_string(old.size()));
        return;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message.rfind("network of another shape: ", 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find("the file's network is 768 -> 2x" + std::to_string(NNUE_HIDDEN) +
                                     " SCReLU -> 1, this build's " + nnue::shape_name()),
              std::string::npos)
        << r.error().message;
}

TEST(NetworkLoader, IgnoresReservedHeaderBytesAndTrailingBytes) {
    const auto plain = test::load_or_die(make_net_file(index_value));
    auto odd_file = make_net_file(index_value);
    for (std::size_t at : {25, 28, 31}) odd_file[at] = 0xA5;
    odd_file.insert(odd_file.end(), {1, 2, 3, 4, 5});
    const auto odd = test::load_or_die(odd_file);
    EXPECT_TRUE(same_network(*plain, *odd));
}

// A file whose header is not this build's (another program's file, another
// version of the format, a network of another shape, arithmetic, scale or
// buckets) is refused with a message that names what differs and both
// shapes whole, instead of loading its bytes as weights.
TEST(NetworkLoader, RefusesAnotherMagicVersionOrShape) {
    // The shape fields' values as this build has them.
    const std::string hidden = std::to_string(NNUE_HIDDEN);
    const std::string activation = std::to_string(static_cast<int>(nnue::ACTIVATION));
    const std::string output_scale = std::to_string(nnue::OUTPUT_SCALE);
    const std::string king_buckets = std::to_string(nnue::KING_BUCKETS);
    const std::string mirrored = nnue::MIRRORED ? "1" : "0";
    const std::string output_buckets = std::to_string(nnue::OUTPUT_BUCKETS);
    const auto other_kb = static_cast<uint8_t>(nnue::KING_BUCKETS == 4 ? 8 : 4);
    const auto other_ob = static_cast<uint8_t>(nnue::OUTPUT_BUCKETS == 8 ? 4 : 8);
    const std::string versions = "(this build reads versions 2 and 3)";
    const struct {
        std::size_t at;
        std::vector<uint8_t> bytes;
        std::string message;  // the start of the message
    } cases[] = {
        {0, std::vector<uint8_t>(NNUE_HEADER_SIZE, 0), "not a Tarvix network file (wrong magic)"},
        {nnue::MAGIC_AT, {'T', 'R', 'V', 'Y'}, "not a Tarvix network file (wrong magic)"},
        {nnue::MAGIC_AT + 3, {'x'}, "not a Tarvix network file (wrong magic)"},
        {nnue::VERSION_AT, {1, 0}, "unsupported network format version 1 " + versions},
        {nnue::VERSION_AT, {4, 0}, "unsupported network format version 4 " + versions},
        {nnue::VERSION_AT, {3, 1}, "unsupported network format version 259 " + versions},
        {nnue::FEATURE_SET_AT, {2, 0}, "network of another shape: input feature set 2 (this build: 1); "},
        {nnue::HIDDEN_AT,
         {32, 0, 0, 0},
         "network of another shape: hidden units per perspective 32 (this build: " + hidden + "); "},
        {nnue::HIDDEN_AT,
         {64, 0, 0, 1},
         "network of another shape: hidden units per perspective 16777280 (this build: " + hidden + "); "},
        {nnue::ACTIVATION_AT,
         {7, 0},
         "network of another shape: activation 7 (this build: " + activation + "); "},
        {nnue::INPUT_SCALE_AT,
         {127, 0},
         "network of another shape: input-layer scale 127 (this build: 255); "},
        {nnue::OUTPUT_SCALE_AT,
         {32, 0},
         "network of another shape: output-layer scale 32 (this build: " + output_scale + "); "},
        {nnue::KING_BUCKETS_AT,
         {other_kb, 1},
         "network of another shape: king buckets " + std::to_string(other_kb) + " (this build: " +
             king_buckets + ")" + (nnue::MIRRORED ? "" : ", mirrored 1 (this build: 0)") + "; "},
        {nnue::MIRRORED_AT,
         {static_cast<uint8_t>(nnue::MIRRORED ? 0 : 1)},
         "network of another shape: mirrored " + std::string(nnue::MIRRORED ? "0" : "1") +
             " (this build: " + mirrored + "); "},
        {nnue::BUCKET_MAP_AT + 31,
         {0x55},
         "network of another shape: another king-bucket map; the file's network is " + nnue::shape_name() +
             ", this build's " + nnue::shape_name()},
        {nnue::OUTPUT_BUCKETS_AT,
         {other_ob},
         "network of another shape: output buckets " + std::to_string(other_ob) +
             " (this build: " + output_buckets + "); "},
        {nnue::FEATURE_SET_AT,
         {0, 0, 128, 0, 0, 0},
         "network of another shape: input feature set 0 (this build: 1), "
         "hidden units per perspective 128 (this build: " +
             hidden + "); the file's network is "},
    };
    for (const auto& c : cases) {
        auto file = make_net_file(index_value);
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + c.at);
        const auto r = PerspectiveNet::load_from(file);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message);
    }

    // A network of eight output buckets and half the width is a file of
    // another size; its header, not its size, names the differences, and
    // both shapes whole.
    auto narrow = make_net_file(index_value);
    const uint32_t half = NNUE_HIDDEN / 2;
    for (std::size_t i = 0; i < 4; ++i) narrow[nnue::HIDDEN_AT + i] = static_cast<uint8_t>(half >> (8 * i));
    narrow[nnue::OUTPUT_BUCKETS_AT] = other_ob;
    narrow.resize(NNUE_HEADER_SIZE + 2 * (std::size_t{NNUE_INPUTS} * half + half + 2 * other_ob * half) +
                  4 * other_ob);
    const auto r = PerspectiveNet::load_from(narrow);
    ASSERT_FALSE(r.ok());
    const std::string inputs =
        nnue::KING_INPUTS ? "768x" + king_buckets + " (king buckets" + (nnue::MIRRORED ? ", mirrored)" : ")")
                          : "768";
    EXPECT_EQ(r.error().message, "network of another shape: hidden units per perspective " +
                                     std::to_string(half) + " (this build: " + hidden + "), output buckets " +
                                     std::to_string(other_ob) + " (this build: " + output_buckets +
                                     "); the file's network is " + inputs + " -> 2x" + std::to_string(half) +
                                     " SCReLU -> " + std::to_string(other_ob) +
                                     " (output buckets), this build's " + nnue::shape_name());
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
    for (std::size_t size : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63},
                             NNUE_FILE_SIZE - 4, NNUE_FILE_SIZE - 1}) {
        const auto r = PerspectiveNet::load_from(std::span(file.data(), size));
        ASSERT_FALSE(r.ok()) << size << " bytes";
        EXPECT_EQ(r.error().message, "network file too short: " + std::to_string(size) + " bytes, expected " +
                                         std::to_string(NNUE_FILE_SIZE));
    }
}

// The built-in network is a file this build reads (of version 2 for
// generation 11, of this build's header otherwise), and it is what load()
// gives.
TEST(NetworkLoader, BuiltInNetworkIsEmbeddedWithItsHeader) {
    const auto bytes = embedded_network();
    // The file the build names, byte for byte, at a cache line's start.
    std::ifstream file(TARVIX_NETWORK_FILE, std::ios::binary);
    const std::vector<char> on_disk(std::istreambuf_iterator<char>(file), {});
    ASSERT_EQ(on_disk.size(), bytes.size()) << TARVIX_NETWORK_FILE;
    EXPECT_EQ(std::memcmp(on_disk.data(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % 64, 0u);
    EXPECT_FALSE(nnue::check_file(bytes).has_value());
    // Its header is this build's but for the checksum; one of version 2 has
    // the fields before the king buckets and zeros in the rest.
    const auto header = test::expected_header();
    const bool version_2 = bytes[nnue::VERSION_AT] == nnue::FORMAT_VERSION_2;
    for (std::size_t i = 0; i < (version_2 ? nnue::HEADER_SIZE_2 : NNUE_HEADER_SIZE); ++i) {
        if (i >= nnue::CHECKSUM_AT && i < nnue::CHECKSUM_AT + 4) continue;
        uint8_t expected = header[i];
        if (version_2) expected = i == nnue::VERSION_AT ? 2 : i >= nnue::KING_BUCKETS_AT ? 0 : header[i];
        EXPECT_EQ(bytes[i], expected) << "header byte " << i;
    }
    // ... and the header this build writes is that one, with the checksum.
    const auto written = nnue::encode_header();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), header.begin()));

    auto built_in = PerspectiveNet::load();
    ASSERT_TRUE(built_in.ok());
    EXPECT_TRUE(same_network(*built_in.value(), *test::load_or_die({bytes.begin(), bytes.end()})));
}

// What EvalFile's note tells a user of the build's shape: the plain
// network's parts, and the king buckets, the mirror and the output buckets
// where the build has them. Rows for the shapes the tests build and for the
// mirror alone; a build of another shape has no row to compare with.
TEST(NetworkLoader, ShapeTextNamesTheBucketsOfTheBuild) {
    const struct {
        int king_buckets, hidden, output_buckets;
        const char* text;
    } shapes[] = {
        {0, 256, 1, "768 inputs, 256 hidden units per perspective, SCReLU"},
        {16, 96, 8,
         "12288 inputs (16 king buckets of 768, mirrored), 96 hidden units per perspective, SCReLU, 8 output "
         "buckets"},
        {1, 256, 1, "768 inputs (1 king bucket of 768, mirrored), 256 hidden units per perspective, SCReLU"},
    };
    for (const auto& s : shapes) {
        if (s.king_buckets == TARVIX_NET_KING_BUCKETS && s.hidden == NNUE_HIDDEN &&
            s.output_buckets == nnue::OUTPUT_BUCKETS) {
            EXPECT_EQ(nnue::shape_text(), s.text);
            return;
        }
    }
    GTEST_SKIP() << "no text listed for the shape " << nnue::shape_name();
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
