#include "engine/tablebase/pairs.h"

#include <string>

namespace tarvix::syzygy {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The format's limits: a symbol stands for at most 256 values, codes are at
// most 32 bits long, symbol numbers have 12 bits.
constexpr int MAX_SPAN = 255;
constexpr int MAX_CODE_LENGTH = 32;
constexpr uint32_t MAX_SYMBOLS = 4096;

}  // namespace

uint8_t ByteReader::u8() {
    const auto b = take(1);
    return b.empty() ? 0 : b[0];
}

uint16_t ByteReader::u16() {
    const auto b = take(2);
    return b.empty() ? 0 : le16(b.data());
}

uint32_t ByteReader::u32() {
    const auto b = take(4);
    return b.empty() ? 0 : le32(b.data());
}

std::span<const uint8_t> ByteReader::take(uint64_t n) {
    if (!ok_ || n > bytes_.size() - pos_) {
        ok_ = false;
        return {};
    }
    const auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

void ByteReader::align(uint64_t n) {
    const uint64_t rest = pos_ % n;
    if (rest != 0) take(n - rest);
}

Result<PairsTable, Error> PairsTable::read_header(ByteReader& in, uint64_t positions) {
    PairsTable t;
    t.flags_ = in.u8();
    if (t.flags_ & 0x80) {
        // One value everywhere: no code, no blocks.
        t.constant_ = true;
        t.constant_value_ = in.u8();
        if (!in.ok()) return Error("the file ends inside a table's header");
        return t;
    }
    t.block_bits_ = in.u8();
    t.index_bits_ = in.u8();
    const uint8_t padding_blocks = in.u8();
    t.stored_blocks_ = in.u32();
    t.max_length_ = in.u8();
    t.min_length_ = in.u8();
    if (!in.ok()) return Error("the file ends inside a table's header");
    if (t.min_length_ < 1 || t.min_length_ > t.max_length_ || t.max_length_ > MAX_CODE_LENGTH)
        return Error("code lengths " + std::to_string(t.min_length_) + " to " +
                     std::to_string(t.max_length_));
    if (t.block_bits_ < 1 || t.block_bits_ > 24)
        return Error("block size 2^" + std::to_string(t.block_bits_));
    if (t.index_bits_ < 1 || t.index_bits_ > 48)
        return Error("index step 2^" + std::to_string(t.index_bits_));
    const int lengths = t.max_length_ - t.min_length_ + 1;
    t.first_symbol_ = in.take(2 * lengths);
    const uint32_t symbols = in.u16();
    t.symbols_ = in.take(3 * uint64_t{symbols});
    if (symbols % 2 == 1) in.take(1);
    if (!in.ok()) return Error("the file ends inside a table's symbols");
    if (symbols == 0 || symbols > MAX_SYMBOLS) return Error(std::to_string(symbols) + " symbols");
    t.blocks_ = t.stored_blocks_ + padding_blocks;
    if (t.blocks_ < t.stored_blocks_) return Error("too many blocks");
    t.index_entries_ = (positions + (uint64_t{1} << t.index_bits_) - 1) >> t.index_bits_;

    // The lowest code of each length, from the longest (whose lowest is 0)
    // down: each length's first code follows the codes of the next longer
    // length, halved.
    t.first_code_.assign(lengths, 0);
    for (int i = lengths - 2; i >= 0; --i)
        t.first_code_[i] =
            (t.first_code_[i + 1] + le16(&t.first_symbol_[2 * i]) - le16(&t.first_symbol_[2 * (i + 1)])) / 2;
    for (int i = 0; i < lengths; ++i) t.first_code_[i] <<= 64 - (t.min_length_ + i);

    if (auto r = t.measure_symbols(); !r) return r.error();
    return t;
}

// The number of values each symbol stands for, by a walk of the pair tree
// that refuses cycles and symbols beyond the table.
Result<void, Error> PairsTable::measure_symbols() {
    const uint32_t n = static_cast<uint32_t>(symbols_.size() / 3);
    enum : uint8_t { Unseen, Open, Done };
    std::vector<uint8_t> state(n, Unseen);
    std::vector<int> span(n, 0);
    std::vector<uint32_t> stack;
    for (uint32_t root = 0; root < n; ++root) {
        if (state[root] == Done) continue;
        stack.push_back(root);
        while (!stack.empty()) {
            const uint32_t s = stack.back();
            if (state[s] == Done) {
                stack.pop_back();
            } else if (is_literal(s)) {
                state[s] = Done;
                stack.pop_back();
            } else if (state[s] == Unseen) {
                state[s] = Open;
                for (const uint32_t child : {left(s), right(s)}) {
                    if (child >= n || state[child] == Open) return Error("the symbols do not form a tree");
                    if (state[child] == Unseen) stack.push_back(child);
                }
            } else {
                if (state[left(s)] != Done || state[right(s)] != Done)
                    return Error("the symbols do not form a tree");
                span[s] = span[left(s)] + span[right(s)] + 1;
                if (span[s] > MAX_SPAN) return Error("a symbol stands for too many values");
                state[s] = Done;
                stack.pop_back();
            }
        }
    }
    span_.assign(span.begin(), span.end());
    return {};
}

void PairsTable::attach(std::span<const uint8_t> index, std::span<const uint8_t> sizes,
                        std::span<const uint8_t> data, std::span<const uint8_t> file) {
    index_ = index;
    sizes_ = sizes;
    data_ = data;
    file_ = file;
}

uint16_t PairsTable::literal(uint32_t s) const { return static_cast<uint16_t>(left(s)); }
uint32_t PairsTable::left(uint32_t s) const {
    const uint8_t* w = &symbols_[3 * s];
    return w[0] | ((w[1] & 0xFu) << 8);
}
uint32_t PairsTable::right(uint32_t s) const {
    const uint8_t* w = &symbols_[3 * s];
    return (w[1] >> 4) | (uint32_t{w[2]} << 4);
}

// Four bytes of the file as a big-endian number; bytes past its end read as
// zero (the decoder looks a few bytes ahead of what it uses).
uint32_t PairsTable::load32(std::size_t at) const {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | (at + i < file_.size() ? file_[at + i] : 0);
    return v;
}

std::optional<uint16_t> PairsTable::value(uint64_t index) const {
    if (constant_) return constant_value_;
    const uint64_t entry = index >> index_bits_;
    if (entry >= index_entries_) return std::nullopt;

    // The index entry names the block holding the value at the middle of
    // this stretch, and the value's place in it; walk from there.
    const uint8_t* e = &index_[6 * entry];
    uint32_t block = le32(e);
    int64_t place = static_cast<int64_t>(index & ((uint64_t{1} << index_bits_) - 1)) -
                    (int64_t{1} << (index_bits_ - 1)) + le16(e + 4);
    const auto block_values = [&](uint32_t b) { return int64_t{le16(&sizes_[2 * uint64_t{b}])} + 1; };
    if (block >= blocks_) return std::nullopt;
    if (place < 0) {
        while (place < 0) {
            if (block == 0) return std::nullopt;
            place += block_values(--block);
        }
    } else {
        while (place >= block_values(block)) {
            place -= block_values(block);
            if (++block >= blocks_) return std::nullopt;
        }
    }
    if (block >= stored_blocks_) return std::nullopt;

    // Decode symbols until the one that covers the value's place.
    const std::size_t start =
        static_cast<std::size_t>(data_.data() - file_.data()) + (std::size_t{block} << block_bits_);
    const std::size_t end = start + (std::size_t{1} << block_bits_) + 8;
    std::size_t next = start + 8;
    uint64_t code = (uint64_t{load32(start)} << 32) | load32(start + 4);
    int used = 0;  // bits of `code` shifted out since the last refill
    uint32_t symbol;
    for (;;) {
        int length = min_length_;
        while (code < first_code_[length - min_length_]) ++length;
        symbol = le16(&first_symbol_[2 * (length - min_length_)]) +
                 static_cast<uint32_t>((code - first_code_[length - min_length_]) >> (64 - length));
        if (symbol >= span_.size()) return std::nullopt;
        if (place <= span_[symbol]) break;
        place -= span_[symbol] + 1;
        code <<= length;
        used += length;
        if (used >= 32) {
            used -= 32;
            if (next + 4 > end) return std::nullopt;
            code |= uint64_t{load32(next)} << used;
            next += 4;
        }
    }
    // Then down the pairs to the literal.
    while (!is_literal(symbol)) {
        const uint32_t l = left(symbol);
        if (place <= span_[l]) {
            symbol = l;
        } else {
            place -= span_[l] + 1;
            symbol = right(symbol);
        }
    }
    return literal(symbol);
}

}  // namespace tarvix::syzygy
