#include "engine/tablebase/tablebase.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "chess/movegen.h"
#include "chess/text.h"
#include "engine/tablebase/encoding.h"
#include "engine/tablebase/mapped_file.h"
#include "engine/tablebase/material.h"
#include "engine/tablebase/table_file.h"

namespace tarvix {

using namespace syzygy;

namespace {

const char* extension(TableKind kind) { return kind == TableKind::Wdl ? ".rtbw" : ".rtbz"; }

// The file `name` + extension in the first folder that has it, or "".
std::string find_file(const std::vector<std::string>& folders, const std::string& file) {
    for (const auto& folder : folders) {
        std::error_code ec;
        const auto path = std::filesystem::path(folder) / file;
        if (std::filesystem::exists(path, ec) && !ec) return path.string();
    }
    return {};
}

Result<std::pair<MappedFile, TableFile>, Error> open_table(const std::string& path, const Material& m,
                                                           TableKind kind) {
    auto file = MappedFile::open(path);
    if (!file) return file.error();
    auto table = TableFile::read(file.value().bytes(), m, kind);
    if (!table) return Error::wrap("refused " + echo(path), table.error());
    return std::pair{std::move(file.value()), std::move(table.value())};
}

// The distance a zeroing move ends: the result it keeps, at once.
Dtz zeroing_dtz(int wdl) {
    switch (wdl) {
        case 2:
            return {1, false};
        case 1:
            return {101, false};
        case -1:
            return {-101, false};
        default:
            return {-1, false};
    }
}

bool zeroing(const Position& pos, Move m) { return pos.is_capture(m) || pos.mailbox[m.from()].role == Pawn; }

}  // namespace

// One file, mapped when first probed. The flag `loaded` is read without a
// lock; call_once makes one thread map and read the file while others wait,
// and its store publishes `table` and `problem`.
struct Tablebases::LazyTable {
    std::string path;  // empty: no usable file
    std::once_flag once;
    std::atomic<bool> loaded{false};
    MappedFile file;
    std::optional<TableFile> table;
    std::optional<Error> problem;
    std::atomic<bool> reported{false};

    const TableFile* get(const Material& m, TableKind kind) {
        if (path.empty()) return nullptr;
        if (!loaded.load(std::memory_order_acquire)) {
            std::call_once(once, [&] {
                auto opened = open_table(path, m, kind);
                if (opened) {
                    file = std::move(opened.value().first);
                    table = std::move(opened.value().second);
                } else {
                    problem = opened.error();
                }
                loaded.store(true, std::memory_order_release);
            });
        }
        return table ? &*table : nullptr;
    }
};

struct Tablebases::Entry {
    Material material;  // in the table's colours
    LazyTable wdl, dtz;
};

// Where a position's value is stored: the table, the file of its leading
// pawn, the part (side to move) within it and the index there; `side` is the
// side to move in the table's colours.
struct Tablebases::Slot {
    const TableFile* table;
    int file;
    int part;
    int side;
    uint64_t index;
};

Tablebases::Tablebases() = default;
Tablebases::~Tablebases() = default;

std::vector<std::string> Tablebases::split_path(std::string_view path) {
    std::vector<std::string> folders;
    while (!path.empty()) {
        const std::size_t colon = path.find(':');
        const std::string_view part = path.substr(0, colon);
        if (!part.empty()) folders.emplace_back(part);
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return folders;
}

Tablebases::Found Tablebases::init(const std::vector<std::string>& folders) {
    entries_.clear();
    keys_.clear();
    max_pieces_ = 0;
    Found found;
    // The tables are looked for in the folders that exist only: a missing
    // one would be asked for each of the thousands of file names in vain.
    std::vector<std::string> existing;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) {
            existing.push_back(folder);
            continue;
        }
        found.problems.emplace_back("no folder " + echo(folder));
        ++found.missing_folders;
    }
    if (existing.empty()) return found;

    for (const Material& m : canonical_materials(MAX_TABLE_PIECES)) {
        auto entry = std::make_unique<Entry>();
        entry->material = m;
        bool any = false;
        for (const TableKind kind : {TableKind::Wdl, TableKind::Dtz}) {
            const std::string path = find_file(existing, m.name() + extension(kind));
            if (path.empty()) continue;
            // Read once now, so that a bad file is reported here; it is
            // mapped again when first probed.
            if (auto checked = open_table(path, m, kind); !checked) {
                found.problems.push_back(checked.error());
                continue;
            }
            (kind == TableKind::Wdl ? entry->wdl : entry->dtz).path = path;
            (kind == TableKind::Wdl ? found.wdl : found.dtz) += 1;
            any = true;
        }
        if (!any) continue;
        max_pieces_ = std::max(max_pieces_, m.pieces());
        const auto index = static_cast<uint32_t>(entries_.size());
        keys_.push_back({m.key(), index, false});
        if (!m.symmetric()) keys_.push_back({m.flipped().key(), index, true});
        entries_.push_back(std::move(entry));
    }
    std::sort(keys_.begin(), keys_.end(), [](const KeyRef& a, const KeyRef& b) { return a.key < b.key; });
    found.max_pieces = max_pieces_;
    return found;
}

std::vector<Error> Tablebases::take_problems() const {
    std::vector<Error> out;
    for (const auto& e : entries_)
        for (LazyTable* t : {&e->wdl, &e->dtz})
            if (t->loaded.load(std::memory_order_acquire) && t->problem && !t->reported.exchange(true))
                out.push_back(*t->problem);
    return out;
}

bool Tablebases::probeable(const Position& pos) const {
    // The tables know no castling, and no pawn on its first or last rank.
    return pos.castling == 0 && popcount(pos.occupied) <= max_pieces_ &&
           (pos.pieces(Pawn) & (RANK_1 | RANK_8)) == 0;
}

std::optional<Tablebases::Slot> Tablebases::locate(const Position& pos, bool dtz) const {
    const uint64_t key = Material::of(pos).key();
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key,
                                     [](const KeyRef& r, uint64_t k) { return r.key < k; });
    if (it == keys_.end() || it->key != key) return std::nullopt;
    Entry& entry = *entries_[it->entry];
    const TableKind kind = dtz ? TableKind::Dtz : TableKind::Wdl;
    const TableFile* table = (dtz ? entry.dtz : entry.wdl).get(entry.material, kind);
    if (!table) return std::nullopt;

    // A table of like sides is read with its White to move: for Black to
    // move the colours are exchanged.
    const bool flip = entry.material.symmetric() ? pos.side_to_move == Black : it->flipped;
    const int side = pos.side_to_move ^ flip;
    const int part = table->sides() == 2 ? side : 0;
    // Pawns make the board's two halves unlike: exchanging the colours
    // turns it upside down.
    const uint8_t mirror = flip && table->pawns() ? 56 : 0;

    SquareList sq{};
    int file = 0;
    int from = 0;
    if (table->pawns()) {
        const Color lead_color = static_cast<Color>(entry.material.leading_pawn_color() ^ flip);
        Bitboard pawns = pos.pieces(lead_color, Pawn);
        while (pawns) sq[from++] = pop_lsb(pawns) ^ mirror;
        for (int i = 1; i < from; ++i)
            if (pawn_lead_order(sq[i]) < pawn_lead_order(sq[0])) std::swap(sq[0], sq[i]);
        file = pawn_table_file(sq[0]);
    }
    const PieceLayout& layout = table->layout(file, part);
    for (int i = from; i < layout.count;) {
        const uint8_t code = layout.codes[i];
        Bitboard b = pos.pieces(static_cast<Color>(code_color(code) ^ flip), code_role(code));
        for (; i < layout.count && layout.codes[i] == code; ++i) {
            if (!b) return std::nullopt;
            sq[i] = pop_lsb(b) ^ mirror;
        }
    }
    const auto index = layout.index(sq);
    if (!index) return std::nullopt;
    return Slot{table, file, part, side, *index};
}

std::optional<int> Tablebases::table_wdl(const Position& pos) const {
    const auto slot = locate(pos, false);
    if (!slot) return std::nullopt;
    const auto v = slot->table->values(slot->file, slot->part).value(slot->index);
    if (!v || *v > 4) return std::nullopt;
    return int{*v} - 2;
}

std::optional<int> Tablebases::child_wdl(Position& pos, int alpha, int beta) const {
    if (popcount(pos.occupied) == 2) return 0;
    return search_wdl(pos, alpha, beta, true);
}

// The value of the position for the side to move, -2 .. 2, exact inside
// (alpha, beta) and a bound outside. Where a capture is the best move (or
// one of them), a WDL table may hold any value not better than the
// capture's, which compresses better: the captures are searched, and the
// result is the best of them and the table. The tables know no en passant:
// that capture is one of the captures, and it decides alone when no other
// move is legal (the table would see a stalemate or a mate).
std::optional<int> Tablebases::search_wdl(Position& pos, int alpha, int beta, bool with_en_passant) const {
    NoAccumulator acc;
    int ep_moves = 0, ep_best = -3;
    MoveGen captures = MoveGen::captures(pos);
    for (Move m = captures.next(); !m.is_none(); m = captures.next()) {
        const bool ep = pos.is_en_passant(m);
        if (ep && !with_en_passant) continue;
        pos.make_move_with(m, acc);
        const auto child = child_wdl(pos, -beta, -alpha);
        pos.unmake_move_with(m, acc);
        if (!child) return std::nullopt;
        const int v = -*child;
        if (ep) {
            ++ep_moves;
            ep_best = std::max(ep_best, v);
        }
        if (v > alpha) {
            alpha = v;
            if (alpha >= beta) return alpha;
        }
    }
    if (ep_moves > 0 && MoveGen(pos).count() == static_cast<uint64_t>(ep_moves)) return ep_best;
    const auto stored = table_wdl(pos);
    if (!stored) return std::nullopt;
    return std::max(alpha, *stored);
}

std::optional<TablebaseWdl> Tablebases::probe_wdl(Position& pos) const {
    if (!probeable(pos)) return std::nullopt;
    pos.past_states.reserve(pos.past_states.size() + MAX_PROBE_PLIES);
    const auto v = child_wdl(pos, -3, 3);
    if (!v) return std::nullopt;
    return static_cast<TablebaseWdl>(*v);
}

std::optional<Dtz> Tablebases::probe_dtz(Position& pos) const {
    if (!probeable(pos)) return std::nullopt;
    pos.past_states.reserve(pos.past_states.size() + MAX_PROBE_PLIES);
    return dtz(pos, 0);
}

// DTZ: a zeroing move that keeps the result ends the count at once; a DTZ
// table stores one side to move, and the other side's distance is one more
// than its best move's.
std::optional<Dtz> Tablebases::dtz(Position& pos, int depth) const {
    const auto wdl = child_wdl(pos, -3, 3);
    if (!wdl) return std::nullopt;
    const int w = *wdl;
    if (w == 0) return Dtz{0, false};

    // The table holds no distance where a capture or pawn move wins: the
    // winner's zeroing move that keeps the result ends the count. The loser
    // takes the longest way, so its own zeroing moves count only when
    // nothing else keeps its result.
    NoAccumulator acc;
    bool zeroing_keeps = false;
    int en_passant = 0;
    MoveGen moves(pos);
    for (Move m = moves.next(); !m.is_none(); m = moves.next()) {
        if (!zeroing(pos, m)) continue;
        en_passant += pos.is_en_passant(m);
        pos.make_move_with(m, acc);
        const auto child = child_wdl(pos, -3, 3);
        pos.unmake_move_with(m, acc);
        if (!child) return std::nullopt;
        if (-*child == w) {
            if (w > 0) return zeroing_dtz(w);
            zeroing_keeps = true;
        }
    }
    // The table's distance is that of the position without the en-passant
    // right: if taking en passant is what saves the loser's result (or the
    // only move), that capture is the loser's best.
    if (en_passant) {
        if (MoveGen(pos).count() == static_cast<uint64_t>(en_passant)) return zeroing_dtz(w);
        const auto without = search_wdl(pos, -3, 3, false);
        if (!without) return std::nullopt;
        if (*without != w) return zeroing_dtz(w);
    }

    const auto slot = locate(pos, true);
    if (!slot) return std::nullopt;
    if (slot->side != slot->table->dtz_side(slot->file)) return dtz_by_search(pos, w, zeroing_keeps, depth);

    const auto stored = slot->table->values(slot->file, 0).value(slot->index);
    if (!stored) return std::nullopt;
    const DtzCategory category = w == 2    ? DtzCategory::Win
                                 : w == -2 ? DtzCategory::Loss
                                 : w == 1  ? DtzCategory::CursedWin
                                           : DtzCategory::BlessedLoss;
    const auto d = slot->table->dtz_distance(slot->file, category, *stored);
    if (!d) return std::nullopt;
    // Within the fifty-move rule a file counts plies or moves; beyond it,
    // moves past the hundredth ply.
    switch (category) {
        case DtzCategory::Win:
            return slot->table->dtz_plies_for_wins(slot->file) ? Dtz{*d + 1, false} : Dtz{2 * *d + 1, true};
        case DtzCategory::Loss:
            return slot->table->dtz_plies_for_losses(slot->file) ? Dtz{-*d - 1, false}
                                                                 : Dtz{-2 * *d - 1, true};
        case DtzCategory::CursedWin:
            return Dtz{101 + 2 * *d, true};
        case DtzCategory::BlessedLoss:
            return Dtz{-101 - 2 * *d, true};
    }
    return std::nullopt;
}

// The side the DTZ table does not store: one ply of search over the moves
// that keep the material, into the side it does. The winner takes the
// shortest way (a mate ends it at once), the loser the longest. A child's
// result is for a fresh count, so the move's ply can carry a win past the
// boundary: a cursed win's best move may lead to an ordinary loss at 100
// plies, a blessed loss's to an ordinary win at 100. Every child lost for
// the opponent (won, for a loser) is a candidate; the shortest win (the
// longest loss) is then one of the result's own category.
std::optional<Dtz> Tablebases::dtz_by_search(Position& pos, int w, bool zeroing_keeps, int depth) const {
    if (depth > 0) return std::nullopt;  // both sides unstored: a broken file
    NoAccumulator acc;
    std::optional<Dtz> best;
    bool any_move = false;
    MoveGen moves(pos);
    for (Move m = moves.next(); !m.is_none(); m = moves.next()) {
        any_move = true;
        if (zeroing(pos, m)) continue;
        pos.make_move_with(m, acc);
        std::optional<Dtz> candidate;
        bool failed = false;
        if (pos.in_check() && MoveGen(pos).empty()) {
            candidate = Dtz{1, false};
        } else if (const auto child = child_wdl(pos, -3, 3); !child) {
            failed = true;
        } else if (w > 0 ? *child < 0 : *child > 0) {
            const auto d = dtz(pos, depth + 1);
            if (!d)
                failed = true;
            else
                candidate = Dtz{w > 0 ? 1 - d->plies : -1 - d->plies, d->rounded};
        }
        pos.unmake_move_with(m, acc);
        if (failed) return std::nullopt;
        if (candidate && (!best || candidate->plies < best->plies)) best = candidate;
    }
    // The loser's zeroing move that keeps its result (or a mate on the
    // board) is its longest way only when nothing longer is left.
    if (w < 0 && (zeroing_keeps || !any_move)) {
        const Dtz zero = zeroing_dtz(w);
        if (!best || zero.plies < best->plies) best = zero;
    }
    return best;
}

}  // namespace tarvix
