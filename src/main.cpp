// Start-up: the program's arguments decide what it does (uci/arguments.h):
// the command loop, one command line, or an answer of its own.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "uci/arguments.h"

int main(int argc, char** argv) {
    // A GUI that closes its end of the pipe must not kill the engine with a
    // signal; the failed write is noticed and the engine ends quietly.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = tarvix::run_program(args);
    // The loop and the one-shot command have waited for their searches; end
    // here, at once, rather than tear down statics for nobody.
    std::_Exit(status);
}
