// The engine's exact answer to "uci" with the options at their defaults: what
// a GUI reads to learn the engine's name and settings. The in-process and the
// child-process tests compare against this one text; the name is the build's
// own (tests/uci/uci_test.cpp checks its form).
#pragma once

#include <string>

#include "engine/search/params.h"
#include "uci/lines.h"

namespace tarvix::test {

inline const std::string UCI_ANSWER = [] {
    std::string answer = "id name " + engine_name() + "\n";
    answer +=
        "id author Quen Mardle\n"
        "option name Threads type spin default 1 min 1 max 128\n"
        "option name Hash type spin default 16 min 1 max 16384\n"
        "option name Clear Hash type button\n"
        "option name MultiPV type spin default 1 min 1 max 256\n"
        "option name Move Overhead type spin default 30 min 0 max 5000\n"
        "option name Ponder type check default false\n"
        "option name UCI_ShowWDL type check default false\n"
        "option name UCI_LimitStrength type check default false\n"
        "option name UCI_Elo type spin default 1500 min 1350 max 2600\n"
        "option name UCI_Chess960 type check default false\n"
        "option name EvalFile type string default <built-in>\n"
        "option name SyzygyPath type string default <empty>\n"
        "option name SyzygyProbeDepth type spin default 1 min 1 max 100\n"
        "option name Syzygy50MoveRule type check default true\n"
        "option name SyzygyProbeLimit type spin default 7 min 0 max 7\n";
#ifdef TARVIX_TUNE
    // The tuning build lists the tunable search parameters after them.
    for (const Tunable& t : TUNABLES)
        answer += std::string("option name ") + t.name + " type spin default " +
                  std::to_string(SearchParams{}.*t.field) + " min " + std::to_string(t.min) + " max " +
                  std::to_string(t.max) + "\n";
#endif
    return answer + "\nuciok\n";
}();

}  // namespace tarvix::test
