// Fuzzes the PGN reader with arbitrary bytes. Every refused game has a
// message; every game it resolves can be written, and what is written reads
// back as the same game (the same main line, result and tags) and writes
// again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chess/pgn.h"
#include "engine/init.h"
#include "invariants.h"

using namespace tarvix;

namespace {

std::string main_line(const PgnGame& g) {
    std::string out;
    for (const PgnMove& m : g.main.moves) out += move_name(m.move) + " ";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool ready = (init(), true);
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    PgnFile file = read_pgn(text);
    for (const PgnGameError& e : file.errors)
        if (e.error.message.empty()) fuzz::fail("a refused game without a message");
    for (PgnGame& g : file.games) {
        if (auto r = resolve_moves(g); !r.ok()) {
            if (r.error().message.empty()) fuzz::fail("a game refused without a message");
            continue;
        }
        const std::string written = write_pgn(g);
        PgnFile again = read_pgn(written);
        if (!again.errors.empty() || again.games.size() != 1)
            fuzz::fail("a written game does not read back:\n" + written);
        PgnGame& back = again.games[0];
        if (auto r = resolve_moves(back); !r.ok()) fuzz::fail("a written game does not resolve:\n" + written);
        if (main_line(back) != main_line(g) || back.result != g.result)
            fuzz::fail("a written game reads back as another:\n" + written);
        for (const PgnTag& t : g.tags)
            if (back.tag(t.name) != g.tag(t.name)) fuzz::fail("tag " + t.name + " changed:\n" + written);
        if (write_pgn(back) != written) fuzz::fail("a game written twice differs:\n" + written);
    }
    return 0;
}
