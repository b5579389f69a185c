// How good a move was, in the measures players know from online analysis:
// the winning chance a score stands for (the engine's win/draw/loss model,
// a win plus half a draw), the chance a move gives away against the best
// move, its class by that loss, and the accuracy it earns.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvix {

// The side to move's winning chance, 0 to 1, at `score` (engine units, as
// the search gives it; mates and the tables' results are 1 or 0) with
// `material` on the board (counted as the WDL model counts it).
double winning_chance(int32_t score, int material);

enum class MoveClass : uint8_t { Good, Inaccuracy, Mistake, Blunder };

// The lowest loss of each class: the thresholds of online analysis.
constexpr double INACCURACY_LOSS = 0.05;
constexpr double MISTAKE_LOSS = 0.10;
constexpr double BLUNDER_LOSS = 0.15;

MoveClass classify(double loss);
// "Inaccuracy", "Mistake", "Blunder" ("" for a good move).
std::string_view class_name(MoveClass c);
// The NAG of the class: 6 (?!), 2 (?), 4 (??); 0 for a good move.
int class_nag(MoveClass c);

// A move's accuracy, 0 to 100, from its loss of winning chance:
// 103.1668 e^(-4.354 loss) - 3.1669, clamped; 100 for a move that loses
// nothing.
double move_accuracy(double loss);

// What one side did in a game.
struct SideSummary {
    int moves = 0;
    double accuracy_sum = 0;
    int inaccuracies = 0;
    int mistakes = 0;
    int blunders = 0;

    void add(double loss);
    // The mean of the moves' accuracies; 100 with no move.
    double accuracy() const { return moves == 0 ? 100.0 : accuracy_sum / moves; }
};

}  // namespace tarvix
