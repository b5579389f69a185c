// Start-up: the program's arguments decide what it does: game analysis
// (analysis/analyse.h) for "analyse", a program of its own on the engine
// beside the protocol; otherwise the protocol's (uci/arguments.h): the
// command loop, one command line, or an answer of its own.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/analyse.h"
#include "uci/arguments.h"

int main(int argc, char** argv) {
    // A GUI that closes its end of the pipe must not kill the engine with a
    // signal; the failed write is noticed and the engine ends quietly.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = !args.empty() && args.front() == "analyse"
                           ? tarvix::run_analyse({args.begin() + 1, args.end()})
                           : tarvix::run_program(args);
    // The loop and the one-shot command have waited for their searches; end
    // here, at once, rather than tear down statics for nobody.
    std::_Exit(status);
}
