// The training-data file: a 16-byte header (magic, version, record size)
// followed by fixed-size 32-byte position records, all little-endian.
//
// A record holds the placement (occupancy plus one 4-bit piece code per
// occupied square, lowest square first), the side to move, the search score
// and the game result, both from the side to move's point of view, and the
// move counters. Writers append whole blocks of records, so a run that is cut
// off leaves a file that reads up to its last whole record; a trailing partial
// record is ignored by the reader and trimmed by the next writer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"

namespace tarvix::training {

constexpr std::array<uint8_t, 8> DATA_MAGIC = {'T', 'R', 'V', 'X', 'D', 'A', 'T', 'A'};
constexpr uint32_t DATA_VERSION = 1;
constexpr std::size_t DATA_HEADER_SIZE = 16;
constexpr std::size_t RECORD_SIZE = 32;

// Game result from the side to move's point of view.
enum class Outcome : uint8_t { Loss = 0, Draw = 1, Win = 2 };

constexpr Outcome flip(Outcome o) { return static_cast<Outcome>(2 - static_cast<uint8_t>(o)); }

struct PlacedPiece {
    Piece piece;
    Square square;
};

struct Record {
    Bitboard occupancy = 0;
    // Piece code 6 * colour + role for the n-th occupied square (lowest
    // first), two codes per byte, low nibble first.
    std::array<uint8_t, 16> pieces{};
    int16_t score = 0;  // side to move's point of view
    Outcome result = Outcome::Draw;
    Color side_to_move = White;
    uint16_t fullmove = 1;
    uint8_t halfmove_clock = 0;
    uint8_t castling = 0;

    // The pieces on the board, lowest square first.
    int piece_count() const { return popcount(occupancy); }
    std::vector<PlacedPiece> placement() const;
    // Calls f(piece, square) for each piece, lowest square first, without
    // allocating: the trainer's inner loop.
    template <class F>
    void for_each_piece(F&& f) const {
        Bitboard occ = occupancy;
        for (int i = 0; occ; ++i) {
            const Square s = pop_lsb(occ);
            const uint8_t code = (pieces[i / 2] >> (4 * (i % 2))) & 15;
            f(Piece{static_cast<uint8_t>(code / 6), static_cast<uint8_t>(code % 6)}, s);
        }
    }

    bool operator==(const Record&) const = default;
};

// Packs a position with its labels. The position has at most 32 pieces (every
// position the FEN parser accepts does).
Record make_record(const Position& pos, int16_t score, Outcome result);

// The position mirrored across the line between the d- and e-files, with
// the same labels: without castling rights chess does not tell a board from
// its mirror, so the mirror is one more exact training position. Null when
// the position has castling rights.
std::optional<Record> mirrored_across_files(const Record& r);

void encode_record(const Record& r, uint8_t* out);
// Decodes 32 bytes; an error names what is wrong (a piece code out of range,
// more than 32 pieces, a bad side or result).
std::optional<std::string> decode_record(const uint8_t* in, Record& r);

std::array<uint8_t, DATA_HEADER_SIZE> encode_header();

struct DataFile {
    std::vector<Record> records;
    uint64_t trailing_bytes = 0;  // bytes of a partial last record, ignored
};

// Reads a whole data file. Refuses a missing or unreadable file, one shorter
// than the header, one with another magic, version or record size, and one
// with an undecodable record.
Result<DataFile, Error> read_data_file(const std::string& path);

// The whole records a data file holds and the bytes of a partial last one,
// from its size, after its header is checked as read_data_file checks it
// (the records themselves are not read).
struct DataFileSize {
    uint64_t records = 0;
    uint64_t trailing_bytes = 0;
};
Result<DataFileSize, Error> inspect_data_file(const std::string& path);

// Appends records to a data file in whole blocks. Opening creates the file
// with its header, or checks the header of an existing file and trims a
// partial last record left by an interrupted run.
class DataWriter {
public:
    static constexpr std::size_t BLOCK_RECORDS = 4096;

    static Result<DataWriter, Error> open_append(const std::string& path);

    DataWriter(DataWriter&& other) noexcept;
    DataWriter& operator=(DataWriter&&) = delete;
    DataWriter(const DataWriter&) = delete;
    ~DataWriter();

    // Buffers a record and writes a block when the buffer is full.
    std::optional<Error> add(const Record& r);
    // Writes whatever is buffered.
    std::optional<Error> flush();

    // Whole records in the file, counting buffered ones.
    uint64_t record_count() const { return written_ + buffer_.size() / RECORD_SIZE; }

private:
    DataWriter(std::FILE* file, std::string path, uint64_t written);

    std::FILE* file_;
    std::string path_;
    uint64_t written_;
    std::vector<uint8_t> buffer_;
};

}  // namespace tarvix::training
