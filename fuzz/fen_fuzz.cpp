// Fuzzes the FEN reader with arbitrary bytes. Whatever it accepts must be a
// position the rest of the engine can play: perft to depth 2 and a random walk
// of make/unmake (and null moves) keep every invariant, every generated move
// is legal, the generator's count equals the moves it hands out, and each
// unmake restores the position exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chess/movegen.h"
#include "chess/perft.h"
#include "chess/position/fen.h"
#include "engine/init.h"
#include "invariants.h"

using namespace tarvix;

namespace {

// The moves of a position, checking the generator's own count against them.
std::vector<Move> legal_moves(const Position& pos, const std::string& where) {
    MoveGen gen(pos);
    const uint64_t expected = gen.count();
    std::vector<Move> moves;
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) {
        for (Move seen : moves)
            if (seen == m) fuzz::fail(where + ": move " + move_name(m) + " generated twice");
        moves.push_back(m);
    }
    if (moves.size() != expected)
        fuzz::fail(where + ": count() says " + std::to_string(expected) + ", iterated " +
                   std::to_string(moves.size()));
    return moves;
}

// Makes m on pos, checks the child, and returns its number of moves; pos is
// restored and compared with its copy.
std::size_t probe_move(Position& pos, Move m, const std::string& where) {
    const Position before = pos;
    NoAccumulator acc;
    pos.make_move_with(m, acc);
    const std::string here = where + " " + move_name(m);
    fuzz::check(pos, here);
    const std::size_t replies = legal_moves(pos, here).size();
    pos.unmake_move_with(m, acc);
    if (!fuzz::same_position(pos, before)) fuzz::fail(here + ": unmake does not restore the position");
    return replies;
}

uint64_t next_random(uint64_t& state) {
    // splitmix64: a fixed sequence per input, so every crash replays.
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = Fen::parse(text);
    if (!parsed.ok()) {
        if (parsed.error().message().empty()) fuzz::fail("an error without a message");
        return 0;
    }
    Position pos = std::move(parsed.value());
    fuzz::check(pos, "parsed");
    const Position root = pos;

    // Perft to depth 2, each child checked on the way.
    const std::vector<Move> moves = legal_moves(pos, "root");
    uint64_t leaves = 0;
    for (Move m : moves) leaves += probe_move(pos, m, "root");
    const uint64_t counted = perft(pos, 2);
    if (counted != leaves)
        fuzz::fail("perft 2 gives " + std::to_string(counted) + ", the walk " + std::to_string(leaves));
    if (!fuzz::same_position(pos, root)) fuzz::fail("perft changed the position");

    // A random line, unwound at the end.
    uint64_t seed = 1469598103934665603ULL;
    for (const uint8_t b : text) seed = (seed ^ b) * 1099511628211ULL;
    std::vector<Position> path;
    std::vector<Move> line;
    NoAccumulator acc;
    for (int ply = 0; ply < 24; ++ply) {
        const std::string where = "ply " + std::to_string(ply);
        if (!pos.in_check() && next_random(seed) % 8 == 0) {
            const Position before = pos;
            pos.make_null_move_with(acc);
            fuzz::check(pos, where + " null move");
            pos.unmake_null_move_with(acc);
            if (!fuzz::same_position(pos, before)) fuzz::fail(where + ": null move not undone");
        }
        const std::vector<Move> here = legal_moves(pos, where);
        if (here.empty()) break;
        const Move m = here[next_random(seed) % here.size()];
        probe_move(pos, m, where);
        path.push_back(pos);
        line.push_back(m);
        pos.make_move_with(m, acc);
        fuzz::check(pos, where + " after " + move_name(m));
        if (!is_legal_move(path.back(), m)) fuzz::fail(where + ": generated move not legal");
    }
    while (!line.empty()) {
        pos.unmake_move_with(line.back(), acc);
        if (!fuzz::same_position(pos, path.back()))
            fuzz::fail("unwinding " + move_name(line.back()) + " does not restore the position");
        line.pop_back();
        path.pop_back();
    }
    if (!fuzz::same_position(pos, root)) fuzz::fail("the walk did not return to the root");
    return 0;
}
