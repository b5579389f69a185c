// The root's moves ranked by the endgame tables, so that a search from a
// position the tables know keeps the result it has: it never plays a drawing
// move from a win or a losing one from a draw, and it converts its wins.
//
// A move is ranked by the distance the DTZ table gives the position it leads
// to, counted on the fifty-move count that position has: a win whose next
// capture or pawn move comes before the count reaches 100 is as good as any
// other such win (the search chooses among them, and finds the quicker
// mates) unless it goes back to a position of the game or the game has
// repeated one since its last zeroing move; past that the nearer zeroing
// ranks first, which forces progress once the count runs high or a
// position repeats. Draws rank alike; a loss ranks by how long it
// holds, a loss the rule saves (with Syzygy50MoveRule on) above the others.
// Where a DTZ table is missing the moves rank by their WDL results alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chess/move.h"
#include "chess/position.h"
#include "engine/tablebase/settings.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

struct RankedMove {
    Move move;
    // Higher is better; the search chooses among moves of equal rank.
    int rank = 0;
    // The result the move keeps for the side to move, the fifty-move rule
    // applied as the settings say (without it, no cursed win and no blessed
    // loss).
    TablebaseWdl result = TablebaseWdl::Draw;
    // That result as a score: a win in the tables' band, nearer the top the
    // sooner it zeroes, a cursed win 1, a draw 0, and their negations.
    int16_t score = 0;
};

class RootRanking {
public:
    // The legal moves of `pos` (those of `allowed`, when it is not empty)
    // ranked, best first, or nothing: no moves, castling rights, more pieces
    // than the tables or the probe limit, or a position a move leads to that
    // the tables do not know. `probes` counts the probes that answered.
    // The position is left as it was.
    static std::optional<RootRanking> rank(Position& pos, const Tablebases& tables,
                                           const TablebaseSettings& settings, std::span<const Move> allowed,
                                           uint64_t& probes);

    // Best first.
    const std::vector<RankedMove>& moves() const { return moves_; }
    // Whether the DTZ tables ranked the moves (else their WDL results did).
    bool by_distance() const { return by_distance_; }
    // The best moves of equal rank that are not in `excluded`: the moves of
    // the next line to search. Empty once every move is excluded.
    std::vector<Move> best_moves(std::span<const Move> excluded = {}) const;
    // Whether `m` keeps the result of the best move: it has the same result,
    // and, where that is a cursed win or a blessed loss, the same rank.
    bool keeps_result(Move m) const;
    // The moves that keep the best move's result, best first.
    std::vector<Move> result_keeping_moves() const;
    // The rank of `m`; below every rank for a move not ranked.
    int rank_of(Move m) const;
    // The score a line that starts with `first` shows: a mate the search
    // found (`searched`) as it is, otherwise the tables' result of `first`.
    int32_t shown_score(Move first, int32_t searched) const;

private:
    const RankedMove* find(Move m) const;
    bool keeps(const RankedMove& r) const;

    std::vector<RankedMove> moves_;
    bool by_distance_ = false;
};

}  // namespace tarvix
