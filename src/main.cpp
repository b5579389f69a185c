// Start-up: fill the tables, build the engine on the start position with the
// options at their defaults, then run the command line once or the command
// loop.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/analyse.h"
#include "engine/init.h"
#include "uci/output.h"
#include "uci/uci.h"

using namespace tarvix;

int main(int argc, char** argv) {
    // A GUI that closes its end of the pipe must not kill the engine with a
    // signal; the failed write is noticed and the engine ends quietly.
    std::signal(SIGPIPE, SIG_IGN);

    init();

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Game analysis is a program of its own on the engine, not a UCI command.
    if (!args.empty() && args[0] == "analyse") std::_Exit(run_analyse({args.begin() + 1, args.end()}));

    Uci uci;

    int status = 0;
    if (!args.empty()) {
        status = run_one_shot(uci, args);
    } else if (auto result = run_loop(uci); !result.ok()) {
        print_error(format_error_report(result.error()));
        status = 1;
    }
    // The loop and the one-shot command have waited for their searches; end
    // here, at once, rather than tear down statics for nobody.
    std::_Exit(status);
}
