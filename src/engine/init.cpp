/*
 * Runs the three start-up table fillers one after another, attack tables first.
 */
#include "engine/init.h"

#include "chess/attacks/tables.h"
#include "chess/position/zobrist.h"
#include "engine/search/search.h"

namespace tarvix {

void init() {
    init_tables();
    init_zobrist();
    init_reductions();
}

}  // namespace tarvix
