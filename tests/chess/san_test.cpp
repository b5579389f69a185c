// SAN written and read on positions where it is hard (disambiguation by
// file, rank and both, a pinned twin that needs none, check and mate signs,
// promotions, en passant, castling in both games), the forms files write
// that the reader takes, and every legal move of random positions of both
// games against chessops (tools/chessops/san_check.mjs).
#include "chess/san.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

#include "../check_tools.h"
#include "chess/castling_notation.h"
#include "chess/movegen.h"
#include "test_util.h"

namespace tarvix {
namespace {

using test::fen;

// The legal move of `pos` written in UCI with castling as the king taking
// its rook, the form chessops and Chess960 GUIs write.
Move uci(const Position& pos, const std::string& text) {
    // The text is first read without a board, then matched against the legal moves of `pos`. A
    // text that matches none gives a none move, and EXPECT only records the failure, so the caller
    // goes on and gets that none move back.
    const Move m = read_move(pos, test::mv(text), CastlingNotation::KingTakesRook);
    EXPECT_FALSE(m.is_none()) << text << " is not legal in " << Fen::format(pos);
    return m;
}

// `move` is in the form uci() reads, so castling names the rook's square (e1h1, not e1g1). `san`
// is the exact text the writer must give, check and mate signs included.
struct SanCase {
    const char* what;
    const char* fen;
    const char* move;
    const char* san;
};

// With queens on d3, d1 and f1 all reaching e2, the one on d1 shares its file with d3 and its rank
// with f1, so it needs both: Qd1e2. The one on f1 is alone on its file, so Qfe2 will do; it only
// checks, because leaving f1 opens the f-file to the king. In the pinned case the knight on f3
// shields its king on h1 from the bishop on b7, so b1 is the only legal origin and goes unnamed.
const SanCase SAN_CASES[] = {
    {"two knights reach d2: the file tells them apart",
     "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/3P1N2/PPP2PPP/RNBQKB1R w KQkq - 1 4", "b1d2", "Nbd2"},
    {"the other knight", "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/3P1N2/PPP2PPP/RNBQKB1R w KQkq - 1 4", "f3d2", "Nfd2"},
    {"two rooks on one file: the rank", "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
    {"three queens: file and rank, and mate", "4k3/8/8/8/8/3Q4/8/3Q1QK1 w - - 0 1", "d1e2", "Qd1e2#"},
    {"the queen sharing neither", "4k3/8/8/8/8/3Q4/8/3Q1QK1 w - - 0 1", "f1e2", "Qfe2+"},
    {"a pinned twin needs no disambiguation", "4k3/1b6/8/8/8/5N2/8/1N5K w - - 0 1", "b1d2", "Nd2"},
    {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
    {"a knight's promotion with check", "8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", "e7e8n", "e8=N+"},
    {"a queen's promotion without", "8/4P3/3k4/8/8/8/8/4K3 w - - 0 1", "e7e8q", "e8=Q"},
    {"a capturing promotion that mates", "4r2k/3P2pp/8/8/8/8/8/K7 w - - 0 1", "d7e8q", "dxe8=Q#"},
    {"the promotion beside it", "4r2k/3P2pp/8/8/8/8/8/K7 w - - 0 1", "d7d8r", "d8=R"},
    {"a back-rank mate", "6k1/5ppp/8/8/8/8/8/3R2K1 w - - 0 1", "d1d8", "Rd8#"},
    {"castling short", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1h1", "O-O"},
    {"castling long", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1a1", "O-O-O"},
    {"Black castling long", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8a8", "O-O-O"},
    {"castling that gives check", "5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1h1", "O-O+"},
    {"Chess960: the king on b1 castles long", "r3k2r/8/8/8/8/8/8/RK4R1 w GAha - 0 1", "b1a1", "O-O-O"},
    {"Chess960: and short", "r3k2r/8/8/8/8/8/8/RK4R1 w GAha - 0 1", "b1g1", "O-O"},
    {"Chess960: the king already on g1 castles short", "4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "g1h1", "O-O"},
    {"Chess960: a king beside its rook castles long", "4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "g1a1", "O-O-O"},
    {"Chess960: a king step beside castling", "4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "g1f1", "Kf1"},
};

TEST(San, WrittenAndReadBack) {
    for (const SanCase& c : SAN_CASES) {
        SCOPED_TRACE(c.what);
        const Position pos = fen(c.fen);
        const Move m = uci(pos, c.move);
        // The text is compared first, then the move read back from it: a reader that picked the
        // wrong twin would fail here even with the text right.
        EXPECT_EQ(san_of(pos, m), c.san);
        auto back = parse_san(pos, c.san);
        ASSERT_TRUE(back.ok()) << back.error().message();
        EXPECT_EQ(back.value(), m);
    }
}

// `refusal` counts only where `move` marks a refusal; rows that expect a move leave it at its
// default.
struct ReadCase {
    const char* fen;
    const char* text;
    const char* move;  // "" for a refusal
    ParseSanError::Kind refusal = ParseSanError::Malformed;
};

// The knights on b1 and f3 and the bishop on c1 all reach the empty d2. So "Nd2" is ambiguous,
// "Ngd2" is well formed but fits no knight, and "Nbxd2" is taken although nothing is captured
// there.
const char* const KNIGHTS = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/3P1N2/PPP2PPP/RNBQKB1R w KQkq - 1 4";
// Neither side's castling gives check here, yet "O-O+" must be read: a wrong check sign is no
// reason to refuse a move.
const char* const CASTLES = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
// The pawn can only promote on e8, so a bare "e8" is well-formed text for no legal move, while
// "e8=K" names a piece no pawn can become and is malformed. The knight's promotion checks the king
// on d6, and is read with or without the sign.
const char* const PROMOTES = "8/4P3/3k4/8/8/8/8/4K3 w - - 0 1";

// The forms found in files, and what is refused.
const ReadCase READ_CASES[] = {
    {CASTLES, "0-0", "e1h1"},
    {CASTLES, "0-0-0", "e1a1"},
    {CASTLES, "O-O+", "e1h1"},
    {KNIGHTS, "Ngd2", "", ParseSanError::Illegal},
    {KNIGHTS, "Nf3d2", "f3d2"},
    {KNIGHTS, "Nf3-d2", "f3d2"},
    {KNIGHTS, "Nbxd2", "b1d2"},
    {KNIGHTS, "Nbd2!?", "b1d2"},
    {KNIGHTS, "Bd2", "c1d2"},
    {KNIGHTS, "d4", "d3d4"},
    {KNIGHTS, "Pd4", "d3d4"},
    {KNIGHTS, "Nd2", "", ParseSanError::Ambiguous},
    {KNIGHTS, "Ke3", "", ParseSanError::Illegal},
    {KNIGHTS, "Zz9", "", ParseSanError::Malformed},
    {KNIGHTS, "", "", ParseSanError::Malformed},
    {PROMOTES, "e8Q", "e7e8q"},
    {PROMOTES, "e8=n", "e7e8n"},
    {PROMOTES, "e8(N)", "e7e8n"},
    {PROMOTES, "e8=N+", "e7e8n"},
    {PROMOTES, "e8", "", ParseSanError::Illegal},
    {PROMOTES, "e8=K", "", ParseSanError::Malformed},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6e.p.", "e5d6"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5d6"},
    {"4k3/8/8/8/8/8/8/R5KR w HA - 0 1", "Kh1", "", ParseSanError::Illegal},
};

TEST(San, ReadsTheFormsOfFiles) {
    for (const ReadCase& c : READ_CASES) {
        SCOPED_TRACE(std::string(c.fen) + " / " + c.text);
        const Position pos = fen(c.fen);
        auto r = parse_san(pos, c.text);
        if (std::string(c.move).empty()) {
            // GoogleTest evaluates the streamed message only when the assertion fails, so value()
            // is asked for here only if a move was read after all. The assertion also ends the
            // test before error() would be called on a success.
            ASSERT_FALSE(r.ok()) << move_name(r.value());
            EXPECT_EQ(r.error().kind, c.refusal) << r.error().message();
        } else {
            ASSERT_TRUE(r.ok()) << r.error().message();
            EXPECT_EQ(r.value(), uci(pos, c.move));
        }
    }
}

// Positions of random games, standard and Chess960, whose walks prefer
// captures, promotions and checks now and then, so that the hard cases of
// SAN come often: every legal move written, read back, and unique.
std::vector<Position> random_positions(int games) {
    // Games take these starts in turn, so 40 games give eight from each of the five.
    const char* const starts[] = {START_FEN, "bqnnrkrb/pppppppp/8/8/8/8/PPPPPPPP/BQNNRKRB w KQkq - 0 1",
                                  "qnnrkbbr/pppppppp/8/8/8/8/PPPPPPPP/QNNRKBBR w KQkq - 0 1",
                                  "rkrbbqnn/pppppppp/8/8/8/8/PPPPPPPP/RKRBBQNN w KQkq - 0 1",
                                  "nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w KQkq - 0 1"};
    // The seed is fixed and the draws use plain remainders, not a library distribution whose
    // results may differ between implementations, so a failure comes back on the next run. Each
    // call seeds afresh: the games of a 40-game call are also the first 40 of a 60-game call.
    std::mt19937_64 rng(20270103);
    std::vector<Position> out;
    NoAccumulator none;
    for (int g = 0; g < games; ++g) {
        Position pos = fen(starts[g % std::size(starts)]);
        for (int ply = 0; ply < 160; ++ply) {
            const MoveList moves(pos);
            // Checked before the position is kept, so each one returned has at least one legal
            // move. Mates and stalemates end the game; draws by rule do not.
            if (moves.empty()) break;
            out.push_back(pos);
            std::vector<Move> sharp;
            for (const Move m : moves) {
                Position after = pos;
                // Whether a move checks shows only once it is made, so each is tried on a copy and
                // `pos` stays as it was. Castling counts as sharp too.
                after.make_move_with(m, none);
                if (pos.is_capture(m) || m.is_promotion() || pos.is_castling(m) || after.in_check())
                    sharp.push_back(m);
            }
            // The other half of the draws is from all moves, sharp ones included: with 3 sharp
            // among 30, a sharp one is played with chance 1/2 + 1/2 * 3/30 = 0.55.
            const bool pick_sharp = !sharp.empty() && rng() % 2 == 0;
            const Move m = pick_sharp ? sharp[rng() % sharp.size()] : moves[rng() % moves.size()];
            pos.make_move_with(m, none);
        }
    }
    return out;
}

TEST(San, EveryMoveOfRandomPositionsReadsBackAsItself) {
    for (const Position& pos : random_positions(40)) {
        std::set<std::string> seen;
        for (const Move m : MoveList(pos)) {
            const std::string san = san_of(pos, m);
            // Two moves with one text mean that disambiguation is missing. The set is new for each
            // position, since the same text may well recur in another.
            EXPECT_TRUE(seen.insert(san).second) << san << " twice in " << Fen::format(pos);
            auto back = parse_san(pos, san);
            ASSERT_TRUE(back.ok()) << Fen::format(pos) << " " << san << ": " << back.error().message();
            EXPECT_EQ(back.value(), m) << Fen::format(pos) << " " << san;
        }
    }
}

TEST(San, RandomPositionsAsChessopsWritesThem) {
    TARVIX_NEED_TOOL(test::chessops_installed(), "node with chessops (npm ci --prefix tools/chessops)");
    test::ScratchDir dir;
    const std::string table = dir.file("san.tsv");
    {
        // The inner block closes the stream, and so flushes the table to disk, before the script
        // opens it.
        std::ofstream out(table);
        std::vector<Position> positions = random_positions(60);
        // The positions chosen by hand go in with all their legal moves, not just the one each
        // case names.
        for (const SanCase& c : SAN_CASES) positions.push_back(fen(c.fen));
        for (const Position& pos : positions) {
            // One line per position: the FEN, a tab, then each move with its SAN and a semicolon,
            // as in "e1h1 O-O;". Shredder form names the castling rooks by file (HAha for KQkq on
            // the standard squares), which leaves no doubt in Chess960 about which rook is meant.
            out << Fen::format(pos, CastlingForm::Shredder) << '\t';
            for (const Move m : MoveList(pos))
                out << move_name(written_move(pos, m, CastlingNotation::KingTakesRook)) << ' '
                    << san_of(pos, m) << ';';
            out << '\n';
        }
    }
    const test::CommandResult r = test::run_command(
        "node " + test::quoted(test::chessops_folder() + "/san_check.mjs") + " " + test::quoted(table),
        dir.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The report is looked for as well as the status, so a script that ended early with status 0
    // would not pass for a comparison.
    EXPECT_NE(r.out.find("SAN as chessops writes it"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tarvix
