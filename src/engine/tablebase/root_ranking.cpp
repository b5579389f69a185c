#include "engine/tablebase/root_ranking.h"

#include <algorithm>
#include <climits>

#include "chess/bitboard.h"
#include "chess/movegen.h"
#include "chess/score.h"

namespace tarvix {

namespace {

// Ranks of wins lie below WIN_RANK, of cursed wins below WIN_RANK / 2, of
// losses above -WIN_RANK, draws at 0: the distances (a few thousand plies at
// most) never carry one across.
constexpr int WIN_RANK = 1 << 20;
// The fifty-move rule's limit on the count, in plies.
constexpr int RULE_PLIES = 100;
// A win's rank falls by this much a ply to its zeroing move, and within a
// ply by the count at the zeroing after it, which is less.
constexpr int ZEROING_STEP = 128;

// A win's rank: by the plies from the root to its next capture, pawn move or
// mate first, 1 for a move that is one of them, and then, among those, by
// the count at the zeroing after that (`count_after`).
int win_rank(int plies_to_zeroing, int count_after) {
    return WIN_RANK - ZEROING_STEP * std::clamp(plies_to_zeroing, 1, WIN_RANK / 2 / ZEROING_STEP - 1) -
           std::clamp(count_after, 0, ZEROING_STEP - 1);
}

// A win's or a loss's score, `plies` from the root to its zeroing move:
// the sooner, the nearer the top of the band.
int16_t band_score(int plies, bool win) {
    const auto s = static_cast<int16_t>(TB_WIN - std::clamp(plies, 1, 127));
    return win ? s : static_cast<int16_t>(-s);
}

// The root move's result and rank from the position it leads to (the other
// side to move), with that position's own fifty-move count, by its DTZ.
std::optional<RankedMove> by_dtz(Position& child, const Tablebases& tables, bool rule, uint64_t& probes) {
    const std::optional<Dtz> dtz = tables.probe_dtz(child);
    if (!dtz) return std::nullopt;
    ++probes;
    const int clock = child.halfmove_clock;
    RankedMove r;
    if (dtz->plies < 0) {
        // The other side loses: our win, zeroing `distance` plies after the
        // move, on a count that is at `clock` after it. A rounded distance
        // may be a ply longer: the win is judged on the longer one. The
        // sooner the zeroing, the better, however far it lies from the
        // limit (see the header); a move that zeroes itself (the count at
        // 0 after it) comes first. A cursed win ranks by the count alone.
        const int distance = -dtz->plies;
        const int rounding = dtz->rounded ? 1 : 0;
        const int count = distance + rounding + clock;
        r.result = rule && count > RULE_PLIES ? TablebaseWdl::CursedWin : TablebaseWdl::Win;
        if (r.result == TablebaseWdl::CursedWin)
            r.rank = WIN_RANK / 2 - count;
        else
            r.rank = clock == 0 ? win_rank(1, count) : win_rank(1 + distance + rounding, 0);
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
                r = distance ? by_dtz(pos, tables, settings.fifty_move_rule, probes)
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
    // A win is kept by the best-ranked moves alone: a slower one is still a
    // win, but a player that may take it may take the next one too, and
    // walk the win to the fifty-move limit. A cursed win or a blessed loss
    // may be a distance read one ply short (a rounded DTZ), the true result
    // a win or a loss on the count's edge: there too only the best-ranked
    // moves keep what there is.
    const bool ranked_alone = best.result == TablebaseWdl::Win || best.result == TablebaseWdl::CursedWin ||
                              best.result == TablebaseWdl::BlessedLoss;
    return !ranked_alone || r.rank == best.rank;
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
