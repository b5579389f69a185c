// Fuzzes the Syzygy table reader with arbitrary bytes as a table file. The
// file is read as the table of every material of up to five pieces that its
// piece count and pawn flag allow (only the right one gets past the piece
// order). Whatever is accepted must answer every index without reading
// outside the input: values are read at the table's ends and at indices
// spread by the input's hash, DTZ values through their maps, and positions
// of the table's pieces on squares the input picks are indexed inside the
// table. AddressSanitizer reports any read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/init.h"
#include "engine/tablebase/encoding.h"
#include "engine/tablebase/material.h"
#include "engine/tablebase/table_file.h"
#include "invariants.h"

using namespace tarvix;
using namespace tarvix::syzygy;

namespace {

uint64_t next_random(uint64_t& state) {
    // splitmix64: a fixed sequence per input, so every crash replays.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

const std::vector<Material>& materials() {
    static const std::vector<Material> all = canonical_materials(5);
    return all;
}

// Distinct squares for a layout's slots, pawns on ranks 2 to 7, the leading
// pawn first in pawn_lead_order as the reader puts it.
SquareList random_squares(const PieceLayout& layout, uint64_t& seed) {
    SquareList sq{};
    Bitboard used = 0;
    for (int i = 0; i < layout.count; ++i) {
        const bool pawn = code_role(layout.codes[i]) == Pawn;
        Square s;
        do {
            s = static_cast<Square>(next_random(seed) % 64);
        } while (contains(used, s) || (pawn && (s < 8 || s >= 56)));
        used |= square_bb(s);
        sq[i] = s;
    }
    if (layout.pawns)
        for (int i = 1; i < layout.lead; ++i)
            if (pawn_lead_order(sq[i]) < pawn_lead_order(sq[0])) std::swap(sq[0], sq[i]);
    return sq;
}

void exercise(const TableFile& t, TableKind kind, uint64_t seed) {
    const int files = t.pawns() ? 4 : 1;
    for (int f = 0; f < files; ++f)
        for (int side = 0; side < t.sides(); ++side) {
            const PieceLayout& layout = t.layout(f, side);
            const PairsTable& values = t.values(f, side);
            if (layout.size == 0) fuzz::fail("a table without positions");
            std::vector<uint64_t> indices = {0, layout.size - 1, layout.size / 2};
            for (int k = 0; k < 64; ++k) indices.push_back(next_random(seed) % layout.size);
            for (int k = 0; k < 16; ++k) {
                SquareList sq = random_squares(layout, seed);
                const auto index = layout.index(sq);
                if (index && *index >= layout.size) fuzz::fail("an index beyond the table");
                if (index) indices.push_back(*index);
            }
            for (const uint64_t i : indices) {
                const auto v = values.value(i);
                if (v && *v > 0xFFF) fuzz::fail("a value beyond 12 bits");
                if (v && kind == TableKind::Dtz)
                    for (const auto c : {DtzCategory::Win, DtzCategory::Loss, DtzCategory::CursedWin,
                                         DtzCategory::BlessedLoss})
                        (void)t.dtz_distance(f, c, *v);
            }
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly the input's length, so that a read past its end is
    // one past the allocation.
    const std::vector<uint8_t> file(data, data + size);
    const std::span<const uint8_t> bytes(file);
    if (size < 5) return 0;
    const uint32_t magic = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
    const TableKind kind = magic == DTZ_MAGIC ? TableKind::Dtz : TableKind::Wdl;
    uint64_t seed = 1469598103934665603ULL;
    for (std::size_t i = 0; i < size; i += 1 + size / 4096) seed = (seed ^ data[i]) * 1099511628211ULL;
    for (const Material& m : materials()) {
        if (m.pieces() != (data[4] >> 4) || m.has_pawns() != ((data[4] & 2) != 0)) continue;
        auto t = TableFile::read(bytes, m, kind);
        if (!t) {
            if (t.error().message.empty()) fuzz::fail("an error without a message");
            continue;
        }
        exercise(t.value(), kind, seed);
    }
    return 0;
}
