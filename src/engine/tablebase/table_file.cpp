/*
 * Turns the raw bytes of a table file into a TableFile that probes can index, and translates
 * stored DTZ values into distances. The reader moves strictly forward, so each section must be
 * consumed in file order, and a piece layout must exist before the code header that needs its
 * size. The value maps are kept as spans rather than copies, so the bytes must outlive the table.
 * Any failure returns an error instead of a partly filled table.
 */
#include "engine/tablebase/table_file.h"

#include <string>

#include "chess/text.h"

namespace tarvix::syzygy {

Result<TableFile, Error> TableFile::read(std::span<const uint8_t> bytes, const Material& m, TableKind kind) {
    ByteReader in(bytes);
    const uint32_t magic = in.u32();
    const uint8_t info = in.u8();
    if (!in.ok()) return Error("the file is too short for a table");
    const uint32_t expected = kind == TableKind::Wdl ? WDL_MAGIC : DTZ_MAGIC;
    if (magic != expected) {
        if (magic == (kind == TableKind::Wdl ? DTZ_MAGIC : WDL_MAGIC))
            return Error(kind == TableKind::Wdl ? "a DTZ table where a WDL table belongs"
                                                : "a WDL table where a DTZ table belongs");
        return Error("not a table of standard chess (magic 0x" + hex32(magic) + ")");
    }
    // The high nibble of the info byte is the piece count, bit 1 the pawn flag and bit 0 the side
    // flag: 0x53 means five pieces, pawns, two sides.
    if ((info >> 4) != m.pieces())
        return Error("a table of " + std::to_string(info >> 4) + " pieces under the name " + m.name());
    if (((info & 2) != 0) != m.has_pawns()) return Error("the pawn flag does not match the name " + m.name());

    TableFile t;
    t.pawns_ = m.has_pawns();
    const int files = t.pawns_ ? 4 : 1;
    if (kind == TableKind::Wdl) {
        // A WDL table of unlike sides stores both sides to move; of like
        // sides one, read for the other by exchanging the colours.
        t.sides_ = (info & 1) ? 2 : 1;
        if (t.sides_ != (m.symmetric() ? 1 : 2))
            return Error("the side flag does not match the name " + m.name());
    }
    // Parts run file by file, sides together: with two sides, file 2 side 1 is part 5. Every later
    // section follows this order.
    t.parts_.resize(files * t.sides_);

    // Piece order: per file a byte or two of factor places and a byte per
    // piece, the low nibbles for the first side, the high ones for the second.
    const bool two_pawn_groups = t.pawns_ && m.count[White][Pawn] > 0 && m.count[Black][Pawn] > 0;
    for (int f = 0; f < files; ++f) {
        const auto order = in.take(two_pawn_groups ? 2 : 1);
        const auto codes = in.take(m.pieces());
        if (!in.ok()) return Error("the file ends inside the piece order");
        for (int side = 0; side < t.sides_; ++side) {
            const int shift = 4 * side;
            std::array<uint8_t, MAX_TABLE_PIECES> side_codes{};
            // A code byte 0xE6 gives 6 to side 0 and 14 to side 1.
            for (int i = 0; i < m.pieces(); ++i) side_codes[i] = (codes[i] >> shift) & 0xF;
            const int order2 = two_pawn_groups ? (order[1] >> shift) & 0xF : 0xF;
            auto layout = make_layout(m, std::span(side_codes.data(), m.pieces()), (order[0] >> shift) & 0xF,
                                      order2, f);
            if (!layout) return layout.error();
            t.parts_[f * t.sides_ + side].layout = layout.value();
        }
    }
    // The piece order can end on an odd offset: five pieces without pawns end at byte 11, so the
    // headers start at 12.
    in.align(2);

    for (auto& p : t.parts_) {
        auto values = PairsTable::read_header(in, p.layout.size);
        if (!values) return values.error();
        p.values = std::move(values.value());
    }

    if (kind == TableKind::Dtz) {
        t.dtz_maps_.resize(files);
        for (int f = 0; f < files; ++f) {
            const uint8_t flags = t.values(f, 0).flags();
            // A file without this flag keeps an empty map, and dtz_distance then returns the
            // stored value unchanged.
            if (!(flags & 2)) continue;
            DtzMap map;
            map.wide = flags & 16;
            if (map.wide) in.align(2);
            for (auto& entries : map.entries) {
                const uint16_t n = map.wide ? in.u16() : in.u8();
                entries = in.take(uint64_t{n} * (map.wide ? 2 : 1));
            }
            t.dtz_maps_[f] = map;
        }
        in.align(2);
    }

    // All index regions come first, then all size regions, then the data, so these loops can't be
    // merged into one per part.
    std::vector<std::span<const uint8_t>> index(t.parts_.size()), sizes(t.parts_.size());
    for (std::size_t i = 0; i < t.parts_.size(); ++i) index[i] = in.take(t.parts_[i].values.index_bytes());
    for (std::size_t i = 0; i < t.parts_.size(); ++i) sizes[i] = in.take(t.parts_[i].values.size_bytes());
    for (std::size_t i = 0; i < t.parts_.size(); ++i) {
        in.align(64);
        const auto data = in.take(t.parts_[i].values.data_bytes());
        t.parts_[i].values.attach(index[i], sizes[i], data, bytes);
    }
    if (!in.ok())
        return Error("the file is shorter than its tables (" + std::to_string(bytes.size()) + " bytes)");
    return t;
}

std::optional<int> TableFile::dtz_distance(int file, DtzCategory category, uint16_t stored) const {
    const auto& map = dtz_maps_[file];
    if (!map) return stored;
    const auto entries = map->entries[static_cast<int>(category)];
    if (map->wide) {
        // Wide entries are two bytes, low byte first: stored value 5 reads bytes 10 and 11, so the
        // map needs at least 12.
        if (2 * std::size_t{stored} + 1 >= entries.size()) return std::nullopt;
        return entries[2 * stored] | (entries[2 * stored + 1] << 8);
    }
    if (stored >= entries.size()) return std::nullopt;
    return entries[stored];
}

}  // namespace tarvix::syzygy
