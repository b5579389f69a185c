// The trainer's reader of data on disk: every training position exactly
// once an epoch and no validation position, in an order that each epoch
// shuffles anew and that a resumed run gets again, across files and windows
// smaller than the data.
#include "training/data_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "training_test_util.h"

namespace tarvix::training {
namespace {

// Records told apart by their move counters alone: record i has fullmove
// i % 60000 + 1 and halfmove clock i / 60000 (an empty board decodes fine).
Record numbered(uint64_t i) {
    Record r;
    r.fullmove = static_cast<uint16_t>(i % 60000 + 1);
    r.halfmove_clock = static_cast<uint8_t>(i / 60000);
    r.score = static_cast<int16_t>(i % 2000) - 1000;
    return r;
}
uint64_t number_of(const Record& r) { return uint64_t{r.halfmove_clock} * 60000 + r.fullmove - 1; }

// Files of the given sizes holding records 0, 1, 2, ... in order.
std::vector<std::string> write_files(const test::ScratchDir& dir, const std::vector<uint64_t>& sizes) {
    std::vector<std::string> paths;
    uint64_t next = 0;
    for (std::size_t f = 0; f < sizes.size(); ++f) {
        paths.push_back(dir.file("part-" + std::to_string(f) + ".tvd"));
        auto w = DataWriter::open_append(paths.back());
        EXPECT_TRUE(w.ok());
        for (uint64_t i = 0; i < sizes[f]; ++i) w.value().add(numbered(next++));
    }
    return paths;
}

// An epoch's positions, in the order they came, and the batches' sizes.
std::vector<uint64_t> read_epoch(BatchSource& source, int epoch, std::size_t batch_size,
                                 std::vector<std::size_t>* sizes = nullptr) {
    source.start_epoch(epoch);
    std::vector<uint64_t> seen;
    std::vector<Record> batch;
    double progress = 0.0;
    for (;;) {
        EXPECT_FALSE(source.next_batch(batch, batch_size).has_value());
        if (batch.empty()) break;
        if (sizes) sizes->push_back(batch.size());
        for (const Record& r : batch) seen.push_back(number_of(r));
        EXPECT_GE(source.progress(), progress);
        progress = source.progress();
    }
    EXPECT_DOUBLE_EQ(source.progress(), 1.0);
    return seen;
}

TEST(DataStream, EveryTrainingPositionOnceAnEpochAndNoValidationPosition) {
    test::ScratchDir dir;
    // 150,000 positions in files that end inside blocks; blocks of 4,096,
    // windows of three blocks.
    const auto paths = write_files(dir, {70001, 4095, 75904});
    auto set = DataSet::open(paths);
    ASSERT_TRUE(set.ok()) << set.error().message;
    ASSERT_EQ(set.value().size(), 150000u);
    const BlockSplit split = split_blocks(set.value().size(), 0.1, 1000000, 7);
    EXPECT_EQ(split.block_size, 4096u);
    EXPECT_EQ(split.validation.size(), 4u);  // a tenth of 37 blocks
    auto validation = read_blocks(set.value(), split, split.validation);
    ASSERT_TRUE(validation.ok());
    std::set<uint64_t> held;
    for (const Record& r : validation.value()) held.insert(number_of(r));
    EXPECT_EQ(held.size(), validation.value().size());

    DataStream stream(set.value(), split, StreamFilter{}, 3 * 4096, 5);
    EXPECT_EQ(stream.window_blocks(), 3u);
    EXPECT_EQ(stream.epoch_records() + held.size(), 150000u);
    std::vector<std::vector<uint64_t>> epochs;
    for (int epoch = 1; epoch <= 3; ++epoch) {
        std::vector<std::size_t> sizes;
        epochs.push_back(read_epoch(stream, epoch, 1000, &sizes));
        const auto& seen = epochs.back();
        // Every batch full but the last.
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 1000u) << epoch;
        std::vector<uint64_t> sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted.size(), stream.epoch_records()) << epoch;
        EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << epoch;
        for (uint64_t n : sorted) ASSERT_EQ(held.count(n), 0u) << "validation position " << n;
        EXPECT_EQ(sorted.front() == 0 || held.count(0), true);
        EXPECT_EQ(sorted.back() == 149999 || held.count(149999), true);
    }
    EXPECT_NE(epochs[0], epochs[1]);
    EXPECT_NE(epochs[1], epochs[2]);
    // Positions of one block do not stay together: the window shuffles them.
    int neighbours = 0;
    for (std::size_t i = 1; i < epochs[0].size(); ++i) neighbours += epochs[0][i] == epochs[0][i - 1] + 1;
    EXPECT_LT(neighbours, 100);

    // A run resumed at epoch 3 (a new stream, as after a restart) reads what
    // the uninterrupted one read.
    DataStream resumed(set.value(), split, StreamFilter{}, 3 * 4096, 5);
    EXPECT_EQ(read_epoch(resumed, 3, 1000), epochs[2]);
    // Another seed, another order.
    DataStream other(set.value(), split, StreamFilter{}, 3 * 4096, 6);
    EXPECT_NE(read_epoch(other, 3, 1000), epochs[2]);
}

// A window larger than the data holds all of it, one shuffle over the whole
// training set, as the trainer that held everything in memory did.
TEST(DataStream, AWindowLargerThanTheDataShufflesAllOfIt) {
    test::ScratchDir dir;
    const auto paths = write_files(dir, {500, 333});
    auto set = DataSet::open(paths);
    ASSERT_TRUE(set.ok());
    const BlockSplit split = split_blocks(set.value().size(), 0.05, 1000000, 1);
    EXPECT_EQ(split.block_size, 41u);  // a twentieth of 833
    EXPECT_EQ(split.validation.size(), 1u);
    DataStream stream(set.value(), split, StreamFilter{}, 1 << 20, 2);
    const auto seen = read_epoch(stream, 1, 64);
    EXPECT_EQ(seen.size(), 833u - split.records_of(split.validation[0], 833));
    const std::set<uint64_t> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), seen.size());
}

// The filters act as the positions are read: positions scored beyond the
// bound are dropped, and with the mirror each position without castling
// rights comes twice, as itself and mirrored.
TEST(DataStream, FiltersDropAndMirrorAsTheyRead) {
    test::ScratchDir dir;
    const std::string path = dir.file("games.tvd");
    const auto records = test::random_records(600, 3, 2);
    {
        auto w = DataWriter::open_append(path);
        ASSERT_TRUE(w.ok());
        for (const auto& r : records) w.value().add(r);
    }
    auto set = DataSet::open({path});
    ASSERT_TRUE(set.ok());
    const BlockSplit split = split_blocks(set.value().size(), 0.0, 0, 1);
    ASSERT_TRUE(split.validation.empty());
    StreamFilter filter;
    filter.max_score = 150;
    filter.mirror = true;
    std::size_t expected = 0;
    for (const auto& r : records)
        if (std::abs(int{r.score}) <= 150) expected += r.castling ? 1 : 2;
    DataStream stream(set.value(), split, filter, 100, 1);
    stream.start_epoch(1);
    std::vector<Record> batch, all;
    while (!stream.next_batch(batch, 77) && !batch.empty()) all.insert(all.end(), batch.begin(), batch.end());
    EXPECT_EQ(all.size(), expected);
    for (const auto& r : all) EXPECT_LE(std::abs(int{r.score}), 150);
}

// A folder is its *.tvd files in the order of their names; a folder without
// any, or a file that is not training data, is refused with its name.
TEST(DataStream, FoldersAndRefusedPaths) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir.path / "chunks");
    test::ScratchDir scratch;
    const auto written = write_files(scratch, {10, 20, 30});
    // Copied under names whose order is not that of writing.
    std::filesystem::copy_file(written[0], dir.path / "chunks" / "b.tvd");
    std::filesystem::copy_file(written[1], dir.path / "chunks" / "a.tvd");
    std::filesystem::copy_file(written[2], dir.path / "chunks" / "c.tvd");
    std::ofstream(dir.path / "chunks" / "notes.txt") << "not data";
    auto set = DataSet::open({(dir.path / "chunks").string()});
    ASSERT_TRUE(set.ok()) << set.error().message;
    ASSERT_EQ(set.value().files().size(), 3u);
    EXPECT_EQ(std::filesystem::path(set.value().files()[0].path).filename(), "a.tvd");
    std::vector<Record> out;
    ASSERT_FALSE(set.value().read(15, 20, out).has_value());
    EXPECT_EQ(number_of(out[0]), 25u);   // a.tvd holds records 10..29 of the writing
    EXPECT_EQ(number_of(out[5]), 0u);    // then b.tvd, 0..9
    EXPECT_EQ(number_of(out[15]), 30u);  // then c.tvd

    std::filesystem::create_directories(dir.path / "empty");
    std::ofstream(dir.file("foreign.tvd")) << "this is not training data at all";
    const struct {
        std::string path;
        std::string message;
    } refused[] = {
        {(dir.path / "empty").string(), "no .tvd files in the folder"},
        {dir.file("missing.tvd"), "No such file or directory"},
        {dir.file("foreign.tvd"), "not a Tarvix training data file"},
    };
    for (const auto& r : refused) {
        const auto opened = DataSet::open({r.path});
        ASSERT_FALSE(opened.ok()) << r.path;
        EXPECT_NE(format_error_report(opened.error()).find(r.message), std::string::npos)
            << format_error_report(opened.error());
    }
}

}  // namespace
}  // namespace tarvix::training
