// Start-up: fill the tables, declare the options, build the one search manager
// from the start position, then run the command line once or the command loop.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "chess/position/fen.h"
#include "engine/init.h"
#include "engine/search_manager.h"
#include "engine/uci.h"
#include "engine/utils.h"

using namespace tarvix;

int main(int argc, char** argv) {
    // A GUI that closes its end of the pipe must not kill the engine with a
    // signal; the failed write is noticed and the engine ends quietly.
    std::signal(SIGPIPE, SIG_IGN);

    init();

    UciOptionSet options = default_option_set();

    auto start = Fen::parse(START_FEN);
    if (!start.ok()) fatal("the start position does not parse");
    Uci uci = make_uci(std::move(options), SearchManager::new_from_position(std::move(start.value())));

    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto result = args.empty() ? run_loop(uci) : run_one_shot(uci, args);
    int status = 0;
    if (!result.ok()) {
        print_error(format_error_report(result.error()));
        status = 1;
    }
    // A search thread may still be running: end the process here, at once,
    // rather than tear down the statics it uses under it.
    std::_Exit(status);
}
