/*
 * Packs chess positions, with a score and a game result, into records of fixed size, and keeps
 * them in files of one header followed by records end to end. make_record packs a position;
 * encode_record and decode_record turn a record into bytes and back. DataWriter gathers records in
 * a buffer and appends them by the block, and read_data_file loads them again. Record counts come
 * from the file's size, so a torn record at the end must be cut off before more is appended.
 */
#include "training/data_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvix::training {

namespace {

// These helpers go byte by byte, so the files are little-endian on any machine and the addresses
// need no alignment.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
    return v;
}

std::string system_reason() { return std::strerror(errno); }

// Checks a header; returns the reason it is not ours.
std::optional<std::string> check_header(const uint8_t* h) {
    if (std::memcmp(h, DATA_MAGIC.data(), DATA_MAGIC.size()) != 0)
        return "not a Tarvix training data file (wrong magic)";
    const uint32_t version = get32(h + 8);
    if (version != DATA_VERSION)
        return "unsupported data format version " + std::to_string(version) + " (this build reads version " +
               std::to_string(DATA_VERSION) + ")";
    const uint32_t size = get32(h + 12);
    if (size != RECORD_SIZE) return "unexpected record size " + std::to_string(size);
    return std::nullopt;
}

}  // namespace

std::vector<PlacedPiece> Record::placement() const {
    std::vector<PlacedPiece> out;
    for_each_piece([&](Piece p, Square s) { out.push_back({p, s}); });
    return out;
}

Record make_record(const Position& pos, int16_t score, Outcome result) {
    Record r;
    r.occupancy = pos.occupied;
    Bitboard occ = pos.occupied;
    for (int i = 0; occ && i < 32; ++i) {
        const Piece p = pos.mailbox[pop_lsb(occ)];
        // The i-th occupied square, counted from 0, has its code in byte i / 2, the low half for
        // even i and the high half for odd. Color 1 and role 3 give 9, which for i = 5 sets 0x90
        // in byte 2. The |= needs the bytes to start at zero.
        r.pieces[i / 2] |= static_cast<uint8_t>((6 * p.color + p.role) << (4 * (i % 2)));
    }
    if (occ) fatal("a training position holds at most 32 pieces");
    r.score = score;
    r.result = result;
    r.side_to_move = pos.side_to_move;
    r.fullmove = pos.fullmove;
    r.halfmove_clock = pos.halfmove_clock;
    r.castling = pos.castling;
    return r;
}

std::optional<Record> mirrored_across_files(const Record& r) {
    // Castling needs the king on the e-file, and the mirror would put it on the d-file, so such a
    // position has no valid mirror image.
    if (r.castling) return std::nullopt;
    // Square s goes to s ^ 7 (a1 to h1), which reorders the occupied squares:
    // the codes are packed again in the new lowest-first order.
    std::array<uint8_t, 64> code_at{};
    Bitboard mirrored = 0;
    r.for_each_piece([&](Piece p, Square s) {
        // Flipping the low three bits changes the file and keeps the rank. Pieces on a1 and b1,
        // squares 0 and 1, land on 7 and 6, so the second now comes first in the packing.
        code_at[s ^ 7] = static_cast<uint8_t>(6 * p.color + p.role);
        mirrored |= square_bb(static_cast<Square>(s ^ 7));
    });
    Record m = r;
    m.occupancy = mirrored;
    m.pieces = {};
    Bitboard occ = mirrored;
    for (int i = 0; occ; ++i) m.pieces[i / 2] |= static_cast<uint8_t>(code_at[pop_lsb(occ)] << (4 * (i % 2)));
    return m;
}

void encode_record(const Record& r, uint8_t* out) {
    put64(out, r.occupancy);
    std::memcpy(out + 8, r.pieces.data(), 16);
    put16(out + 24, static_cast<uint16_t>(r.score));
    out[26] = static_cast<uint8_t>(r.result);
    out[27] = r.side_to_move;
    put16(out + 28, r.fullmove);
    out[30] = r.halfmove_clock;
    out[31] = r.castling;
}

// Writes into r as it goes, so after an error r holds a partly filled record that must not be
// used. Result and side wait in locals until their range is known, which keeps values outside the
// enums from reaching r.
std::optional<std::string> decode_record(const uint8_t* in, Record& r) {
    r.occupancy = get64(in);
    std::memcpy(r.pieces.data(), in + 8, 16);
    r.score = static_cast<int16_t>(get16(in + 24));
    const uint8_t result = in[26];
    const uint8_t side = in[27];
    r.fullmove = get16(in + 28);
    r.halfmove_clock = in[30];
    r.castling = in[31];
    const int n = popcount(r.occupancy);
    // Must stand before the loops: n counts half bytes in the 16 bytes of r.pieces, and more than
    // 32 would run past them.
    if (n > 32) return "more than 32 pieces";
    for (int i = 0; i < n; ++i) {
        if (((r.pieces[i / 2] >> (4 * (i % 2))) & 15) > 11) return "invalid piece code";
    }
    for (int i = n; i < 32; ++i) {
        // Unused half bytes must be 0, as make_record leaves them. That gives a placement a single
        // encoding, which matters to fingerprint, as it mixes all 16 bytes.
        if ((r.pieces[i / 2] >> (4 * (i % 2))) & 15) return "piece code beyond the occupied squares";
    }
    if (result > 2) return "invalid game result";
    if (side > 1) return "invalid side to move";
    r.result = static_cast<Outcome>(result);
    r.side_to_move = static_cast<Color>(side);
    return std::nullopt;
}

std::array<uint8_t, DATA_HEADER_SIZE> encode_header() {
    std::array<uint8_t, DATA_HEADER_SIZE> h{};
    std::memcpy(h.data(), DATA_MAGIC.data(), DATA_MAGIC.size());
    put32(h.data() + 8, DATA_VERSION);
    put32(h.data() + 12, RECORD_SIZE);
    return h;
}

Result<DataFile, Error> read_data_file(const std::string& path) {
    const std::string what = "cannot read training data " + path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return Error(what, {"it is a directory"});
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error(what, {system_reason()});
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 on failure, which the unsigned cast below would turn into a huge size.
    if (end < 0) return Error(what, {"cannot determine its size"});
    const auto size = static_cast<uint64_t>(end);
    if (size < DATA_HEADER_SIZE)
        return Error(what, {"file too short for a header (" + std::to_string(size) + " bytes)"});
    uint8_t header[DATA_HEADER_SIZE];
    if (!in.read(reinterpret_cast<char*>(header), DATA_HEADER_SIZE)) return Error(what, {system_reason()});
    if (auto bad = check_header(header)) return Error(what, {*bad});

    // Read in blocks, so that a large file never sits in memory twice.
    DataFile file;
    // The division leaves out a last record that is cut short; its bytes are reported, not
    // refused. A body of two and a half records gives a count of 2 and half a record in
    // trailing_bytes.
    const uint64_t count = (size - DATA_HEADER_SIZE) / RECORD_SIZE;
    file.trailing_bytes = (size - DATA_HEADER_SIZE) % RECORD_SIZE;
    file.records.resize(count);
    std::vector<uint8_t> block(DataWriter::BLOCK_RECORDS * RECORD_SIZE);
    for (uint64_t first = 0; first < count; first += DataWriter::BLOCK_RECORDS) {
        const uint64_t n = std::min<uint64_t>(DataWriter::BLOCK_RECORDS, count - first);
        if (!in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(n * RECORD_SIZE)))
            return Error(what, {system_reason()});
        for (uint64_t i = 0; i < n; ++i) {
            if (auto bad = decode_record(block.data() + i * RECORD_SIZE, file.records[first + i]))
                return Error(what, {"record " + std::to_string(first + i) + ": " + *bad});
        }
    }
    return file;
}

// Reads the header and no records, so a count from here doesn't show that read_data_file will
// accept them.
Result<DataFileSize, Error> inspect_data_file(const std::string& path) {
    const std::string what = "cannot read training data " + path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return Error(what, {"it is a directory"});
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error(what, {system_reason()});
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return Error(what, {ec.message()});
    if (size < DATA_HEADER_SIZE)
        return Error(what, {"file too short for a header (" + std::to_string(size) + " bytes)"});
    uint8_t header[DATA_HEADER_SIZE];
    if (!in.read(reinterpret_cast<char*>(header), DATA_HEADER_SIZE)) return Error(what, {system_reason()});
    if (auto bad = check_header(header)) return Error(what, {*bad});
    return DataFileSize{(size - DATA_HEADER_SIZE) / RECORD_SIZE, (size - DATA_HEADER_SIZE) % RECORD_SIZE};
}

Result<DataWriter, Error> DataWriter::open_append(const std::string& path) {
    const std::string what = "cannot write training data " + path;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    uint64_t records = 0;
    bool need_header = true;
    if (exists) {
        const uint64_t size = std::filesystem::file_size(path, ec);
        if (ec) return Error(what, {ec.message()});
        if (size > 0) {
            std::ifstream in(path, std::ios::binary);
            uint8_t h[DATA_HEADER_SIZE];
            if (!in.read(reinterpret_cast<char*>(h), DATA_HEADER_SIZE))
                return Error(what, {"existing file too short for a header; refusing to append to it"});
            if (auto bad = check_header(h)) return Error(what, {*bad + "; refusing to append to it"});
            need_header = false;
            records = (size - DATA_HEADER_SIZE) / RECORD_SIZE;
            // An interrupted write can leave part of a record behind: cut it
            // off so that appended records stay aligned.
            const uint64_t whole = DATA_HEADER_SIZE + records * RECORD_SIZE;
            if (whole != size) {
                // Done before the file is opened for appending, since append mode writes at
                // whatever the end then is.
                std::filesystem::resize_file(path, whole, ec);
                if (ec) return Error(what, {ec.message()});
            }
        }
    }
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return Error(what, {system_reason()});
    if (need_header) {
        const auto h = encode_header();
        // Flushed at once, so that a failure shows here and a file that gets no records still has
        // its header.
        if (std::fwrite(h.data(), 1, h.size(), f) != h.size() || std::fflush(f) != 0) {
            std::fclose(f);
            return Error(what, {system_reason()});
        }
    }
    return DataWriter(f, path, records);
}

// written is the number of records already in the file, so written_ starts from that total and not
// from this writer's own share.
DataWriter::DataWriter(std::FILE* file, std::string path, uint64_t written)
    : file_(file), path_(std::move(path)), written_(written) {
    buffer_.reserve(BLOCK_RECORDS * RECORD_SIZE);
}

DataWriter::DataWriter(DataWriter&& other) noexcept
    : file_(other.file_),
      path_(std::move(other.path_)),
      written_(other.written_),
      buffer_(std::move(other.buffer_)) {
    // Without this both objects would close the same file.
    other.file_ = nullptr;
}

// A failed flush can't be reported from here; a caller who needs to know calls flush() before the
// writer goes.
DataWriter::~DataWriter() {
    if (file_) {
        flush();
        std::fclose(file_);
    }
}

// No error means the record was taken into the buffer, not that it's in the file: writing happens
// when a block is full, on flush() or at destruction.
std::optional<Error> DataWriter::add(const Record& r) {
    const std::size_t at = buffer_.size();
    buffer_.resize(at + RECORD_SIZE);
    encode_record(r, buffer_.data() + at);
    if (buffer_.size() >= BLOCK_RECORDS * RECORD_SIZE) return flush();
    return std::nullopt;
}

std::optional<Error> DataWriter::flush() {
    if (buffer_.empty()) return std::nullopt;
    const std::size_t n = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    const bool ok = n == buffer_.size() && std::fflush(file_) == 0;
    // After a short write only whole records count: two and a half records' worth of bytes adds 2.
    const std::size_t kept = n / RECORD_SIZE;
    written_ += kept;
    buffer_.clear();
    if (!ok) return Error("cannot write training data " + path_, {system_reason()});
    return std::nullopt;
}

}  // namespace tarvix::training
