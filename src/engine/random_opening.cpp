/*
 * Draws the start, the length and then each move from the one generator, so the order of the draws
 * is part of what makes an opening repeatable.
 */
#include "engine/random_opening.h"

#include "chess/movegen.h"
#include "chess/position/fen.h"

namespace tarvix {

Move random_legal_move(const Position& pos, std::mt19937_64& rng) {
    const MoveList moves(pos);
    if (moves.empty()) return NO_MOVE;
    return moves[rng() % moves.size()];
}

std::optional<Position> random_opening(std::span<const std::string> starts, int plies, int extra_plies,
                                       std::mt19937_64& rng) {
    if (starts.empty()) return std::nullopt;
    // A lone start takes no number from the generator.
    auto parsed = Fen::parse(starts[starts.size() == 1 ? 0 : rng() % starts.size()]);
    if (!parsed.ok()) return std::nullopt;
    Position pos = std::move(parsed.value());
    // With plies 8 and extra_plies 2 the count is 8, 9 or 10; extra_plies must not be -1, which
    // would divide by zero.
    const int count = plies + static_cast<int>(rng() % static_cast<uint64_t>(extra_plies + 1));
    NoAccumulator none;
    for (int i = 0; i < count; ++i) {
        const Move m = random_legal_move(pos, rng);
        if (m.is_none()) return std::nullopt;
        pos.make_move_with(m, none);
    }
    pos.past_states.clear();
    return pos;
}

}  // namespace tarvix
