// A game's analysis written into the game: each move's score as the
// "[%eval]" command GUIs and sites read, the inaccuracies, mistakes and
// blunders by the winning chance they lose, with their NAG, a short comment
// and the better line as a variation, the positions the endgame tables
// decide, and each side's accuracy and counts in tags and a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/game_analysis.h"
#include "analysis/judgement.h"
#include "chess/pgn.h"

namespace tarvix {

// The verdict on each move of a game and its sides.
struct GameReview {
    // White's winning chance in each position, before the first move to
    // after the last.
    std::vector<double> white_chance;
    std::vector<double> losses;  // of each move, from its mover's chance
    std::vector<MoveClass> classes;
    SideSummary white;
    SideSummary black;
};

// The review of a resolved game from the evaluations of its positions
// (GameAnalyser::analyse). A move's loss is the mover's winning chance
// after the best move less that after the move played: the score of the
// position before it against that of the position after it, each searched
// on the same budget; the best move itself loses nothing.
GameReview review_game(const PgnGame& game, const std::vector<PositionEval>& evals);

// The score of a position from White's side as "[%eval]" writes it: pawns
// with two decimals ("0.17", "-1.20") or the moves to a mate ("#3", "#-2");
// "" where the side to move is mated.
std::string eval_text(const PositionEval& e);

// Writes the review into the game, keeping what it had: its comments
// (less any "[%eval]" of another analysis), NAGs and variations. `budget`
// names what each position was searched with ("4000000 nodes").
void annotate_game(PgnGame& game, const std::vector<PositionEval>& evals, const GameReview& review,
                   std::string_view budget);

// "White 92.4 (1 inaccuracy, 0 mistakes, 0 blunders)"-style summary of a side.
std::string side_summary_text(std::string_view side, const SideSummary& s);

}  // namespace tarvix
