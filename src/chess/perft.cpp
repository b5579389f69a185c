#include "chess/perft.h"

#include "chess/movegen.h"

namespace tarvix {

// Flattened: make and unmake stay inline in the inner loop, although the
// divide below calls them too.
[[gnu::flatten]] uint64_t perft(Position& pos, uint8_t depth) {
    if (depth == 0) return 1;
    MoveGen gen(pos);
    if (depth == 1) return gen.count();
    NoAccumulator acc;
    uint64_t nodes = 0;
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) {
        pos.make_move_with(m, acc);
        nodes += perft(pos, depth - 1);
        pos.unmake_move_with(m, acc);
    }
    return nodes;
}

std::vector<PerftDivide> perft_divide(const Position& pos, uint8_t depth) {
    std::vector<PerftDivide> divide;
    if (depth == 0) return divide;
    Position child = pos;
    NoAccumulator acc;
    for (const Move m : MoveList(pos)) {
        child.make_move_with(m, acc);
        divide.push_back(PerftDivide{m, perft(child, static_cast<uint8_t>(depth - 1))});
        child.unmake_move_with(m, acc);
    }
    return divide;
}

}  // namespace tarvix
