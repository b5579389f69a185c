// Fuzzes the command layer with a session of input lines, taken the way the
// command loop takes them: UTF-8 check, tokenizer, handle_cmd, output captured.
// After every line the manager's position must be consistent and its lock
// free; a command that failed, or one that only reads, must leave the
// position exactly as it was. Searches are skipped ("bench", and "go" except
// "go perft" to depth 3), and the Hash option is capped so a session cannot
// ask for gigabytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chess/position/fen.h"
#include "engine/init.h"
#include "engine/search_manager.h"
#include "engine/uci.h"
#include "engine/utils.h"
#include "invariants.h"

using namespace tarvix;

namespace {

std::unique_ptr<Uci> uci;
std::string out, err;

UciOptionSet fuzz_option_set() {
    UciOptionSet set = default_option_set();
    for (UciOption& o : set.option_list)
        if (o.name == "Hash") o.max = 64;
    return set;
}

Position start_position() {
    auto start = Fen::parse(START_FEN);
    if (!start.ok()) fuzz::fail("the start position does not parse");
    return std::move(start.value());
}

// Whether the line would run a search, or a perft deep enough to stall.
bool skipped(const Command& cmd) {
    if (*cmd.word == "bench") return true;
    if (*cmd.word != "go") return false;
    if (cmd.args.empty() || cmd.args[0] != "perft") return true;
    if (cmd.args.size() < 2) return false;
    const auto depth = parse_int<uint8_t>(cmd.args[1]);
    return depth.ok() && depth.value() > 3;
}

// Commands that may change the position when they succeed.
bool sets_position(const std::string& word) { return word == "position" || word == "ucinewgame"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init();
    uci = std::make_unique<Uci>(make_uci(fuzz_option_set(), SearchManager::new_from_position(start_position())));
    set_output_capture(&out, &err);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Every input starts a fresh session.
    uci->option_set = fuzz_option_set();
    uci->control->arm();
    {
        auto manager = uci->search_manager->try_lock();
        if (!manager) fuzz::fail("manager locked between inputs");
        (*manager)->position = start_position();
        (*manager)->thread_count = 1;
        (*manager)->move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;
        // The option starts again at its default: so does the table.
        if ((*manager)->table->size() != 16 * 65536 && !(*manager)->set_tt_size_mb(16))
            fuzz::fail("no 16 MiB table");
    }

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < input.size()) {
        const std::size_t nl = input.find('\n', start);
        const std::size_t end = nl == std::string_view::npos ? input.size() : nl + 1;
        const std::string_view line = input.substr(start, end - start);
        start = end;
        out.clear();
        err.clear();

        if (!is_valid_utf8(line)) continue;
        const Command cmd = tokenize(line);
        if (!cmd.word || skipped(cmd)) continue;

        Position before;
        {
            auto manager = uci->search_manager->try_lock();
            if (!manager) fuzz::fail("manager locked before a command");
            before = (*manager)->position;
        }
        const CommandResult result = handle_cmd(*uci, cmd.word, cmd.args);
        if (!result.ok() && result.error().message.empty()) fuzz::fail("an error without a message");

        auto manager = uci->search_manager->try_lock();
        if (!manager) fuzz::fail("manager left locked or poisoned after: " + std::string(line));
        const Position& now = (*manager)->position;
        fuzz::check(now, "after " + std::string(line));
        if ((!result.ok() || !sets_position(*cmd.word)) && !fuzz::same_position(now, before))
            fuzz::fail("position changed by: " + std::string(line));
        if ((*manager)->thread_count < 1 || (*manager)->thread_count > 128)
            fuzz::fail("thread count out of range after: " + std::string(line));
        if (!(*manager)->table) fuzz::fail("no table after: " + std::string(line));
        if (result.ok() && result.value()) break;  // quit
    }
    return 0;
}
