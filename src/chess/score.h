// The scale of scores, shared by the search, the evaluations, the exchange
// test and the data generator: what a mate scores and what the pieces are
// worth. Scores are from the side to move's point of view; the search
// computes them in 32 bits, and every one fits the 16 bits a table entry
// keeps.
//
// These are knowledge of the game rather than of one searcher, and every
// layer above src/chess reads them, so they live here, below all of them.
#pragma once

#include <cstdint>
#include <optional>

namespace tarvix {

// A side mated at ply p scores -MATE + p; anything beyond +-MATE_BOUND is a
// mate score. No score reaches SCORE_INFINITE, the bound of a full window.
constexpr int16_t MATE = 32000;
constexpr int16_t SCORE_INFINITE = 32001;
constexpr int16_t MATE_BOUND = 31872;
// An endgame table's win found at ply p scores TB_WIN - p, its loss
// -TB_WIN + p: below every mate and above every evaluation, so that the
// search prefers a mate to a table's win and a table's win to any
// evaluation. Tables are probed below ply 128 only: anything beyond
// +-TB_WIN_BOUND is a table's result or a mate.
constexpr int16_t TB_WIN = MATE_BOUND - 1;
constexpr int16_t TB_WIN_BOUND = TB_WIN - 128;
// The static evaluation is kept strictly inside the tables' range, so that
// no position's score reads as a table's result or a mate and its negation
// never overflows.
constexpr int16_t EVAL_LIMIT = TB_WIN_BOUND - 1;
// No score at all: the static evaluation of a node in check, which is never
// computed. Below every real score and every window bound.
constexpr int16_t SCORE_NONE = -32002;

// What a score found by a search says of the true one: nothing (an empty
// table entry), at most it (the node failed low), at least it (it failed
// high), or exactly it. The flags combine: Exact is both.
enum class Bound : uint8_t { None = 0, Upper = 1, Lower = 2, Exact = 3 };
// The true score is at least the stored one.
constexpr bool bounds_below(Bound b) { return (static_cast<uint8_t>(b) & 2) != 0; }
// The true score is at most the stored one.
constexpr bool bounds_above(Bound b) { return (static_cast<uint8_t>(b) & 1) != 0; }

// Whether a score is a mate or an endgame table's result rather than an
// evaluation: a known result, which margins and bounds must leave alone.
constexpr bool is_decisive(int32_t score) { return score > TB_WIN_BOUND || score < -TB_WIN_BOUND; }

// The moves in which a score mates (positive) or is mated (negative); none
// for an ordinary score. A mate at ply p is (p + 1) / 2 moves away.
constexpr std::optional<int> mate_in_moves(int32_t score) {
    const int abs_score = score < 0 ? -int{score} : int{score};
    if (abs_score <= MATE_BOUND) return std::nullopt;
    const int moves = (SCORE_INFINITE - abs_score) / 2;
    return score < 0 ? -moves : moves;
}

// The material of each role, pawn .. king, in the middle game and in the end
// game; the hand-made evaluation blends the two by the game phase. The
// exchange test and the quiescence search's delta pruning count captures in
// the middle-game values. The king is never traded: it counts nothing.
constexpr int32_t MATERIAL_MG[6] = {126, 781, 825, 1276, 2538, 0};
constexpr int32_t MATERIAL_EG[6] = {208, 854, 915, 1380, 2682, 0};

}  // namespace tarvix
