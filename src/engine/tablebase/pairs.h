// The values of one table, compressed. Runs of values are replaced by
// symbols, each symbol a literal value or a pair of symbols, and the symbols
// are written in a canonical prefix code (longer codes numerically smaller)
// in blocks of a fixed size; a block holds a whole number of values, a size
// table gives how many, and a sparse index names the block and offset of
// every 2^k-th value's neighbourhood. Reading one value decodes at most one
// block.
//
// A table is set up once from the file's bytes and then only read; reads are
// checked against the file's bounds and give nothing on a corrupted block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chess/error.h"

namespace tarvix::syzygy {

// A little-endian reader over a file's bytes; past the end it reads
// nothing and remembers that it failed.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    std::size_t offset() const { return pos_; }
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    // The next `n` bytes, skipped (empty on failure).
    std::span<const uint8_t> take(uint64_t n);
    // Skips to the next offset that is a multiple of `n`.
    void align(uint64_t n);

private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class PairsTable {
public:
    // Reads the table's header (its code and symbols) at the reader's
    // position, for a table of `positions` values. The index, size and data
    // regions follow later in the file: attach() gives them.
    static Result<PairsTable, Error> read_header(ByteReader& in, uint64_t positions);
    // Sizes of the three regions the header announces.
    uint64_t index_bytes() const { return constant_ ? 0 : 6 * index_entries_; }
    uint64_t size_bytes() const { return constant_ ? 0 : 2 * uint64_t{blocks_}; }
    uint64_t data_bytes() const { return constant_ ? 0 : uint64_t{stored_blocks_} << block_bits_; }
    // The regions, and the whole file, whose end bounds every read.
    void attach(std::span<const uint8_t> index, std::span<const uint8_t> sizes, std::span<const uint8_t> data,
                std::span<const uint8_t> file);

    // The header's first byte (the DTZ tables keep their flags there).
    uint8_t flags() const { return flags_; }
    // The value at `index` (< positions): the literal of the symbol it falls
    // in, 0 .. 4095. Nothing when the block is corrupted.
    std::optional<uint16_t> value(uint64_t index) const;

private:
    uint16_t literal(uint32_t symbol) const;
    uint32_t left(uint32_t symbol) const;
    uint32_t right(uint32_t symbol) const;
    bool is_literal(uint32_t symbol) const { return right(symbol) == 0xFFF; }
    Result<void, Error> measure_symbols();
    uint32_t load32(std::size_t offset) const;

    bool constant_ = false;
    uint16_t constant_value_ = 0;
    uint8_t flags_ = 0;
    int block_bits_ = 0;
    int index_bits_ = 0;
    int min_length_ = 0;
    int max_length_ = 0;
    uint32_t blocks_ = 0;         // in the size table, padding blocks included
    uint32_t stored_blocks_ = 0;  // with data
    uint64_t index_entries_ = 0;
    std::span<const uint8_t> first_symbol_;  // per code length: u16 number of its first symbol
    std::span<const uint8_t> symbols_;       // 3 bytes per symbol: two 12-bit fields
    std::vector<uint64_t> first_code_;       // per code length: its lowest code, left-aligned in 64 bits
    std::vector<uint8_t> span_;              // per symbol: the number of values it stands for, less one
    std::span<const uint8_t> index_, sizes_, data_, file_;
};

}  // namespace tarvix::syzygy
