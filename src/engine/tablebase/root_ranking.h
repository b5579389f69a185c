// The root's moves ranked by the endgame tables, so that a search from a
// position the tables know keeps the result it has: it never plays a drawing
// move from a win or a losing one from a draw, and it converts its wins.
//
// A move is ranked by the distance the DTZ table gives the position it leads
// to. A win ranks the higher the sooner its next capture, pawn move or mate
// comes (a move that is one of them first, among those the one whose own
// next zeroing comes soonest), and only the best-ranked wins are searched
// and played: the winner takes the shortest way to each zeroing move, so
// the distance to the next one shrinks every move, no position comes back,
// and the count at each zeroing is the least the tables allow, which keeps
// a win of the root inside the fifty-move rule with all the margin there
// is, whatever the evaluation makes of the positions on the way. (Ranking
// every win below the limit alike, for the search to choose among, let an
// evaluation that saw no way forward drift to the limit's last ply.) Where
// the zeroing is the mate, as in every ending of pieces against a bare
// king, the shortest way is the quickest mate; among moves of equal rank
// the search finds the quicker mates. A win the count spoils (a cursed win)
// ranks by the count at its zeroing, the nearer the limit the better. Draws
// rank alike; a loss ranks by how long it holds, a loss the rule saves
// (with Syzygy50MoveRule on) above the others. Where a DTZ table is missing
// the moves rank by their WDL results alone.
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
    // and, where that is a win, a cursed win or a blessed loss, the same
    // rank.
    bool keeps_result(Move m) const;
    // The moves that keep the best move's result, best first: the moves that
    // may be played.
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
