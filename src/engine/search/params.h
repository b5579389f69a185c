// The search's pruning and reduction margins and depths, its history weights,
// aspiration windows and time use in one table, so that a tuning run or a new
// heuristic changes one place. What the search's design fixes stays beside
// its code: the histories' bound (History::LIMIT), the two plies back that
// improving compares with, and the time budget's caps (time_manager.cpp). The
// bench total is measured with exactly these values: changing any of them
// changes the search, and the total with it.
//
// TUNABLES lists those a tuner may move, each with its bounds and step. A
// build with -DTARVIX_TUNE=ON makes SEARCH_PARAMS writable and declares one
// UCI option per entry (named as the field), so an SPSA run can set them by
// `setoption`; the default build keeps them constant and lists none.
#pragma once

#include <cstdint>

namespace tarvix {

struct SearchParams {
    // Draws by repetition: the earlier occurrences that make a position a
    // draw at PV nodes (a real threefold repetition) and at other nodes (the
    // first return, which the opponent could force again).
    int pv_repetitions = 2;
    int repetitions = 1;

    // Transposition table: no cut-off from an entry this close to the
    // fifty-move rule, whose draw the stored score may not have seen.
    int tt_cutoff_halfmove_limit = 80;

    // Internal iterative reduction: a node without a table move is searched
    // one ply shallower from this depth on.
    int32_t iir_depth = 6;

    // Null move pruning from this depth on, the reply searched
    // null_move_reduction + depth / null_move_divisor plies shallower, and
    // one ply more for every null_move_eval_divisor the evaluation stands
    // above beta (at most null_move_eval_max plies).
    int32_t null_move_depth = 3;
    int32_t null_move_divisor = 3;
    int32_t null_move_reduction = 4;
    int32_t null_move_eval_divisor = 220;
    int32_t null_move_eval_max = 3;

    // Reverse futility pruning up to this depth: the evaluation less this
    // margin per ply (one ply fewer when the position is improving) still at
    // or above beta ends the node, with a score halfway from the evaluation
    // to beta.
    int32_t rfp_depth = 8;
    int32_t rfp_margin = 110;

    // Late move pruning up to this depth: after (lmp_base + depth^2) / 2
    // quiet moves (twice that when improving) the rest are not searched.
    int32_t lmp_depth = 8;
    int32_t lmp_base = 3;

    // Futility pruning of quiet moves whose reduced depth is at most
    // futility_depth: the evaluation plus futility_base and futility_margin
    // per ply of that depth still at or below alpha.
    int32_t futility_depth = 8;
    int32_t futility_base = 60;
    int32_t futility_margin = 100;

    // History pruning of quiet moves whose reduced depth is at most
    // history_pruning_depth and whose history is below
    // -history_pruning_margin per ply of depth.
    int32_t history_pruning_depth = 3;
    int32_t history_pruning_margin = 3000;

    // SEE pruning: quiet moves whose reduced depth d is at most
    // see_quiet_depth and that lose more than see_quiet_margin * d^2 on their
    // square, captures up to see_capture_depth that lose more than
    // see_capture_margin per ply of depth.
    int32_t see_quiet_depth = 8;
    int32_t see_quiet_margin = 30;
    int32_t see_capture_depth = 8;
    int32_t see_capture_margin = 120;

    // Late move reductions from depth lmr_depth on, from the second move on
    // (the third at PV nodes): a base of lmr_base + ln(depth) * ln(move
    // number) / lmr_divisor plies for quiet moves, the lmr_capture_ ones for
    // captures; one ply less at PV nodes, for a move that gives check and for
    // every lmr_history_divisor of the move's history, one more at an
    // expected cut node, when not improving and after a capture table move.
    // After a reduced search that beats alpha, the full-depth one goes a ply
    // deeper when it beat the best score by lmr_deeper_margin, a ply
    // shallower when it did not beat it by lmr_shallower_margin.
    // (The four table constants in hundredths: 80 is 0.8.)
    int32_t lmr_base = 80;
    int32_t lmr_divisor = 220;
    int32_t lmr_capture_base = 20;
    int32_t lmr_capture_divisor = 330;
    int32_t lmr_depth = 2;
    int32_t lmr_history_divisor = 8192;
    int32_t lmr_deeper_margin = 60;
    int32_t lmr_shallower_margin = 10;

    // Histories: a cut-off gains min(history_bonus_scale * depth -
    // history_bonus_offset, history_bonus_max), and each move tried before it
    // loses as much.
    int32_t history_bonus_scale = 300;
    int32_t history_bonus_offset = 150;
    int32_t history_bonus_max = 2500;

    // Quiescence delta pruning: the stand-pat score plus the opponent's best
    // piece (plus delta_promotion with a pawn about to promote) and
    // delta_margin still below alpha ends the node. Captures must win at
    // least the distance to alpha less see_margin in the exchange.
    int32_t delta_promotion = 2412;
    int32_t delta_margin = 425;
    int32_t see_margin = 500;

    // Aspiration windows from this iteration on: the previous score
    // +-aspiration_window, widened by half at each failure; from
    // aspiration_full_width on, the full window.
    int32_t aspiration_depth = 7;
    int32_t aspiration_window = 50;
    int32_t aspiration_full_width = 1001;

    // Time use on a clock. The soft limit is time_base_permille per mille of
    // the clock plus time_increments increments (time_movestogo_percent per
    // cent of the clock and increments over the moves to go, when the
    // control names them); the hard limit time_hard_percent per cent of the
    // soft one, and never more than half the clock beyond the move overhead.
    // Between iterations the soft limit is scaled by the product of:
    // (time_node_base - 100 f) * time_node_scale / 10000, where f is the best
    // move's share of the nodes; (time_stability_base - time_stability_step *
    // iterations the best move has held) / 100, at least time_stability_min /
    // 100; and 1 + the score's drop since the last iteration *
    // time_score_scale / 100000, within time_score_min / 100 and
    // time_score_max / 100.
    int32_t time_base_permille = 25;
    int32_t time_increments = 45;
    int32_t time_movestogo_percent = 70;
    int32_t time_hard_percent = 400;
    int32_t time_node_base = 150;
    int32_t time_node_scale = 135;
    int32_t time_stability_base = 180;
    int32_t time_stability_step = 25;
    int32_t time_stability_min = 75;
    int32_t time_score_scale = 500;
    int32_t time_score_min = 85;
    int32_t time_score_max = 160;

    // The hard time limit is read every this many nodes.
    uint64_t clock_check_nodes = 2048;
};

#ifdef TARVIX_TUNE
inline SearchParams SEARCH_PARAMS{};
#else
inline constexpr SearchParams SEARCH_PARAMS{};
#endif

// A constant a tuner may move: its option name, where it lives, and the
// range and step of the moves.
struct Tunable {
    const char* name;
    int32_t SearchParams::*field;
    int32_t min;
    int32_t max;
    int32_t step;
};

inline constexpr Tunable TUNABLES[] = {
    {"iir_depth", &SearchParams::iir_depth, 3, 10, 1},
    {"null_move_depth", &SearchParams::null_move_depth, 2, 6, 1},
    {"null_move_divisor", &SearchParams::null_move_divisor, 2, 6, 1},
    {"null_move_reduction", &SearchParams::null_move_reduction, 2, 6, 1},
    {"null_move_eval_divisor", &SearchParams::null_move_eval_divisor, 100, 400, 20},
    {"null_move_eval_max", &SearchParams::null_move_eval_max, 1, 5, 1},
    {"rfp_depth", &SearchParams::rfp_depth, 4, 12, 1},
    {"rfp_margin", &SearchParams::rfp_margin, 50, 250, 10},
    {"lmp_depth", &SearchParams::lmp_depth, 4, 12, 1},
    {"lmp_base", &SearchParams::lmp_base, 1, 8, 1},
    {"futility_depth", &SearchParams::futility_depth, 4, 12, 1},
    {"futility_base", &SearchParams::futility_base, 0, 200, 10},
    {"futility_margin", &SearchParams::futility_margin, 40, 250, 10},
    {"history_pruning_depth", &SearchParams::history_pruning_depth, 1, 6, 1},
    {"history_pruning_margin", &SearchParams::history_pruning_margin, 500, 8000, 250},
    {"see_quiet_depth", &SearchParams::see_quiet_depth, 4, 12, 1},
    {"see_quiet_margin", &SearchParams::see_quiet_margin, 10, 100, 5},
    {"see_capture_depth", &SearchParams::see_capture_depth, 4, 12, 1},
    {"see_capture_margin", &SearchParams::see_capture_margin, 40, 300, 10},
    {"lmr_base", &SearchParams::lmr_base, 0, 200, 10},
    {"lmr_divisor", &SearchParams::lmr_divisor, 120, 400, 15},
    {"lmr_capture_base", &SearchParams::lmr_capture_base, -100, 150, 10},
    {"lmr_capture_divisor", &SearchParams::lmr_capture_divisor, 150, 600, 25},
    {"lmr_history_divisor", &SearchParams::lmr_history_divisor, 2048, 32768, 1024},
    {"lmr_deeper_margin", &SearchParams::lmr_deeper_margin, 10, 200, 10},
    {"lmr_shallower_margin", &SearchParams::lmr_shallower_margin, 0, 50, 4},
    {"history_bonus_scale", &SearchParams::history_bonus_scale, 100, 600, 25},
    {"history_bonus_offset", &SearchParams::history_bonus_offset, 0, 500, 25},
    {"history_bonus_max", &SearchParams::history_bonus_max, 1000, 4000, 150},
    {"delta_margin", &SearchParams::delta_margin, 100, 800, 25},
    {"see_margin", &SearchParams::see_margin, 100, 900, 25},
    {"aspiration_depth", &SearchParams::aspiration_depth, 3, 10, 1},
    {"aspiration_window", &SearchParams::aspiration_window, 10, 120, 5},
    {"time_base_permille", &SearchParams::time_base_permille, 15, 70, 3},
    {"time_increments", &SearchParams::time_increments, 10, 50, 2},
    {"time_movestogo_percent", &SearchParams::time_movestogo_percent, 40, 120, 5},
    {"time_hard_percent", &SearchParams::time_hard_percent, 200, 600, 25},
    {"time_node_base", &SearchParams::time_node_base, 110, 250, 10},
    {"time_node_scale", &SearchParams::time_node_scale, 60, 250, 10},
    {"time_stability_base", &SearchParams::time_stability_base, 100, 300, 10},
    {"time_stability_step", &SearchParams::time_stability_step, 0, 60, 5},
    {"time_stability_min", &SearchParams::time_stability_min, 40, 100, 5},
    {"time_score_scale", &SearchParams::time_score_scale, 0, 1500, 50},
    {"time_score_min", &SearchParams::time_score_min, 50, 100, 5},
    {"time_score_max", &SearchParams::time_score_max, 100, 250, 10},
};

}  // namespace tarvix
