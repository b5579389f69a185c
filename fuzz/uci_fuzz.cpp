// Fuzzes the command layer with a session of input lines, taken the way the
// command loop takes them: UTF-8 check, tokenizer, handle_cmd, output captured.
// After every line the state's position must be consistent and its lock
// free; a command that failed, or one that only reads, must leave the
// position exactly as it was. Searches are skipped ("bench", "genfens", and
// "go" except "go perft" to depth 3), and the Hash option is capped so a
// session cannot ask for gigabytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "chess/text.h"
#include "engine/engine_state.h"
#include "engine/init.h"
#include "invariants.h"
#include "uci/output.h"
#include "uci/uci.h"

using namespace tarvix;

namespace {

std::unique_ptr<Uci> uci;
std::string out, err;

// The Hash option capped, so a session cannot ask for gigabytes.
OptionSet fuzz_option_set() {
    OptionSet set = default_option_set();
    set.restrict(OptionId::Hash, 1, 64);
    return set;
}

// Whether the line would run a search, or a perft deep enough to stall.
bool skipped(const Command& cmd) {
    if (*cmd.word == "bench" || *cmd.word == "genfens") return true;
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
    uci = std::make_unique<Uci>(fuzz_option_set());
    set_output_capture(&out, &err);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Every input starts a fresh session.
    // Every option back at its default, the table at its first size.
    for (const EngineOption& o : uci->engine.options().all()) {
        if (o.type == EngineOption::Type::Button) continue;  // an action, not a setting
        const std::string value = o.type == EngineOption::Type::String ? o.default_value.text
                                  : o.type == EngineOption::Type::Check
                                      ? (o.default_value.number ? "true" : "false")
                                      : std::to_string(o.default_value.number);
        if (!uci->engine.set_option(o.name, value).ok()) fuzz::fail("an option refuses its default");
    }
    if (!uci->engine.new_game().ok()) fuzz::fail("state locked between inputs");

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
            auto state = uci->engine.try_state();
            if (!state) fuzz::fail("state locked before a command");
            before = (*state)->position;
        }
        const CommandResult result = handle_cmd(*uci, cmd.word, cmd.args);
        if (!result.ok() && result.error().message.empty()) fuzz::fail("an error without a message");

        auto state = uci->engine.try_state();
        if (!state) fuzz::fail("state left locked or poisoned after: " + std::string(line));
        const Position& now = (*state)->position;
        fuzz::check(now, "after " + std::string(line));
        if ((!result.ok() || !sets_position(*cmd.word)) && !fuzz::same_position(now, before))
            fuzz::fail("position changed by: " + std::string(line));
        if ((*state)->thread_count < 1 || (*state)->thread_count > 128)
            fuzz::fail("thread count out of range after: " + std::string(line));
        if (!(*state)->table) fuzz::fail("no table after: " + std::string(line));
        if (result.ok() && result.value() == Flow::Quit) break;  // quit
    }
    return 0;
}
