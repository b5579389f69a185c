// Start-up: the tables that moves, hash keys and the search read, filled
// once before anything else runs.
#pragma once

namespace tarvix {

// Fills the step and slider attack tables, the Zobrist keys and the search's
// late-move reductions. Every program calls it first, the tests from one
// GoogleTest environment; a second call changes nothing.
void init();

}  // namespace tarvix
