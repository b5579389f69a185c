/*
 * Turns the engine's results into protocol text: option sets, search reports, moves, evaluations
 * and positions go in, finished strings come out. The functions share no mutable state and depend
 * only on their arguments and constant tables, so they may be called in any order. One helper,
 * option_line, serves both the handshake and the option listing, which therefore cannot describe
 * an option differently. The functions add no line feed to what they return, except
 * option_listing, which joins its lines into one string.
 */
#include "uci/lines.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "chess/position/fen.h"
#include "chess/score.h"
#include "engine/eval/wdl.h"
#include "engine/search/params.h"
#include "uci/version.h"

namespace tarvix {

namespace {

constexpr std::string_view AUTHOR = "Quen Mardle";

// Reads only the default value, not the current one. Button, check and string options return from
// inside the switch; a spin option leaves it for the last return, the only form that has a range
// to print. A check's default is held as a number, where anything but 0 is "true".
std::string option_line(const EngineOption& o) {
    const std::string head = "option name " + o.name + " type ";
    switch (o.type) {
        case EngineOption::Type::Button:
            return head + "button";
        case EngineOption::Type::Check:
            return head + "check default " + (o.default_value.number ? "true" : "false");
        case EngineOption::Type::String:
            return head + "string default " + o.default_value.text;
        case EngineOption::Type::Spin:
            break;
    }
    return head + "spin default " + std::to_string(o.default_value.number) + " min " + std::to_string(o.min) +
           " max " + std::to_string(o.max);
}

// Lower case and without leading zeros: 255 gives "ff". 64 bits need at most 16 digits, so the
// buffer always suffices. to_chars writes no terminator, hence the string is built from the two
// pointers.
std::string hex(uint64_t v) {
    char buf[17];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, 16).ptr;
    return std::string(buf, end);
}

}  // namespace

std::string engine_name() { return "Tarvix " + std::string(engine_version()); }

std::vector<std::string> handshake_lines(const OptionSet& options) {
    std::vector<std::string> lines{"id name " + engine_name(), "id author " + std::string(AUTHOR)};
    for (const EngineOption& o : options.all()) lines.push_back(option_line(o));
    lines.emplace_back();
    lines.emplace_back("uciok");
    return lines;
}

std::string option_listing(const OptionSet& options) {
    std::string out;
    for (const EngineOption& o : options.all()) out += option_line(o) + "\n";
    return out;
}

std::string info_line(const IterationReport& r) {
    // The cast cuts to whole milliseconds, so an iteration that took 0.4 ms would count as 0 and
    // the nps below would divide by zero. The added 1 prevents that: 5000 nodes in 0.4 ms print as
    // "time 1" and "nps 5000000".
    const uint64_t ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(r.elapsed).count()) + 1;
    std::string line = "info depth " + std::to_string(r.depth);
    if (r.depth > 0) line += " seldepth " + std::to_string(r.seldepth);
    if (r.multipv > 0) line += " multipv " + std::to_string(r.multipv);
    // A mate is reported as a number of moves, so it must bypass the normalisation, which scales
    // an ordinary score by the material.
    if (const std::optional<int> moves = mate_in_moves(r.score)) {
        line += " score mate " + std::to_string(*moves);
    } else {
        line += " score cp " + std::to_string(normalised_score(r.score, r.material));
    }
    if (r.bound == Bound::Lower) line += " lowerbound";
    if (r.bound == Bound::Upper) line += " upperbound";
    if (r.wdl)
        line += " wdl " + std::to_string(r.wdl->win) + " " + std::to_string(r.wdl->draw) + " " +
                std::to_string(r.wdl->loss);
    line += " time " + std::to_string(ms) + " nodes " + std::to_string(r.nodes) + " nps " +
            std::to_string(r.nodes * 1000 / ms) + " hashfull " + std::to_string(r.hashfull);
    if (r.tbhits) line += " tbhits " + std::to_string(*r.tbhits);
    // A mate or a stalemate has no line: no "pv" at all rather than an empty one.
    if (!r.pv.empty()) line += " pv";
    // Each move brings its own leading space, so the line ends without a trailing one.
    for (const Move m : r.pv) {
        line += ' ';
        line += move_name(m);
    }
    return line;
}

std::string current_move_line(int32_t depth, Move move, int number) {
    return "info depth " + std::to_string(depth) + " currmove " + move_name(move) + " currmovenumber " +
           std::to_string(number);
}

std::string bestmove_line(Move best, Move ponder) {
    std::string line = "bestmove " + (best.is_none() ? std::string("0000") : move_name(best));
    if (!ponder.is_none()) line += " ponder " + move_name(ponder);
    return line;
}

std::string info_string_line(std::string_view text) { return "info string " + std::string(text); }

std::string error_line(const Error& e) { return "Error: " + e.one_line(); }

std::string speed_report_line(uint64_t nodes, uint64_t elapsed_ns) {
    // The whole seconds and the rest are split for printing and put together again for the rate:
    // 5,000,000 nodes in 2,500,000,000 ns print as "Time: 2s 500ms, Nodes/s: 2.00M".
    const uint64_t secs = elapsed_ns / 1'000'000'000;
    const uint64_t sub_ns = elapsed_ns % 1'000'000'000;
    // A zero interval cannot be measured as a rate; call it 0 rather than inf.
    const double rate = elapsed_ns == 0
                            ? 0.0
                            : static_cast<double>(nodes) /
                                  (static_cast<double>(secs) + static_cast<double>(sub_ns) / 1e9) / 1e6;
    char buf[64];
    // Even the largest node count over a single nanosecond stays below 30 characters, so the
    // buffer cannot cut the number short.
    std::snprintf(buf, sizeof buf, "%.2f", rate);
    return "Nodes: " + std::to_string(nodes) + ", Time: " + std::to_string(secs) + "s " +
           std::to_string(sub_ns / 1'000'000) + "ms, Nodes/s: " + buf + "M";
}

std::string bench_total_line(uint64_t nodes, uint64_t elapsed_ns) {
    // The product is taken in 128 bits because nodes times 1,000,000,000 overflows 64 bits from
    // about 18.4 billion nodes on. The division rounds down, and a zero time gives 0 instead of a
    // division by zero.
    const uint64_t nps =
        elapsed_ns == 0
            ? 0
            : static_cast<uint64_t>(static_cast<unsigned __int128>(nodes) * 1'000'000'000 / elapsed_ns);
    return std::to_string(nodes) + " nodes " + std::to_string(nps) + " nps";
}

std::string perft_line(Move move, uint64_t nodes) { return move_name(move) + ": " + std::to_string(nodes); }

std::string genfens_line(std::string_view fen) { return "info string genfens " + std::string(fen); }

std::vector<std::string> spsa_lines(const OptionSet& options) {
    // An SPSA tuner tries the value plus and minus c, rounded, against each
    // other; c shrinks over the run to c_end. A twentieth of the range is
    // the usual final size. A depth or a count of a few plies cannot move
    // by a twentieth: there c_end is 0.5, the least that still rounds the
    // two tries to neighbouring values; elsewhere the step, the least change
    // the table's author thought worth telling apart.
    const auto shortest = [](double v) {
        // Without a precision, to_chars writes the fewest digits that read back as the same
        // double: 0.5 stays "0.5", where std::to_string would give "0.500000".
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        return std::string(buf, end);
    };
    std::vector<std::string> lines;
    for (const Tunable& t : TUNABLES) {
        const EngineOption* option = options.find(t.name);
        if (!option) fatal("spsa_lines: a tunable has no option (the tuning build declares them)");
        const int32_t range = t.max - t.min;
        const double least = range < 20 ? 0.5 : t.step;
        // The divisor is 20.0 to keep the fraction. A range of 8 gives max(0.4, 0.5) = 0.5; a
        // range of 100 gives 5 with a step of 2, but 8 with a step of 8.
        const double c_end = std::max(range / 20.0, least);
        lines.push_back(std::string(t.name) + ", int, " + std::to_string(option->value.number) + ", " +
                        std::to_string(t.min) + ", " + std::to_string(t.max) + ", " + shortest(c_end) +
                        ", 0.002");
    }
    return lines;
}

std::vector<std::string> eval_lines(const Evaluation& eval) {
    return {"Eval: " + std::to_string(eval.psqt), "NNUE Eval: " + std::to_string(eval.network),
            "Normalised NNUE Eval: " + std::to_string(eval.network_normalised) + " cp"};
}

std::vector<std::string> board_lines(const Position& pos) {
    static constexpr std::string_view BORDER = " +---+---+---+---+---+---+---+---+";
    std::vector<std::string> lines{std::string(BORDER)};
    // Rank 8 comes first because text runs downwards, while the mailbox counts from a1 = 0 along
    // each rank: e4 is 8 * 3 + 4 = 28.
    for (int rank = 7; rank >= 0; --rank) {
        std::string row = " |";
        for (int file = 0; file < 8; ++file) {
            const Piece p = pos.mailbox[8 * rank + file];
            char c = ' ';
            if (!p.is_none()) {
                c = role_letter(p.kind());
                // Shifts the upper-case letter to its lower-case twin, so a black 'N' becomes 'n'.
                if (p.col() == Black) c = static_cast<char>(c - 'A' + 'a');
            }
            row.push_back(' ');
            row.push_back(c);
            row += " |";
        }
        lines.push_back(row + " " + std::to_string(rank + 1));
        lines.emplace_back(BORDER);
    }
    lines.emplace_back("   a   b   c   d   e   f   g   h");
    lines.emplace_back();
    lines.push_back("Fen: " + Fen::format(pos));
    // Sixteen digits and the terminator that snprintf adds. Unlike hex above, the key is padded
    // with zeros to its full width.
    char key[17];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(pos.hash));
    lines.push_back(std::string("Key: ") + key);
    std::string checkers = "Checkers:";
    // The loop empties its own copy of the set, lowest square first, and leaves the position
    // untouched.
    for (Bitboard b = pos.checkers[pos.side_to_move]; b;) {
        checkers.push_back(' ');
        checkers += square_name(pop_lsb(b));
    }
    lines.push_back(checkers);
    return lines;
}

// Both lines carry the same label, so only their order tells them apart: the recomputed key first,
// then the kept one. Equal numbers mean that the two agree.
std::vector<std::string> zobrist_lines(const HashKeys& keys) {
    return {"Zobrist hash: " + hex(keys.recomputed), "Zobrist hash: " + hex(keys.kept)};
}

}  // namespace tarvix
