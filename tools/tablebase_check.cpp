// Checks the tablebase reader on random positions of every table in a
// folder (or of the tables named), and measures its speed:
//
//   tablebase_check FOLDER[:FOLDER…] [--positions N] [--seed S] [--stockfish PATH] [--cursed]
//                   [--fens FILE] [--book FILE [--min-dtz N]] [TABLE…]
//
// For each position it checks that
//   - the WDL result is what the moves give: the best over the moves of the
//     result each leads to, a move that zeroes the fifty-move count giving
//     its position's result and any other move its position's result aged by
//     one ply (a win whose distance grows past 100 plies is cursed);
//   - the DTZ is what the moves give: for a win the shortest distance over
//     the moves that keep the result (1 for a zeroing move or a mate, else one
//     more than the position it leads to), for a loss the longest;
//   - with --stockfish, that the engine at PATH, given the same folder as
//     SyzygyPath, scores the position with the same sign (its root score).
// Random positions are legal positions of the table's material, either
// colour to move, the colours exchanged half of the time, and in pawn tables
// an en-passant right where one can be set. It prints one line per table and
// the probes per second of all of them; it exits non-zero on a disagreement.
// With --cursed only positions whose result the fifty-move rule changes (a
// cursed win or a blessed loss) are kept, out of up to 100,000 tries each:
// the distances near and past 100 plies that a plain sample rarely meets.
// With --fens the positions of FILE (one FEN a line, say the longest wins
// the generator's statistics name) and every position one move from them are
// checked instead of random ones.
// With --book FILE no check is made: FILE gets, per table, --positions random
// positions that White, to move, wins under the fifty-move rule (not a cursed
// win) and that need at least --min-dtz plies (default 10) to the next
// zeroing move: openings for games that must be converted.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "chess/movegen.h"
#include "chess/position/fen.h"
#include "engine/init.h"
#include "engine/tablebase/material.h"
#include "engine/tablebase/tablebase.h"

using namespace tarvix;
using syzygy::Material;

namespace {

// A child process with its standard input and output on pipes.
class Oracle {
public:
    Oracle(const std::string& path, const std::string& folders) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::exit(2);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        send("uci\nsetoption name SyzygyPath value " + folders + "\nisready\n");
        wait_for("readyok");
    }
    ~Oracle() {
        send("quit\n");
        std::fclose(to_);
        std::fclose(from_);
        waitpid(pid_, nullptr, 0);
    }
    // The sign of the engine's root score after a search of depth 1.
    int score_sign(const std::string& fen) {
        send("position fen " + fen + "\ngo depth 1\n");
        int sign = 0;
        std::string line;
        while (read_line(line) && line.rfind("bestmove", 0) != 0) {
            const auto at = line.find(" score ");
            if (at == std::string::npos) continue;
            const auto rest = line.substr(at + 7);
            const bool mate = rest.rfind("mate", 0) == 0;
            const long v = std::strtol(rest.c_str() + (mate ? 5 : 3), nullptr, 10);
            sign = mate ? (v > 0 ? 1 : -1) : (v > 0) - (v < 0);
        }
        return sign;
    }

private:
    void send(const std::string& s) {
        std::fputs(s.c_str(), to_);
        std::fflush(to_);
    }
    bool read_line(std::string& line) {
        line.clear();
        for (int c; (c = std::fgetc(from_)) != EOF;) {
            if (c == '\n') return true;
            line += static_cast<char>(c);
        }
        return false;
    }
    void wait_for(const std::string& word) {
        std::string line;
        while (read_line(line) && line != word) {
        }
    }
    pid_t pid_;
    FILE* to_;
    FILE* from_;
};

// A random legal position of `m`, White's pieces as m's White or, with
// `flip`, as its Black; nothing after a few hundred failed tries.
std::optional<Position> random_position(const Material& m, bool flip, std::mt19937_64& rng) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        char board[64];
        std::fill(std::begin(board), std::end(board), '.');
        bool placed = true;
        for (const Color table_color : {White, Black}) {
            const Color c = static_cast<Color>(table_color ^ flip);
            for (int r = 0; r < 6 && placed; ++r) {
                const int n = r == King ? 1 : m.count[table_color][r];
                for (int k = 0; k < n; ++k) {
                    int s, tries = 0;
                    do {
                        s = static_cast<int>(rng() % 64);
                    } while ((board[s] != '.' || (r == Pawn && (s < 8 || s >= 56))) && ++tries < 200);
                    if (tries >= 200) placed = false;
                    const char letter = "pnbrqk"[r];
                    board[s] = c == White ? static_cast<char>(letter - 32) : letter;
                }
            }
        }
        if (!placed) continue;
        const Color to_move = rng() % 2 ? White : Black;
        // An en-passant right where the side not to move can just have
        // pushed a pawn two squares past an empty square beside a pawn.
        std::string ep = "-";
        if (m.has_pawns() && rng() % 2) {
            const char mover = to_move == White ? 'p' : 'P', taker = to_move == White ? 'P' : 'p';
            const int rank = to_move == White ? 4 : 3, dir = to_move == White ? 8 : -8;
            for (int f = 0; f < 8; ++f) {
                const int s = rank * 8 + f;
                if (board[s] != mover || board[s + dir] != '.' || board[s + 2 * dir] != '.') continue;
                if ((f > 0 && board[s - 1] == taker) || (f < 7 && board[s + 1] == taker)) {
                    ep = std::string{static_cast<char>('a' + f), static_cast<char>('1' + rank + dir / 8)};
                    break;
                }
            }
        }
        std::string fen = Fen::board_field(board);
        fen += to_move == White ? " w - " : " b - ";
        fen += ep + " 0 1";
        if (auto p = Fen::parse(fen)) return std::move(p.value());
    }
    return std::nullopt;
}

bool zeroing(const Position& pos, Move m) { return pos.is_capture(m) || pos.mailbox[m.from()].role == Pawn; }

// The set of distances a probed DTZ stands for: exact, or one ply more in
// magnitude when rounded.
struct Span {
    int lo, hi;
};
Span span_of(Dtz d) {
    if (!d.rounded) return {d.plies, d.plies};
    return d.plies > 0 ? Span{d.plies, d.plies + 1} : Span{d.plies - 1, d.plies};
}

// What one move gives the mover: the result (as a set, when the child's
// rounded distance leaves the fifty-move boundary open) and the distance.
struct MoveValue {
    int wdl_lo, wdl_hi;
    Span dtz;  // for moves that keep a decided result
};

struct Tally {
    int positions = 0, wdl_bad = 0, dtz_bad = 0, oracle_bad = 0, failed = 0;
};

// Ages a child's result by the ply of a move that does not zero: the mover's
// result is the child's, negated, and past 100 plies a win is cursed and a
// loss blessed.
MoveValue aged(int child_wdl, Span child) {
    const int w = -child_wdl;
    if (w == 0) return {0, 0, {0, 0}};
    const int lo = 1 + (w > 0 ? -child.hi : child.lo), hi = 1 + (w > 0 ? -child.lo : child.hi);
    // Distances of the mover: lo..hi plies (wins), -hi..-lo (losses).
    const Span d = w > 0 ? Span{lo, hi} : Span{-hi, -lo};
    const auto result = [&](int plies) { return (plies <= 100 ? 2 : 1) * (w > 0 ? 1 : -1); };
    const int a = result(lo), b = result(hi);
    return {std::min(a, b), std::max(a, b), d};
}

void check(const Tablebases& tb, Position& pos, Tally& t, Oracle* oracle) {
    ++t.positions;
    const auto wdl = tb.probe_wdl(pos);
    const auto dtz = tb.probe_dtz(pos);
    if (!wdl || !dtz) {
        ++t.failed;
        std::printf("  no result: %s\n", Fen::format(pos).c_str());
        return;
    }
    const int w = static_cast<int>(*wdl);

    // The moves: the best result and the distance it comes with.
    NoAccumulator acc;
    int best_lo = -2, best_hi = -2;
    bool any = false, ok = true;
    std::vector<MoveValue> values;
    for (const Move m : MoveList(pos)) {
        any = true;
        const bool zero = zeroing(pos, m);
        pos.make_move_with(m, acc);
        MoveValue v{0, 0, {0, 0}};
        if (pos.in_check() && MoveGen(pos).empty()) {
            v = {2, 2, {1, 1}};
        } else {
            const auto cw = tb.probe_wdl(pos);
            const auto cd = tb.probe_dtz(pos);
            if (!cw || !cd) {
                ok = false;
            } else if (zero) {
                const int r = -static_cast<int>(*cw);
                const int d = r == 2 ? 1 : r == 1 ? 101 : r == -1 ? -101 : r == -2 ? -1 : 0;
                v = {r, r, {d, d}};
            } else {
                v = aged(static_cast<int>(*cw), span_of(*cd));
            }
        }
        pos.unmake_move_with(m, acc);
        best_lo = std::max(best_lo, v.wdl_lo);
        best_hi = std::max(best_hi, v.wdl_hi);
        values.push_back(v);
    }
    if (!ok) {
        ++t.failed;
        std::printf("  no result after a move: %s\n", Fen::format(pos).c_str());
        return;
    }
    if (!any) best_lo = best_hi = pos.in_check() ? -2 : 0;
    if (w < best_lo || w > best_hi) {
        ++t.wdl_bad;
        std::printf("  wdl %d, moves give %d..%d: %s\n", w, best_lo, best_hi, Fen::format(pos).c_str());
    }

    // The distance: the winner's shortest over the moves keeping the
    // result, the loser's longest (a loser's zeroing move, at -1, counts
    // only when it has no other). Both are the least signed distance.
    if (w != 0) {
        Span expected{0, 0};
        bool found = false;
        for (const auto& v : values) {
            if (v.wdl_lo > w || v.wdl_hi < w) continue;
            expected = found ? Span{std::min(expected.lo, v.dtz.lo), std::min(expected.hi, v.dtz.hi)} : v.dtz;
            found = true;
        }
        if (!any) expected = {-1, -1}, found = true;  // mated
        const Span s = span_of(*dtz);
        if (!found || s.hi < expected.lo || s.lo > expected.hi) {
            ++t.dtz_bad;
            std::printf("  dtz %d%s, moves give %d..%d: %s\n", dtz->plies, dtz->rounded ? " (rounded)" : "",
                        expected.lo, expected.hi, Fen::format(pos).c_str());
        }
    }

    if (oracle) {
        const int sign = oracle->score_sign(Fen::format(pos));
        if (sign != (w > 0) - (w < 0)) {
            ++t.oracle_bad;
            std::printf("  wdl %d, oracle's score sign %d: %s\n", w, sign, Fen::format(pos).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    init();
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: tablebase_check FOLDERS [--positions N] [--seed S] [--stockfish PATH] "
                     "[--cursed] [--fens FILE] [--book FILE [--min-dtz N]] [TABLE...]\n");
        return 2;
    }
    const std::string folders = argv[1];
    int positions = 1000;
    uint64_t seed = 1;
    std::string stockfish;
    bool cursed_only = false;
    std::string fens, book;
    int min_dtz = 10;
    std::vector<Material> tables;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--positions" && i + 1 < argc) {
            positions = std::atoi(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--stockfish" && i + 1 < argc) {
            stockfish = argv[++i];
        } else if (a == "--cursed") {
            cursed_only = true;
        } else if (a == "--fens" && i + 1 < argc) {
            fens = argv[++i];
        } else if (a == "--book" && i + 1 < argc) {
            book = argv[++i];
        } else if (a == "--min-dtz" && i + 1 < argc) {
            min_dtz = std::atoi(argv[++i]);
        } else if (const auto m = Material::parse(a)) {
            tables.push_back(*m);
        } else {
            std::fprintf(stderr, "not a table: %s\n", a.c_str());
            return 2;
        }
    }

    Tablebases tb;
    const auto init_start = std::chrono::steady_clock::now();
    const auto found = tb.init(Tablebases::split_path(folders));
    const double init_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - init_start).count();
    std::printf("found %d WDL and %d DTZ tables of up to %d pieces in %.0f ms\n", found.wdl, found.dtz,
                found.max_pieces, init_ms);
    for (const auto& e : found.problems) std::printf("%s\n", format_error_report(e).c_str());
    if (tables.empty())
        for (const Material& m : syzygy::canonical_materials(found.max_pieces)) tables.push_back(m);

    if (!book.empty()) {
        std::ofstream out(book);
        std::mt19937_64 rng(seed);
        for (const Material& m : tables) {
            int written = 0;
            for (int tries = 0; written < positions && tries < 1000000; ++tries) {
                auto p = random_position(m, rng() % 2, rng);
                if (!p || p->side_to_move != White) continue;
                if (tb.probe_wdl(*p) != TablebaseWdl::Win) continue;
                const auto d = tb.probe_dtz(*p);
                if (!d || d->plies < min_dtz) continue;
                out << Fen::format(*p) << '\n';
                ++written;
            }
            std::printf("%-8s %d positions\n", m.name().c_str(), written);
        }
        return 0;
    }

    std::unique_ptr<Oracle> oracle;
    if (!stockfish.empty()) oracle = std::make_unique<Oracle>(stockfish, folders);

    std::mt19937_64 rng(seed);
    Tally total;
    std::vector<Position> all;
    if (!fens.empty()) {
        std::ifstream in(fens);
        NoAccumulator acc;
        for (std::string line; std::getline(in, line);) {
            auto p = Fen::parse(line);
            if (!p) continue;
            Position& pos = p.value();
            check(tb, pos, total, oracle.get());
            for (const Move m : MoveList(pos)) {
                pos.make_move_with(m, acc);
                if (tb.probe_wdl(pos)) check(tb, pos, total, oracle.get());
                pos.unmake_move_with(m, acc);
            }
        }
        tables.clear();
    }
    for (const Material& m : tables) {
        Tally t;
        for (int i = 0; i < positions; ++i) {
            auto p = random_position(m, rng() % 2, rng);
            for (int tries = 0; p && cursed_only && tries < 100000; ++tries) {
                const auto w = tb.probe_wdl(*p);
                if (w == TablebaseWdl::CursedWin || w == TablebaseWdl::BlessedLoss) break;
                p = random_position(m, rng() % 2, rng);
            }
            if (p && cursed_only) {
                const auto w = tb.probe_wdl(*p);
                if (w != TablebaseWdl::CursedWin && w != TablebaseWdl::BlessedLoss) break;
            }
            if (!p) break;
            check(tb, *p, t, oracle.get());
            all.push_back(std::move(*p));
        }
        std::printf("%-8s %6d positions: WDL %d wrong, DTZ %d wrong, oracle %d wrong, %d without result\n",
                    m.name().c_str(), t.positions, t.wdl_bad, t.dtz_bad, t.oracle_bad, t.failed);
        std::fflush(stdout);
        total.positions += t.positions;
        total.wdl_bad += t.wdl_bad;
        total.dtz_bad += t.dtz_bad;
        total.oracle_bad += t.oracle_bad;
        total.failed += t.failed;
    }
    std::printf("total    %6d positions: WDL %d wrong, DTZ %d wrong, oracle %d wrong, %d without result\n",
                total.positions, total.wdl_bad, total.dtz_bad, total.oracle_bad, total.failed);

    // Speed: every position probed again, the tables now mapped.
    for (const bool dtz : {false, true}) {
        if (all.empty()) break;
        const auto start = std::chrono::steady_clock::now();
        uint64_t answered = 0;
        for (auto& p : all) answered += dtz ? tb.probe_dtz(p).has_value() : tb.probe_wdl(p).has_value();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s probes: %zu in %.3f s, %.0f per second (%llu answered)\n", dtz ? "DTZ" : "WDL",
                    all.size(), s, all.size() / s, static_cast<unsigned long long>(answered));
    }
    return total.wdl_bad + total.dtz_bad + total.oracle_bad + total.failed == 0 ? 0 : 1;
}
