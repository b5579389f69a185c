// Random openings, as genfens and the data generator draw them.
#include "engine/random_opening.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chess/movegen.h"
#include "chess/position/fen.h"

namespace tarvix {
namespace {

// Every opening lies `plies` to `plies + extra` moves from one of the
// starts, with no history of the walk; the counts and the starts all come
// up; the same seed draws the same openings.
TEST(RandomOpening, WalksTheAskedPliesFromTheStartsWithoutHistory) {
    const std::string starts[] = {START_FEN, "4k3/8/8/8/8/8/4P3/4K3 b - - 0 30"};
    std::mt19937_64 rng(11), again(11);
    std::set<int> counts;
    std::set<int> from;
    for (int i = 0; i < 200; ++i) {
        const auto pos = random_opening(starts, 3, 2, rng);
        ASSERT_TRUE(pos);
        EXPECT_TRUE(pos->past_states.empty());
        // Fullmove numbers tell the walk's length from either start.
        const bool from_start = pos->fullmove < 30;
        const int plies = from_start ? 2 * (pos->fullmove - 1) + pos->side_to_move
                                     : 2 * (pos->fullmove - 30) + pos->side_to_move - 1;
        counts.insert(plies);
        from.insert(from_start);
        EXPECT_EQ(Fen::format(*pos), Fen::format(*random_opening(starts, 3, 2, again)));
    }
    EXPECT_EQ(counts, (std::set<int>{3, 4, 5}));
    EXPECT_EQ(from.size(), 2u);

    // A walk into a position without moves, or from a text that is no FEN,
    // gives nothing.
    const std::string stalemate[] = {"k7/8/1Q6/8/8/8/8/7K b - - 0 1"};
    EXPECT_FALSE(random_opening(stalemate, 1, 0, rng));
    const std::string broken[] = {"not a fen"};
    EXPECT_FALSE(random_opening(broken, 0, 0, rng));
    EXPECT_TRUE(random_legal_move(Fen::parse(stalemate[0]).value(), rng).is_none());
}

}  // namespace
}  // namespace tarvix
