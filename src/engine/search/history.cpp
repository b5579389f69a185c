#include "engine/search/history.h"

#include <cstring>

namespace tarvix {

void History::clear() {
    std::memset(butterfly, 0, sizeof(butterfly));
    std::memset(continuation, 0, sizeof(continuation));
    std::memset(capture, 0, sizeof(capture));
    std::memset(pawn_correction, 0, sizeof(pawn_correction));
    std::memset(non_pawn_correction, 0, sizeof(non_pawn_correction));
    for (auto& row : counter)
        for (Move& m : row) m = NO_MOVE;
}

}  // namespace tarvix
