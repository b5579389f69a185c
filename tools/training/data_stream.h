// The trainer's data, read from disk as it trains: however large the data
// set, only two windows of records and the validation positions are in
// memory.
//
// The data set is one or more training-data files (data_format.h), read as
// one sequence of records cut into blocks of consecutive records (4,096, the
// writer's block, for any file of more than 81,920 positions; a twentieth of
// the data for smaller sets, so that a small file still gives twenty). The
// generator writes each game in one piece, so a game lies in one block but
// at a block's edge: the validation positions are whole blocks, chosen from
// the seed, which keeps the positions of one game on one side of the split.
//
// An epoch reads every training block once, in an order that the seed and
// the epoch's number fix: the blocks are shuffled, read a window at a time
// (`window_records` positions), and the positions of each window are
// shuffled again before they are handed out in batches. A window is read on
// a thread of its own while the one before is trained on, so that the disk
// does not keep the trainer waiting. The batches depend on nothing but the
// data, the settings, the seed and the epoch, so a run resumed at an epoch
// trains on what an uninterrupted run would have.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "chess/error.h"
#include "training/data_format.h"

namespace tarvix::training {

// The records of some training-data files, one after another.
class DataSet {
public:
    // Each path is a data file or a folder, whose *.tvd files are taken in
    // the order of their names. Refuses what read_data_file refuses, and a
    // set with no files; a partial last record of a file is left out.
    static Result<DataSet, Error> open(const std::vector<std::string>& paths);

    struct File {
        std::string path;
        uint64_t first;  // index of its first record in the set
        uint64_t count;
        uint64_t trailing_bytes;
    };
    const std::vector<File>& files() const { return files_; }
    uint64_t size() const { return size_; }

    // Reads and decodes records [first, first + count) into `out` (resized
    // to count); an error names the file and the record that cannot be read.
    std::optional<Error> read(uint64_t first, uint64_t count, std::vector<Record>& out) const;

private:
    std::vector<File> files_;
    uint64_t size_ = 0;
};

// The blocks of a data set, and which of them are held out for validation.
struct BlockSplit {
    uint64_t block_size = 0;           // records per block (the last may have fewer)
    std::vector<uint64_t> train;       // block numbers, in order
    std::vector<uint64_t> validation;  // block numbers, in order
    uint64_t records_of(uint64_t block, uint64_t set_size) const;
    uint64_t train_records(uint64_t set_size) const;
};

// About `fraction` of the blocks, at most `max_validation` positions' worth
// (and at least one block when the fraction is above zero and there are two),
// chosen from the seed.
BlockSplit split_blocks(uint64_t set_size, double fraction, uint64_t max_validation, uint64_t seed);

// Reads the given blocks whole, in their order.
Result<std::vector<Record>, Error> read_blocks(const DataSet& set, const BlockSplit& split,
                                               std::span<const uint64_t> blocks);

// Some training blocks spread evenly over the set (every one when there are
// few): about `records` positions, for fitting K and for the fingerprint
// that a resumed run checks.
std::vector<uint64_t> sample_blocks(const BlockSplit& split, uint64_t records);

// What the trainer keeps of the positions it reads.
struct StreamFilter {
    int max_score = 32767;  // positions scored beyond it either way are dropped
    bool mirror = false;    // positions without castling rights come with their mirror too
};
bool keeps(const StreamFilter& filter, const Record& r);
// Appends r, if kept, and its mirror if asked.
void add_filtered(const StreamFilter& filter, const Record& r, std::vector<Record>& out);

// The source of an epoch's batches.
class BatchSource {
public:
    virtual ~BatchSource() = default;
    // Starts epoch `epoch` (1-based) from its first batch.
    virtual void start_epoch(int epoch) = 0;
    // The next batch of at most `size` positions into `batch`; empty at the
    // end of the epoch.
    virtual std::optional<Error> next_batch(std::vector<Record>& batch, std::size_t size) = 0;
    // How much of the epoch has been handed out, 0 to 1 (for the learning
    // rate's cosine).
    virtual double progress() const = 0;
};

// The records of a span, every epoch in an order of its own.
class MemorySource : public BatchSource {
public:
    MemorySource(std::span<const Record> records, uint64_t seed) : records_(records), seed_(seed) {}
    void start_epoch(int epoch) override;
    std::optional<Error> next_batch(std::vector<Record>& batch, std::size_t size) override;
    double progress() const override;

private:
    std::span<const Record> records_;
    uint64_t seed_;
    std::vector<uint32_t> order_;
    std::size_t at_ = 0;
};

// The training blocks of a data set, read from disk a window at a time.
class DataStream : public BatchSource {
public:
    DataStream(const DataSet& set, BlockSplit split, StreamFilter filter, uint64_t window_records,
               uint64_t seed);
    ~DataStream() override;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    void start_epoch(int epoch) override;
    std::optional<Error> next_batch(std::vector<Record>& batch, std::size_t size) override;
    double progress() const override;

    // Blocks read per window, and positions before filtering in the epoch.
    uint64_t window_blocks() const { return window_blocks_; }
    uint64_t epoch_records() const { return epoch_records_; }

private:
    struct Window {
        std::vector<Record> records;  // filtered and shuffled
        uint64_t read = 0;            // positions read from disk for it
        std::optional<Error> error;
    };
    // Reads and shuffles window `w` of the current epoch into `out`.
    void fill(std::size_t w, Window& out) const;
    void start_reading(std::size_t w);
    void finish_reading();

    const DataSet& set_;
    BlockSplit split_;
    StreamFilter filter_;
    uint64_t seed_;
    uint64_t window_blocks_;
    uint64_t epoch_records_;

    int epoch_ = 0;
    std::vector<uint64_t> order_;  // the epoch's training blocks
    std::size_t windows_ = 0;      // windows in the epoch
    std::size_t next_window_ = 0;  // the window being read (or to read)
    Window current_, pending_;
    std::thread reader_;
    std::size_t at_ = 0;     // next position of current_ to hand out
    uint64_t consumed_ = 0;  // positions read from disk of the windows handed out so far
};

}  // namespace tarvix::training
