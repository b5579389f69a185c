#include "engine/tablebase/root_ranking.h"

#include <algorithm>
#include <climits>

#include "chess/bitboard.h"
#include "chess/movegen.h"
#include "chess/rules.h"
#include "chess/score.h"

namespace tarvix {

namespace {

// Ranks of wins lie near WIN_RANK, of losses near -WIN_RANK, draws at 0:
// the distances (a few thousand plies at most) never carry one across.
constexpr int WIN_RANK = 1 << 20;
// The fifty-move rule's limit on the count, in plies.
constexpr int RULE_PLIES = 100;

// A win's or a loss's score, `plies` from the root to its zeroing move:
// the sooner, the nearer the top of the band.
int16_t band_score(int plies, bool win) {
    const auto s = static_cast<int16_t>(TB_WIN - std::clamp(plies, 1, 127));
    return win ? s : static_cast<int16_t>(-s);
}

// Whether a position has stood on the board twice since the last capture or
// pawn move, the current one included.
bool game_has_repeated(const Position& pos) {
    const auto& past = pos.past_states;
    const std::size_t reach = std::min<std::size_t>(std::size_t{pos.halfmove_clock}, past.size());
    std::vector<uint64_t> seen{pos.hash};
    for (std::size_t back = 1; back <= reach; ++back) seen.push_back(past[past.size() - back].hash);
    std::sort(seen.begin(), seen.end());
    return std::adjacent_find(seen.begin(), seen.end()) != seen.end();
}

// The root move's result and rank from the position it leads to (the other
// side to move), with that position's own fifty-move count, by its DTZ.
// `free_choice`: wins may rank alike.
std::optional<RankedMove> by_dtz(Position& child, const Tablebases& tables, bool rule, bool free_choice,
                                 uint64_t& probes) {
    const std::optional<Dtz> dtz = tables.probe_dtz(child);
    if (!dtz) return std::nullopt;
    ++probes;
    const int clock = child.halfmove_clock;
    RankedMove r;
    if (dtz->plies < 0) {
        // The other side loses: our win, zeroing `distance` plies after the
        // move, on a count that is at `clock` after it. A rounded distance
        // may be a ply longer: the win is judged on the longer one.
        const int distance = -dtz->plies;
        const int count = distance + (dtz->rounded ? 1 : 0) + clock;
        r.result = rule && count > RULE_PLIES ? TablebaseWdl::CursedWin : TablebaseWdl::Win;
        r.rank = count < RULE_PLIES && free_choice && !repeated(child, 1) ? WIN_RANK : WIN_RANK - count;
        r.score = r.result == TablebaseWdl::Win ? band_score(distance + 1, true) : int16_t{1};
    } else if (dtz->plies > 0) {
        // The other side wins: a loss, saved by the rule only when even its
        // shorter reading of the distance runs past the limit.
        const int distance = dtz->plies;
        const int count = distance + clock;
        r.result = rule && count > RULE_PLIES ? TablebaseWdl::BlessedLoss : TablebaseWdl::Loss;
        r.rank = -WIN_RANK + std::min(count, WIN_RANK / 2);
        r.score = r.result == TablebaseWdl::Loss ? band_score(distance + 1, false) : int16_t{-1};
    }
    return r;
}

// The same by the WDL result alone, which holds for a count at zero: exact
// after a capture or a pawn move, near the limit a guess for other moves.
std::optional<RankedMove> by_wdl(Position& child, const Tablebases& tables, bool rule, uint64_t& probes) {
    const std::optional<TablebaseWdl> wdl = tables.probe_wdl(child);
    if (!wdl) return std::nullopt;
    ++probes;
    auto ours = static_cast<TablebaseWdl>(-static_cast<int>(*wdl));
    if (!rule && ours == TablebaseWdl::CursedWin) ours = TablebaseWdl::Win;
    if (!rule && ours == TablebaseWdl::BlessedLoss) ours = TablebaseWdl::Loss;
    RankedMove r;
    r.result = ours;
    r.rank = static_cast<int>(ours) * WIN_RANK / 2;
    switch (ours) {
        case TablebaseWdl::Win:
            r.score = band_score(1, true);
            break;
        case TablebaseWdl::CursedWin:
            r.score = 1;
            break;
        case TablebaseWdl::Draw:
            break;
        case TablebaseWdl::BlessedLoss:
            r.score = -1;
            break;
        case TablebaseWdl::Loss:
            r.score = band_score(1, false);
            break;
    }
    return r;
}

}  // namespace

std::optional<RootRanking> RootRanking::rank(Position& pos, const Tablebases& tables,
                                             const TablebaseSettings& settings, std::span<const Move> allowed,
                                             uint64_t& probes) {
    const int pieces = popcount(pos.occupied);
    if (pos.castling != 0 || pieces > std::min(settings.probe_limit, tables.max_pieces()))
        return std::nullopt;
    const MoveList legal(pos);
    std::vector<Move> moves;
    for (const Move m : legal)
        if (allowed.empty() || std::find(allowed.begin(), allowed.end(), m) != allowed.end())
            moves.push_back(m);
    if (moves.empty()) return std::nullopt;

    // Wins rank alike only while the game has not repeated a position nor
    // would by the move: the search's lines may take one repetition for
    // nothing, and the other side can force a third one on a winner that
    // does not make progress. After a repetition the nearest zeroing ranks
    // first.
    const bool free_choice = !game_has_repeated(pos);
    // By distance when every position a move leads to has its DTZ, by result
    // otherwise.
    for (const bool distance : {true, false}) {
        RootRanking ranking;
        ranking.by_distance_ = distance;
        bool complete = true;
        for (const Move m : moves) {
            NoAccumulator none;
            pos.make_move_with(m, none);
            std::optional<RankedMove> r;
            if (MoveList(pos).empty()) {
                // Mate is the best of wins; stalemate a draw.
                r = RankedMove{};
                if (pos.in_check()) {
                    r->result = TablebaseWdl::Win;
                    r->rank = WIN_RANK;
                    r->score = band_score(1, true);
                }
            } else {
                r = distance ? by_dtz(pos, tables, settings.fifty_move_rule, free_choice, probes)
                             : by_wdl(pos, tables, settings.fifty_move_rule, probes);
            }
            pos.unmake_move_with(m, none);
            if (!r) {
                complete = false;
                break;
            }
            r->move = m;
            ranking.moves_.push_back(*r);
        }
        if (!complete) continue;
        std::stable_sort(ranking.moves_.begin(), ranking.moves_.end(),
                         [](const RankedMove& a, const RankedMove& b) { return a.rank > b.rank; });
        return ranking;
    }
    return std::nullopt;
}

std::vector<Move> RootRanking::best_moves(std::span<const Move> excluded) const {
    std::vector<Move> best;
    for (const RankedMove& r : moves_) {
        if (std::find(excluded.begin(), excluded.end(), r.move) != excluded.end()) continue;
        if (!best.empty() && r.rank != rank_of(best.front())) break;
        best.push_back(r.move);
    }
    return best;
}

bool RootRanking::keeps_result(Move m) const {
    const RankedMove* r = find(m);
    return r && keeps(*r);
}

std::vector<Move> RootRanking::result_keeping_moves() const {
    std::vector<Move> keeping;
    for (const RankedMove& r : moves_)
        if (keeps(r)) keeping.push_back(r.move);
    return keeping;
}

bool RootRanking::keeps(const RankedMove& r) const {
    const RankedMove& best = moves_.front();
    if (r.result != best.result) return false;
    // A cursed win or a blessed loss may be a distance read one ply short
    // (a rounded DTZ), the true result a win or a loss on the count's edge:
    // only the best-ranked moves keep what there is.
    const bool on_the_edge =
        best.result == TablebaseWdl::CursedWin || best.result == TablebaseWdl::BlessedLoss;
    return !on_the_edge || r.rank == best.rank;
}

int RootRanking::rank_of(Move m) const {
    const RankedMove* r = find(m);
    return r ? r->rank : INT_MIN;
}

int32_t RootRanking::shown_score(Move first, int32_t searched) const {
    const RankedMove* r = find(first);
    if (!r || mate_in_moves(searched)) return searched;
    return r->score;
}

const RankedMove* RootRanking::find(Move m) const {
    for (const RankedMove& r : moves_)
        if (r.move == m) return &r;
    return nullptr;
}

}  // namespace tarvix
