// How a search uses the endgame tables: the Syzygy options' values, kept in
// the engine's state and read by the search and its root.
#pragma once

namespace tarvix {

struct TablebaseSettings {
    // The least remaining depth at which a node with as many pieces as the
    // probe limit is probed; nodes of fewer pieces are probed at any depth.
    int probe_depth = 1;
    // The most pieces, kings included, of a position probed; 0 probes none.
    int probe_limit = 7;
    // Whether a win that the fifty-move rule turns into a draw (a cursed win)
    // counts as a draw, and a loss it saves (a blessed loss) as one too.
    bool fifty_move_rule = true;
};

}  // namespace tarvix
