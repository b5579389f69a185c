// The text of every line the engine prints, built in one place: the
// handshake and the option listing, the search's "info" and "bestmove"
// lines, and the answers of the commands. The functions build the text
// only; output.h writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chess/error.h"
#include "chess/move.h"
#include "engine/engine.h"
#include "engine/options.h"
#include "engine/search/report.h"

namespace tarvix {

// "Tarvix " and the build's version (uci/version.h): "Tarvix 2.1-dev-1a2b3c4"
// from a git checkout, "Tarvix 2.1-dev" from an archive, "Tarvix 2.1" at a
// release's tag.
std::string engine_name();

// The answer to "uci": "id name …", "id author …", one "option name …" line
// per option, an empty line and "uciok".
std::vector<std::string> handshake_lines(const OptionSet& options);

// One "option name ..." line per option in the protocol's form, each ending
// in a line feed. Shows defaults, never current values.
std::string option_listing(const OptionSet& options);

// "info depth D seldepth S score cp C time T nodes N nps P hashfull H pv L":
// "score mate M" for a mate; "multipv K" before the score when several lines
// are searched; "lowerbound" or "upperbound" after it for a failed
// aspiration window, "wdl W D L" when asked for; no "seldepth" at depth 0
// and no "pv" without a line. C is the score normalised by the WDL model
// (normalised_score: 100 is a 50 % chance to win at the root's material);
// elapsed is the time since the worker started.
std::string info_line(const IterationReport& report);
// "info depth D currmove M currmovenumber N".
std::string current_move_line(int32_t depth, Move move, int number);

// "bestmove X", with " ponder Y" when there is a reply; "bestmove 0000"
// without a legal move.
std::string bestmove_line(Move best, Move ponder);

// "info string TEXT": a note a GUI shows to its user.
std::string info_string_line(std::string_view text);
// "Error: message: cause: cause…": an error's report on one line, as an
// "info string" carries it.
std::string error_line(const Error& e);

// "Nodes: N, Time: Ss Mms, Nodes/s: R.RRM" for perft and bench.
std::string speed_report_line(uint64_t nodes, uint64_t elapsed_ns);
// "N nodes R nps": the bench figures as whole numbers, for tools that read
// the total and the speed from the last line that has them.
std::string bench_total_line(uint64_t nodes, uint64_t elapsed_ns);
// "e2e4: 20" of a perft divide.
std::string perft_line(Move move, uint64_t nodes);

// "info string genfens FEN": one opening position of genfens.
std::string genfens_line(std::string_view fen);

// The tuning build's "spsa": one line per tunable of TUNABLES
// (search/params.h) in OpenBench's SPSA input format, "name, int, value,
// min, max, c_end, r_end", the value the one its option holds now (the
// default unless set). c_end, the final perturbation, is a twentieth of the
// range, at least the tunable's step, or at least 0.5 for a range under 20;
// r_end is 0.002, OpenBench's usual one. `options` must hold the tunables.
std::vector<std::string> spsa_lines(const OptionSet& options);

// "Eval: …" (the piece-square tables), "NNUE Eval: …" (the network, in the
// engine's units) and "Normalised NNUE Eval: … cp" (as "score cp" prints it)
// of the "eval" command.
std::vector<std::string> eval_lines(const Evaluation& eval);
// The two "Zobrist hash: …" lines of the "zobrist" command.
std::vector<std::string> zobrist_lines(const HashKeys& keys);
// The "d" command: the board as a diagram (white at the bottom, upper case,
// ranks and files named), then "Fen: …", "Key: …" (the hash key in 16
// upper-case hex digits) and "Checkers: …" (the squares of the pieces that
// give check, none when there are none).
std::vector<std::string> board_lines(const Position& pos);

}  // namespace tarvix
