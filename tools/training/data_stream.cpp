/*
 * Turns data files into batches whose order can be repeated. DataSet gives the files' records one
 * running index, split_blocks cuts that range into blocks for training and validation, and a
 * BatchSource hands records out, from memory or from disk. DataStream keeps two windows: the
 * reader thread fills pending_ while next_batch drains current_, and they are swapped only after
 * the thread is joined. The thread reads order_ and epoch_ without a lock, so these may change
 * only when no read is running. Call start_epoch before the first next_batch.
 */
#include "training/data_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>

namespace tarvix::training {

namespace {

// One seeded generator per purpose, so that the split, the block order and
// the order within each window do not depend on one another.
std::mt19937_64 generator(uint64_t seed, uint64_t purpose, uint64_t a = 0, uint64_t b = 0) {
    // seed_seq works on 32-bit words, so seed and a go in as two halves; with the low half alone,
    // seeds 1 and 2^32 + 1 would give the same order.
    std::seed_seq seq{static_cast<uint32_t>(seed),    static_cast<uint32_t>(seed >> 32),
                      static_cast<uint32_t>(purpose), static_cast<uint32_t>(a),
                      static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b)};
    return std::mt19937_64(seq);
}

// These numbers feed the generators: changing one changes the split or the order an existing seed
// gives, and two equal ones would tie two shuffles together.
constexpr uint64_t SPLIT = 1, BLOCK_ORDER = 2, WINDOW_ORDER = 3, MEMORY_ORDER = 4;

}  // namespace

// ---------------------------------------------------------------------------
// DataSet

Result<DataSet, Error> DataSet::open(const std::vector<std::string>& paths) {
    DataSet set;
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code ec;
        // A path that does not exist is no directory either, so it is taken as a file and refused
        // by inspect_data_file below.
        if (!std::filesystem::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> in_folder;
        for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            if (entry.path().extension() == ".tvd") in_folder.push_back(entry.path().string());
        // A folder that cannot be opened gives an iterator already at its end, so this test must
        // come before the empty one to report the real reason.
        if (ec) return Error("cannot read training data " + path, {ec.message()});
        if (in_folder.empty())
            return Error("cannot read training data " + path, {"no .tvd files in the folder"});
        // Directory iteration has no fixed order. Record indexes, and so the split and the
        // shuffles, depend on the order of files. The sort is by text: "part10" comes before
        // "part2".
        std::sort(in_folder.begin(), in_folder.end());
        files.insert(files.end(), in_folder.begin(), in_folder.end());
    }
    if (files.empty()) return Error("no training data given");
    for (const std::string& path : files) {
        auto size = inspect_data_file(path);
        if (!size) return size.error();
        // size_ is still the total of the files before this one, which is this file's first index:
        // files of 100 and 50 records start at 0 and 100.
        set.files_.push_back({path, set.size_, size.value().records, size.value().trailing_bytes});
        set.size_ += size.value().records;
    }
    return set;
}

std::optional<Error> DataSet::read(uint64_t first, uint64_t count, std::vector<Record>& out) const {
    out.resize(count);
    std::vector<uint8_t> bytes;
    uint64_t done = 0;
    // The file holding record `first`: the last one that starts at or before it.
    auto file = std::upper_bound(files_.begin(), files_.end(), first,
                                 [](uint64_t at, const File& f) { return at < f.first; });
    // With files starting at 0 and 100 and first = 120, upper_bound gives the end and the step
    // back gives the second file, where at is 20. Only an empty set stays at begin, and the loop
    // then reports the read as past the end.
    if (file != files_.begin()) --file;
    while (done < count) {
        if (file == files_.end())
            return Error("training data: record " + std::to_string(first + done) + " is past the end");
        const uint64_t at = first + done - file->first;
        // Moves on when a file is used up, and steps over files without records. As files follow
        // each other without gaps, at is 0 in the next one.
        if (at >= file->count) {
            ++file;
            continue;
        }
        const uint64_t n = std::min(count - done, file->count - at);
        const std::string what = "cannot read training data " + file->path;
        // Opened for each read: a window reads a few hundred blocks of 128 KiB,
        // so an open costs little against the reads, and no descriptors are
        // shared between the reading thread and the trainer's.
        const int fd = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Error(what, {std::strerror(errno)});
        bytes.resize(n * RECORD_SIZE);
        std::size_t got = 0;
        const auto offset = static_cast<off_t>(DATA_HEADER_SIZE + at * RECORD_SIZE);
        // pread may return fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from got. A return of 0 means the end of the file.
        while (got < bytes.size()) {
            const ssize_t r =
                ::pread(fd, bytes.data() + got, bytes.size() - got, offset + static_cast<off_t>(got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // The text is taken before close, which may overwrite errno.
                const std::string reason = r < 0 ? std::strerror(errno) : "the file is shorter than it was";
                ::close(fd);
                return Error(what, {reason});
            }
            got += static_cast<std::size_t>(r);
        }
        ::close(fd);
        for (uint64_t i = 0; i < n; ++i) {
            if (auto bad = decode_record(bytes.data() + i * RECORD_SIZE, out[done + i]))
                return Error(what, {"record " + std::to_string(at + i) + ": " + *bad});
        }
        done += n;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Blocks

uint64_t BlockSplit::records_of(uint64_t block, uint64_t set_size) const {
    // With blocks of 4,096 and 10,000 records, block 2 starts at 8,192 and has 1,808. The test for
    // a block past the end keeps the unsigned subtraction from wrapping.
    const uint64_t first = block * block_size;
    return first >= set_size ? 0 : std::min(block_size, set_size - first);
}

uint64_t BlockSplit::train_records(uint64_t set_size) const {
    uint64_t n = 0;
    for (uint64_t b : train) n += records_of(b, set_size);
    return n;
}

BlockSplit split_blocks(uint64_t set_size, double fraction, uint64_t max_validation, uint64_t seed) {
    BlockSplit split;
    // 10,000 records give blocks of 500; 100,000 give blocks of 4,096, 25 of them with the short
    // last one. Below 20 records the division gives 0, raised to 1.
    split.block_size = std::clamp<uint64_t>(set_size / 20, 1, DataWriter::BLOCK_RECORDS);
    const uint64_t blocks = set_size == 0 ? 0 : (set_size + split.block_size - 1) / split.block_size;
    uint64_t held = 0;
    if (fraction > 0.0 && blocks >= 2) {
        held = static_cast<uint64_t>(std::llround(fraction * static_cast<double>(blocks)));
        held = std::min(held, max_validation / split.block_size);
        // With 25 blocks of 4,096, a fraction of 0.2 asks for 5 and a max_validation of 10,000
        // cuts that to 2. This clamp comes last, so one block is held out even when max_validation
        // is less than a block, and one is left to train on.
        held = std::clamp<uint64_t>(held, 1, blocks - 1);
    }
    std::vector<uint64_t> ids(blocks);
    std::iota(ids.begin(), ids.end(), 0);
    auto rng = generator(seed, SPLIT);
    std::shuffle(ids.begin(), ids.end(), rng);
    std::vector<bool> is_validation(blocks, false);
    for (uint64_t i = 0; i < held; ++i) is_validation[ids[i]] = true;
    // The shuffle only picks which blocks are held out; going through the flags by number leaves
    // both lists in ascending order.
    for (uint64_t b = 0; b < blocks; ++b) (is_validation[b] ? split.validation : split.train).push_back(b);
    return split;
}

Result<std::vector<Record>, Error> read_blocks(const DataSet& set, const BlockSplit& split,
                                               std::span<const uint64_t> blocks) {
    std::vector<Record> out, block;
    for (uint64_t b : blocks) {
        if (auto err = set.read(b * split.block_size, split.records_of(b, set.size()), block)) return *err;
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::vector<uint64_t> sample_blocks(const BlockSplit& split, uint64_t records) {
    const uint64_t wanted = std::max<uint64_t>(1, (records + split.block_size - 1) / split.block_size);
    std::vector<uint64_t> out;
    if (split.train.empty()) return out;
    // Rounding the stride down gives at least the wanted number of blocks: 30 wanted of 100 gives
    // a stride of 3 and 34 blocks.
    const uint64_t stride = std::max<uint64_t>(1, split.train.size() / wanted);
    for (std::size_t i = 0; i < split.train.size(); i += stride) out.push_back(split.train[i]);
    return out;
}

bool keeps(const StreamFilter& filter, const Record& r) { return std::abs(int{r.score}) <= filter.max_score; }

void add_filtered(const StreamFilter& filter, const Record& r, std::vector<Record>& out) {
    if (!keeps(filter, r)) return;
    out.push_back(r);
    if (filter.mirror)
        if (const auto m = mirrored_across_files(r)) out.push_back(*m);
}

// ---------------------------------------------------------------------------
// MemorySource

void MemorySource::start_epoch(int epoch) {
    order_.resize(records_.size());
    // Starting again from the identity, not from the last epoch's order, makes the order depend on
    // the seed and the epoch alone.
    std::iota(order_.begin(), order_.end(), 0u);
    auto rng = generator(seed_, MEMORY_ORDER, static_cast<uint64_t>(epoch));
    std::shuffle(order_.begin(), order_.end(), rng);
    at_ = 0;
}

std::optional<Error> MemorySource::next_batch(std::vector<Record>& batch, std::size_t size) {
    batch.clear();
    for (; at_ < order_.size() && batch.size() < size; ++at_) batch.push_back(records_[order_[at_]]);
    return std::nullopt;
}

double MemorySource::progress() const {
    return order_.empty() ? 1.0 : static_cast<double>(at_) / static_cast<double>(order_.size());
}

// ---------------------------------------------------------------------------
// DataStream

DataStream::DataStream(const DataSet& set, BlockSplit split, StreamFilter filter, uint64_t window_records,
                       uint64_t seed)
    : set_(set),
      split_(std::move(split)),
      filter_(filter),
      seed_(seed),
      window_blocks_(std::max<uint64_t>(1, window_records / split_.block_size)),
      epoch_records_(split_.train_records(set.size())) {}

// The thread writes to pending_ and reads other members, so it must end before they are destroyed;
// destroying a joinable std::thread would also end the program.
DataStream::~DataStream() { finish_reading(); }

void DataStream::fill(std::size_t w, Window& out) const {
    out.records.clear();
    out.read = 0;
    out.error.reset();
    const std::size_t begin = w * window_blocks_;
    const std::size_t end = std::min<std::size_t>(order_.size(), begin + window_blocks_);
    std::vector<Record> block;
    for (std::size_t i = begin; i < end; ++i) {
        const uint64_t b = order_[i];
        if (auto err = set_.read(b * split_.block_size, split_.records_of(b, set_.size()), block)) {
            out.error = err;
            return;
        }
        // Counted before the filter, so that progress is measured in positions read, however many
        // are dropped or mirrored.
        out.read += block.size();
        for (const Record& r : block) add_filtered(filter_, r, out.records);
    }
    auto rng = generator(seed_, WINDOW_ORDER, static_cast<uint64_t>(epoch_), w);
    std::shuffle(out.records.begin(), out.records.end(), rng);
}

void DataStream::start_reading(std::size_t w) {
    // The last thread must be joined before this assignment: assigning over a joinable std::thread
    // ends the program.
    reader_ = std::thread([this, w] { fill(w, pending_); });
}

void DataStream::finish_reading() {
    if (reader_.joinable()) reader_.join();
}

void DataStream::start_epoch(int epoch) {
    finish_reading();
    epoch_ = epoch;
    order_ = split_.train;
    auto rng = generator(seed_, BLOCK_ORDER, static_cast<uint64_t>(epoch));
    std::shuffle(order_.begin(), order_.end(), rng);
    windows_ = (order_.size() + window_blocks_ - 1) / window_blocks_;
    current_ = Window{};
    at_ = 0;
    consumed_ = 0;
    next_window_ = 0;
    if (windows_ > 0) start_reading(next_window_);
}

std::optional<Error> DataStream::next_batch(std::vector<Record>& batch, std::size_t size) {
    batch.clear();
    while (batch.size() < size) {
        // Also true on the first call of an epoch, when current_ is empty and at_ is 0.
        if (at_ == current_.records.size()) {
            // The current window is spent: the one being read takes its
            // place, and the next one starts reading.
            consumed_ += current_.read;
            current_.records.clear();
            current_.read = 0;
            at_ = 0;
            if (next_window_ >= windows_) break;
            finish_reading();
            std::swap(current_, pending_);
            if (current_.error) return current_.error;
            // Only after the swap may the next read start, since it writes to pending_. If the
            // filter left the new window empty, the loop goes on to the one after, as an empty
            // batch would mean the end of the epoch.
            if (++next_window_ < windows_) start_reading(next_window_);
            continue;
        }
        const std::size_t n = std::min(size - batch.size(), current_.records.size() - at_);
        batch.insert(batch.end(), current_.records.begin() + static_cast<std::ptrdiff_t>(at_),
                     current_.records.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
    }
    return std::nullopt;
}

double DataStream::progress() const {
    if (epoch_records_ == 0) return 1.0;
    double done = static_cast<double>(consumed_);
    // The current window counts by the share handed out: 8,000 consumed plus half of a window of
    // 4,000 makes 10,000, or 0.25 of an epoch of 40,000.
    if (!current_.records.empty())
        done += static_cast<double>(current_.read) * static_cast<double>(at_) /
                static_cast<double>(current_.records.size());
    return std::min(1.0, done / static_cast<double>(epoch_records_));
}

}  // namespace tarvix::training
