// The engine's exact answer to "uci" with the options at their defaults: what
// a GUI reads to learn the engine's name and settings. The in-process and the
// child-process tests compare against this one text.
#pragma once

namespace tarvix::test {

inline constexpr const char* UCI_ANSWER =
    "id name Tarvix release-20250819-v2.0.1\n"
    "id author Quen Mardle\n"
    "option name Threads type spin default 1 min 1 max 128\n"
    "option name Hash type spin default 16 min 1 max 16384\n"
    "option name Clear Hash type button\n"
    "option name MultiPV type spin default 1 min 1 max 256\n"
    "option name Move Overhead type spin default 30 min 0 max 5000\n"
    "option name Ponder type check default false\n"
    "option name UCI_ShowWDL type check default false\n"
    "option name UCI_LimitStrength type check default false\n"
    "option name UCI_Elo type spin default 1500 min 1350 max 2000\n"
    "option name UCI_Chess960 type check default false\n"
    "\n"
    "uciok\n";

}  // namespace tarvix::test
