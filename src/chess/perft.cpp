#include "chess/perft.h"

#include "chess/movegen.h"

namespace tarvix {

uint64_t perft(Position& pos, uint8_t depth) {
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

}  // namespace tarvix
