// The Syzygy reader against a retrograde solver of its own on the 3-piece
// endings, on a table of positions that matter, on bad files and under
// threads. The 3-piece files beside this test are the published ones (26 KB
// in all). The cases that need 4 and 5 pieces read the folders named by
// TARVIX_SYZYGY_PATH and are skipped without it (docs/testing.md, "Endgame tables").
#include "engine/tablebase/tablebase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <thread>

#include "../../chess/test_util.h"
#include "chess/position/fen.h"
#include "retrograde.h"

// Allocations counted on the thread that asks: the replacement of the global
// operator new (for the whole test binary, every form but the aligned ones,
// which keep the library's pair) only adds a counter, so that a test can tell
// whether a call allocates.
namespace {
thread_local bool counting_allocations = false;
thread_local std::size_t allocations = 0;

void* counted_allocation(std::size_t size) noexcept {
    if (counting_allocations) ++allocations;
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
// Not inlined, so that the compiler does not take the free() for a
// mismatch with the new it sees in the standard allocators.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tarvix {
namespace {

namespace fs = std::filesystem;

const std::string COMMITTED = std::string(TARVIX_TEST_DATA) + "/engine/tablebase/syzygy";

const Tablebases& committed_tables() {
    static Tablebases tb;
    static const auto found = tb.init({COMMITTED});
    (void)found;
    return tb;
}

// The pawn ending's solver, which solves the four pieces it promotes to.
const test::ThreePieceSolver& solver() {
    static const test::ThreePieceSolver s(Pawn);
    return s;
}

std::string sign_text(int v) {
    std::string s = std::to_string(v);
    if (v > 0) s.insert(s.begin(), '+');
    return s;
}

// A 3-piece position as FEN: White's king and piece against the black king,
// or with `flip` the same with the colours exchanged and the board turned.
std::string three_piece_fen(Square wk, Square bk, Square x, Role piece, Color to_move, bool flip) {
    char board[64];
    std::fill(std::begin(board), std::end(board), '.');
    const uint8_t turn = flip ? 56 : 0;
    board[wk ^ turn] = flip ? 'k' : 'K';
    board[bk ^ turn] = flip ? 'K' : 'k';
    const char letter = "pnbrq"[piece];
    board[x ^ turn] = flip ? letter : static_cast<char>(letter - 32);
    const std::string fen = Fen::board_field(board);
    return fen + ((to_move ^ flip) == White ? " w - - 0 1" : " b - - 0 1");
}

// Whether a probed distance stands for the true one: the same, or, when
// rounded, one ply more in magnitude.
bool covers(Dtz d, int truth) {
    return truth == d.plies || (d.rounded && truth == d.plies + (d.plies > 0 ? 1 : -1));
}

TEST(Tablebase, FindsTheCommittedTables) {
    Tablebases tb;
    const auto found = tb.init({COMMITTED});
    EXPECT_EQ(found.wdl, 5);
    EXPECT_EQ(found.dtz, 5);
    EXPECT_EQ(found.max_pieces, 3);
    EXPECT_TRUE(found.problems.empty());
    EXPECT_EQ(tb.max_pieces(), 3);
    EXPECT_EQ(tb.init({}).wdl, 0);
    EXPECT_EQ(tb.max_pieces(), 0);
}

TEST(Tablebase, SplitsASearchPath) {
    EXPECT_EQ(Tablebases::split_path("a:b/c::d:"), (std::vector<std::string>{"a", "b/c", "d"}));
    EXPECT_TRUE(Tablebases::split_path("").empty());
    EXPECT_TRUE(Tablebases::split_path(":").empty());
}

// Every 3-piece ending on a random sample (every position with
// TARVIX_TB_EXHAUSTIVE set), half of them with the colours exchanged: the
// result and the distance the solver finds.
TEST(Tablebase, AgreesWithRetrogradeSolver) {
    const Tablebases& tb = committed_tables();
    const bool exhaustive = std::getenv("TARVIX_TB_EXHAUSTIVE") != nullptr;
    std::mt19937_64 rng(28);
    for (const Role piece : {Queen, Rook, Bishop, Knight, Pawn}) {
        const test::ThreePieceSolver& s = piece == Pawn ? solver() : solver().promotion(piece);
        // Within 100 plies everywhere: the fifty-move rule changes no result.
        EXPECT_LE(s.longest(), 100);
        int checked = 0, wrong = 0;
        const auto check = [&](Square wk, Square bk, Square x, Color to_move, bool flip) {
            const auto truth = s.value(wk, bk, x, to_move);
            const std::string fen = three_piece_fen(wk, bk, x, piece, to_move, flip);
            Position pos = test::fen(fen);
            const auto wdl = tb.probe_wdl(pos);
            const auto dtz = tb.probe_dtz(pos);
            ++checked;
            if (wdl && dtz && static_cast<int>(*wdl) == truth.wdl && covers(*dtz, truth.dtz)) return;
            if (++wrong <= 5)
                ADD_FAILURE() << fen << ": solver " << truth.wdl << " " << sign_text(truth.dtz) << ", tables "
                              << (wdl ? std::to_string(static_cast<int>(*wdl)) : "none") << " "
                              << (dtz ? sign_text(dtz->plies) + (dtz->rounded ? " rounded" : "") : "none");
        };
        if (exhaustive) {
            for (Square wk = 0; wk < 64; ++wk)
                for (Square bk = 0; bk < 64; ++bk)
                    for (Square x = 0; x < 64; ++x)
                        for (const Color c : {White, Black})
                            if (s.legal(wk, bk, x, c)) check(wk, bk, x, c, (wk + bk + x) % 2);
        } else {
            while (checked < 3000) {
                const Square wk = rng() % 64, bk = rng() % 64, x = rng() % 64;
                const Color c = rng() % 2 ? White : Black;
                if (s.legal(wk, bk, x, c)) check(wk, bk, x, c, rng() % 2);
            }
        }
        EXPECT_EQ(wrong, 0) << "K" << role_letter(piece) << "vK: " << wrong << " of " << checked << " wrong";
    }
}

struct Case {
    const char* what;
    const char* fen;
    std::optional<TablebaseWdl> wdl;  // nothing: the probe answers nothing
    Dtz dtz;
};

// The same position seen in a mirror (files a-h exchanged) and/or with the
// colours exchanged and the board turned (side to move and en-passant
// square too): the game is the same, so is every table's answer.
std::string symmetric_fen(const std::string& fen, bool mirror, bool flip) {
    const Position pos = test::fen(fen);
    char board[64];
    for (Square s = 0; s < 64; ++s) {
        const Piece p = pos.mailbox[s];
        const Square to = static_cast<Square>(s ^ (mirror ? 7 : 0) ^ (flip ? 56 : 0));
        board[to] = p.is_none() ? '.' : "pnbrqkPNBRQK"[(p.color ^ flip ^ 1) * 6 + p.role];
    }
    std::string out = Fen::board_field(board);
    const Color to_move = static_cast<Color>(pos.side_to_move ^ flip);
    out += to_move == White ? " w - " : " b - ";
    out += pos.ep_square == NO_SQUARE
               ? std::string("-")
               : square_name(static_cast<Square>(pos.ep_square ^ (mirror ? 7 : 0) ^ (flip ? 56 : 0)));
    return out + " 0 1";
}

void expect_cases(const Tablebases& tb, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        // Answers must not change under the board's symmetries.
        if (c.wdl)
            for (const auto& [mirror, flip] : {std::pair{true, false}, {false, true}, {true, true}}) {
                Position other = test::fen(symmetric_fen(c.fen, mirror, flip));
                EXPECT_EQ(tb.probe_wdl(other), c.wdl) << c.what << ": " << Fen::format(other);
                EXPECT_EQ(tb.probe_dtz(other), c.dtz) << c.what << ": " << Fen::format(other);
            }
        Position pos = test::fen(c.fen);
        const std::string before = Fen::format(pos);
        const uint64_t hash = pos.hash;
        const std::size_t history = pos.past_states.size();
        const auto wdl = tb.probe_wdl(pos);
        const auto dtz = tb.probe_dtz(pos);
        EXPECT_EQ(wdl, c.wdl) << c.what << ": " << c.fen;
        if (c.wdl)
            EXPECT_EQ(dtz, c.dtz) << c.what << ": " << c.fen << " gives "
                                  << (dtz ? sign_text(dtz->plies) : "none");
        else
            EXPECT_FALSE(dtz.has_value()) << c.what << ": " << c.fen;
        // The probes make and unmake moves: the position is as it was.
        EXPECT_EQ(Fen::format(pos), before) << c.what;
        EXPECT_EQ(pos.hash, hash) << c.what;
        EXPECT_EQ(pos.past_states.size(), history) << c.what;
    }
}

TEST(Tablebase, PositionsThatMatter) {
    expect_cases(
        committed_tables(),
        {
            {"the queen mates in one", "k7/8/1K6/8/8/8/7Q/8 w - - 0 1", TablebaseWdl::Win, {1, true}},
            {"the mated side", "k6Q/8/1K6/8/8/8/8/8 b - - 0 1", TablebaseWdl::Loss, {-1, false}},
            {"stalemate", "k7/8/1Q6/8/8/8/8/2K5 b - - 0 1", TablebaseWdl::Draw, {0, false}},
            {"colours exchanged: the black queen mates in one",
             "8/7q/8/8/8/1k6/8/K7 b - - 0 1",
             TablebaseWdl::Win,
             {1, true}},
            {"the bare king to move is mated in two plies",
             "7k/8/6K1/8/8/8/8/R7 b - - 0 1",
             TablebaseWdl::Loss,
             {-2, true}},
            {"the bare king takes the rook", "8/8/8/8/8/8/kR6/7K b - - 0 1", TablebaseWdl::Draw, {0, false}},
            {"a rook ending's distance, counted in moves",
             "8/8/8/8/8/3k4/8/R3K3 w - - 0 1",
             TablebaseWdl::Win,
             {21, true}},
            {"the pawn promotes to a queen and wins",
             "8/4P3/8/8/8/k7/8/K7 w - - 0 1",
             TablebaseWdl::Win,
             {1, false}},
            {"a rook promotion wins where a queen stalemates",
             "8/1P6/8/8/8/8/8/5K1k w - - 0 1",
             TablebaseWdl::Win,
             {1, false}},
            {"the same, colours exchanged", "5k1K/8/8/8/8/8/1p6/8 b - - 0 1", TablebaseWdl::Win, {1, false}},
            {"a pawn ending won on the a-file",
             "8/1K6/8/8/8/8/P7/6k1 w - - 0 1",
             TablebaseWdl::Win,
             {1, false}},
            {"and mirrored to the h-file", "8/6K1/8/8/8/8/7P/1k6 w - - 0 1", TablebaseWdl::Win, {1, false}},
            {"the rook pawn's draw", "k7/8/K7/P7/8/8/8/8 w - - 0 1", TablebaseWdl::Draw, {0, false}},
            {"a bishop cannot win", "8/8/8/3k4/8/8/8/B3K3 w - - 0 1", TablebaseWdl::Draw, {0, false}},
            {"two kings are a draw without a table",
             "8/8/8/4k3/8/8/8/4K3 w - - 0 1",
             TablebaseWdl::Draw,
             {0, false}},
            {"no table knows castling rights", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", std::nullopt, {}},
            {"no 4-piece table here", "8/8/8/4k3/8/8/8/3QK2R w - - 0 1", std::nullopt, {}},
            {"a pawn on its first rank", "4k3/8/8/8/8/8/8/P3K3 w - - 0 1", std::nullopt, {}},
        });
}

// The folders of a 3- to 5-piece set, if the environment names them.
std::vector<std::string> full_set() {
    const char* path = std::getenv("TARVIX_SYZYGY_PATH");
    return path ? Tablebases::split_path(path) : std::vector<std::string>{};
}

// En passant, the fifty-move boundary, cursed wins and the larger tables'
// symmetries: they need 4 and 5 pieces, so the published 3- to 5-piece set.
TEST(Tablebase, PositionsThatNeedFivePieces) {
    const auto folders = full_set();
    if (folders.empty()) GTEST_SKIP() << "TARVIX_SYZYGY_PATH names no folder of 3- to 5-piece tables";
    Tablebases tb;
    const auto found = tb.init(folders);
    ASSERT_GE(found.max_pieces, 5);
    ASSERT_EQ(found.wdl, 145);
    expect_cases(
        tb, {
                {"taking en passant wins: the table alone sees a draw",
                 "8/4K3/8/8/2Pp4/8/8/4k3 b - c3 0 1",
                 TablebaseWdl::Win,
                 {1, false}},
                {"the same without the right",
                 "8/4K3/8/8/2Pp4/8/8/4k3 b - - 0 1",
                 TablebaseWdl::Draw,
                 {0, false}},
                {"taking en passant saves the loser",
                 "8/8/8/8/1Pp1K3/8/8/6k1 b - b3 0 1",
                 TablebaseWdl::Draw,
                 {0, false}},
                {"the same without the right",
                 "8/8/8/8/1Pp1K3/8/8/6k1 b - - 0 1",
                 TablebaseWdl::Loss,
                 {-1, true}},
                {"en passant is the only move: the table would see stalemate",
                 "k7/8/K7/8/6pP/6Q1/8/8 b - h3 0 1",
                 TablebaseWdl::Loss,
                 {-1, false}},
                {"the same without the right: stalemate",
                 "k7/8/K7/8/6pP/6Q1/8/8 b - - 0 1",
                 TablebaseWdl::Draw,
                 {0, false}},
                {"a loss on the fifty-move boundary: mate or capture at ply 100",
                 "1R5Q/8/6k1/q7/8/8/8/1K6 b - - 0 1",
                 TablebaseWdl::Loss,
                 {-100, false}},
                {"its longest defence leaves a win in 99",
                 "1R5Q/8/6k1/8/8/8/8/1K2q3 w - - 0 1",
                 TablebaseWdl::Win,
                 {99, false}},
                {"a win one ply past the boundary is cursed",
                 "Q7/2k5/8/8/8/3K2q1/R7/8 w - - 0 1",
                 TablebaseWdl::CursedWin,
                 {101, true}},
                {"and its loser blessed",
                 "Q7/2k5/8/8/8/3K4/R4q2/8 b - - 0 1",
                 TablebaseWdl::BlessedLoss,
                 {-102, true}},
                {"a cursed win whose best move leaves an ordinary loss at 100 plies (the side the DTZ file "
                 "does not store)",
                 "8/1K5Q/8/8/8/6p1/8/5kq1 b - - 0 1",
                 TablebaseWdl::CursedWin,
                 {101, false}},
                {"the table's longest cursed win, from the loser",
                 "Q7/2k5/8/8/8/8/R2q4/1K6 b - - 0 1",
                 TablebaseWdl::BlessedLoss,
                 {-120, true}},
                {"a promotion that keeps a blessed loss",
                 "8/7R/8/8/8/8/p4k2/2K4Q b - - 0 1",
                 TablebaseWdl::BlessedLoss,
                 {-101, false}},
            });
}

// Files that are missing, truncated, corrupted or of another kind are each
// reported once and skipped; the other tables go on working.
TEST(Tablebase, BadFilesAreReportedAndSkipped) {
    struct Damage {
        const char* what;
        const char* file;
        void (*damage)(const fs::path&);
        const char* message;  // the report's cause
    } damages[] = {
        {"a truncated file", "KQvK.rtbw", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); },
         "the file is shorter than its tables (136 bytes)"},
        {"an empty file", "KRvK.rtbz", [](const fs::path& p) { fs::resize_file(p, 0); },
         "the file is too short for a table"},
        {"a wrong magic", "KQvK.rtbw",
         [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.put('\x00');
         },
         "not a table of standard chess (magic 0x5d23e800)"},
        {"a table of atomic chess", "KRvK.rtbw",
         [](const fs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.write("\x55\x8d\xa4\x49", 4);
         },
         "not a table of standard chess (magic 0x49a48d55)"},
        {"a DTZ file under a WDL name", "KQvK.rtbw",
         [](const fs::path& p) {
             fs::copy_file(fs::path(COMMITTED) / "KQvK.rtbz", p, fs::copy_options::overwrite_existing);
         },
         "a DTZ table where a WDL table belongs"},
        {"another table's file", "KRvK.rtbw",
         [](const fs::path& p) {
             fs::copy_file(fs::path(COMMITTED) / "KQvK.rtbw", p, fs::copy_options::overwrite_existing);
         },
         "the pieces of KRvK are described wrongly: piece code 5"},
    };
    for (const auto& d : damages) {
        test::ScratchDir dir;
        for (const auto& f : fs::directory_iterator(COMMITTED))
            fs::copy_file(f.path(), dir.path / f.path().filename());
        d.damage(dir.path / d.file);
        Tablebases tb;
        const auto found = tb.init({dir.path.string(), (dir.path / "missing").string()});
        ASSERT_EQ(found.problems.size(), 2u) << d.what;
        EXPECT_EQ(found.problems[0].message, "no folder " + (dir.path / "missing").string()) << d.what;
        EXPECT_EQ(found.problems[1].message, "refused " + (dir.path / d.file).string()) << d.what;
        ASSERT_EQ(found.problems[1].causes.size(), 1u) << d.what;
        EXPECT_EQ(found.problems[1].causes[0], d.message) << d.what;
        EXPECT_EQ(found.wdl + found.dtz, 9) << d.what;

        // The damaged table answers nothing; the others as before.
        const bool wdl_file = std::string(d.file).ends_with(".rtbw");
        Position damaged = test::fen(std::string(d.file).starts_with("KQ") ? "8/8/8/4k3/8/8/8/KQ6 w - - 0 1"
                                                                           : "8/8/8/4k3/8/8/8/KR6 w - - 0 1");
        EXPECT_FALSE(tb.probe_dtz(damaged).has_value()) << d.what;
        EXPECT_EQ(tb.probe_wdl(damaged).has_value(), !wdl_file) << d.what;
        Position pawn = test::fen("8/1K6/8/8/8/8/P7/6k1 w - - 0 1");
        EXPECT_EQ(tb.probe_wdl(pawn), TablebaseWdl::Win) << d.what;
        EXPECT_TRUE(tb.take_problems().empty()) << d.what;
    }
}

// A file that goes bad between init and its first probe: the probe answers
// nothing, and the problem is handed out once.
TEST(Tablebase, AFileThatFailsWhenFirstMappedIsReportedOnce) {
    test::ScratchDir dir;
    for (const auto& f : fs::directory_iterator(COMMITTED))
        fs::copy_file(f.path(), dir.path / f.path().filename());
    Tablebases tb;
    ASSERT_TRUE(tb.init({dir.path.string()}).problems.empty());
    fs::resize_file(dir.path / "KRvK.rtbw", 100);
    Position pos = test::fen("8/8/8/4k3/8/8/8/KR6 w - - 0 1");
    EXPECT_FALSE(tb.probe_wdl(pos).has_value());
    EXPECT_FALSE(tb.probe_wdl(pos).has_value());
    const auto problems = tb.take_problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].message, "refused " + (dir.path / "KRvK.rtbw").string());
    EXPECT_TRUE(tb.take_problems().empty());
}

// Random bytes over a file's compressed blocks: the headers still read, so
// the file is accepted, and no probe may read outside the file or crash.
TEST(Tablebase, CorruptedBlocksNeverReadOutOfBounds) {
    std::mt19937_64 rng(6);
    for (const char* file : {"KPvK.rtbw", "KPvK.rtbz", "KRvK.rtbz"}) {
        test::ScratchDir dir;
        for (const auto& f : fs::directory_iterator(COMMITTED))
            fs::copy_file(f.path(), dir.path / f.path().filename());
        const fs::path p = dir.path / file;
        {
            std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
            const auto size = static_cast<std::streamoff>(fs::file_size(p));
            for (std::streamoff at = size / 2; at < size; ++at) {
                f.seekp(at);
                f.put(static_cast<char>(rng()));
            }
        }
        Tablebases tb;
        tb.init({dir.path.string()});
        const Role piece = file[1] == 'P' ? Pawn : Rook;
        const test::ThreePieceSolver& s = piece == Pawn ? solver() : solver().promotion(piece);
        for (int n = 0; n < 2000;) {
            const Square wk = rng() % 64, bk = rng() % 64, x = rng() % 64;
            const Color c = rng() % 2 ? White : Black;
            if (!s.legal(wk, bk, x, c)) continue;
            ++n;
            Position pos = test::fen(three_piece_fen(wk, bk, x, piece, c, false));
            (void)tb.probe_wdl(pos);
            (void)tb.probe_dtz(pos);
        }
    }
}

// Once a table is mapped, probes allocate nothing, given room on the
// position's saved-state stack (the search reserves its line).
TEST(Tablebase, ProbesAllocateNothing) {
    const Tablebases& tb = committed_tables();
    const char* fens[] = {"8/8/8/8/8/3k4/8/R3K3 w - - 0 1", "8/8/8/8/8/3k4/8/R3K3 b - - 0 1",
                          "8/1P6/8/8/8/8/8/5K1k w - - 0 1", "8/8/8/8/8/8/kR6/7K b - - 0 1",
                          "8/8/4k3/8/8/8/4P3/4K3 b - - 0 1"};
    for (const char* fen : fens) {
        Position pos = test::fen(fen);
        pos.past_states.reserve(Tablebases::MAX_PROBE_PLIES);
        ASSERT_TRUE(tb.probe_dtz(pos).has_value()) << fen;  // maps the tables it needs
        allocations = 0;
        counting_allocations = true;
        const auto wdl = tb.probe_wdl(pos);
        const auto dtz = tb.probe_dtz(pos);
        counting_allocations = false;
        EXPECT_TRUE(wdl && dtz) << fen;
        EXPECT_EQ(allocations, 0u) << fen;
    }
}

// Threads probing a fresh set at once: each table is mapped once, and every
// thread sees the same answers as one thread alone.
TEST(Tablebase, ConcurrentFirstProbes) {
    std::vector<std::string> fens;
    std::mt19937_64 rng(3);
    for (const Role piece : {Queen, Rook, Pawn}) {
        const test::ThreePieceSolver& s = piece == Pawn ? solver() : solver().promotion(piece);
        while (fens.size() % 100 != 0 || fens.size() < 100 * (piece == Queen  ? 1u
                                                              : piece == Rook ? 2u
                                                                              : 3u)) {
            const Square wk = rng() % 64, bk = rng() % 64, x = rng() % 64;
            const Color c = rng() % 2 ? White : Black;
            if (s.legal(wk, bk, x, c)) fens.push_back(three_piece_fen(wk, bk, x, piece, c, rng() % 2));
        }
    }
    std::vector<std::optional<Dtz>> expected;
    for (const auto& f : fens) {
        Position pos = test::fen(f);
        expected.push_back(committed_tables().probe_dtz(pos));
    }
    Tablebases tb;
    tb.init({COMMITTED});
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < fens.size(); ++i) {
                const std::size_t k = (i * 7 + t * 97) % fens.size();
                Position pos = test::fen(fens[k]);
                if (tb.probe_dtz(pos) != expected[k]) ++wrong[t];
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarvix
