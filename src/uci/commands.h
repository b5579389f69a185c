// The protocol's commands, one function each: the handshake, the options,
// the position, the search and its control, and the commands for testers
// and developers (perft, bench, genfens, eval, zobrist). Each takes the
// words after its command word, calls the engine and prints the answer; an
// error comes back to the command loop, which reports it. uci.cpp's table
// names the word of each.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "uci/uci.h"

namespace tarvix {

using Args = std::span<const std::string_view>;

// A refused command's report: on standard error, and (most GUIs show no
// standard error) as "info string Error: …" on one line, except for a
// one-shot command, which has no GUI to tell.
void report_refusal(const Uci& uci, const Error& e);
// The same for a word no command or option has: "Unknown command: …" and
// "No such option: …" are told on standard error without "Error: ".
void report_unknown(const Uci& uci, const std::string& message);

// "uci": the identification and the options with their defaults.
CommandResult cmd_uci(Uci& uci, Args args);
CommandResult cmd_isready(Uci& uci, Args args);
// "debug on" or "debug off": with it on, each search adds "info string"
// notes on its budget and its end.
CommandResult cmd_debug(Uci& uci, Args args);
CommandResult cmd_setoption(Uci& uci, Args args);
CommandResult cmd_position(Uci& uci, Args args);
CommandResult cmd_ucinewgame(Uci& uci, Args args);
// "go …" searches; "go perft N" counts.
CommandResult cmd_go(Uci& uci, Args args);
// Returns once the search has written its move, so the next line (a
// "position" and "go" sent at once) finds the engine free.
CommandResult cmd_stop(Uci& uci, Args args);
CommandResult cmd_ponderhit(Uci& uci, Args args);
CommandResult cmd_quit(Uci& uci, Args args);
CommandResult cmd_bench(Uci& uci, Args args);
CommandResult cmd_genfens(Uci& uci, Args args);
CommandResult cmd_eval(Uci& uci, Args args);
CommandResult cmd_zobrist(Uci& uci, Args args);
// "d": the position as a diagram, its FEN, its hash key and its checkers.
CommandResult cmd_d(Uci& uci, Args args);
#ifdef TARVIX_TUNE
// "spsa", in the tuning build only: the tunables in OpenBench's SPSA input
// format, which scripts/spsa.py reads too.
CommandResult cmd_spsa(Uci& uci, Args args);
#endif

}  // namespace tarvix
