/*
 * Solves one ending in memory when the object is built, after which legal() and value() are plain
 * lookups. The constructor first solves a pawn's four promotion endings, because solve() reads
 * their results. solve() then runs in a fixed order: mark legal positions, lay out the moves as
 * flat arrays, reverse them into parent lists, settle the results, and only then measure
 * distances, which depend on finished results. All arrays share the index given by node(), so the
 * piece is always White's and the lone king always Black's.
 */
#include "retrograde.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "chess/attacks/magic.h"
#include "chess/attacks/tables.h"

namespace tarvix::test {

namespace {

constexpr std::size_t NODES = 2 * 64 * 64 * 64;
// Node numbers stay below 2 * 64^3 = 524288, so the top bit of a stored edge is free for this
// flag. Mask it off before using an edge as an index.
constexpr uint32_t ZEROING = 0x80000000u;
constexpr int8_t UNKNOWN = 1;
// Below every real result, so the first exit replaces it in a maximum. Being negative, it also
// passes the "no exit saves it" test below.
constexpr int8_t NO_TERMINAL = -3;

Bitboard piece_attacks(Role piece, Square from, Bitboard occupied) {
    switch (piece) {
        case Queen:
            return queen_attacks(from, occupied);
        case Rook:
            return rook_attacks(from, occupied);
        case Bishop:
            return bishop_attacks(from, occupied);
        case Knight:
            return KNIGHT_MOVES[from];
        case Pawn:
            return PAWN_ATTACKS[White][from];
        default:
            std::abort();
    }
}

}  // namespace

ThreePieceSolver::ThreePieceSolver(Role piece) : piece_(piece) {
    // The order must match promotion(), which indexes by Queen - piece. The recursion is one level
    // deep, since none of these four is a pawn.
    if (piece == Pawn)
        for (const Role r : {Queen, Rook, Bishop, Knight})
            promotions_.push_back(std::make_unique<ThreePieceSolver>(r));
    solve();
}

bool ThreePieceSolver::legal(Square wk, Square bk, Square x, Color to_move) const {
    return legal_[node(wk, bk, x, to_move)] != 0;
}

// Meaningful only where legal() holds: an illegal position keeps UNKNOWN, so its wdl reads 1 with
// a dtz of 0.
ThreePieceSolver::Value ThreePieceSolver::value(Square wk, Square bk, Square x, Color to_move) const {
    const std::size_t n = node(wk, bk, x, to_move);
    return {wdl_[n], dtz_[n]};
}

void ThreePieceSolver::solve() {
    legal_.assign(NODES, 0);
    for (Square wk = 0; wk < 64; ++wk)
        for (Square bk = 0; bk < 64; ++bk)
            for (Square x = 0; x < 64; ++x) {
                if (wk == bk || wk == x || bk == x || contains(KING_MOVES[wk], bk)) continue;
                if (piece_ == Pawn && (rank_of(x) == 0 || rank_of(x) == 7)) continue;
                // Black may be in check on his own move, so this entry needs no attack test.
                legal_[node(wk, bk, x, Black)] = 1;
                // With White to move the black king may not stand in check.
                const Bitboard occupied = square_bb(wk) | square_bb(bk) | square_bb(x);
                if (!contains(piece_attacks(piece_, x, occupied), bk)) legal_[node(wk, bk, x, White)] = 1;
            }

    // The game graph: the moves within the ending (marked when they zero
    // the counter), and for each position the best result a move out of the
    // ending gives the mover.
    std::vector<uint32_t> first(NODES + 1, 0), edges;
    std::vector<int8_t> terminal(NODES, NO_TERMINAL);
    std::vector<uint8_t> mated(NODES, 0);
    edges.reserve(NODES * 10);
    for (std::size_t n = 0; n < NODES; ++n) {
        // Set before the legality test, so that an illegal node gets an empty range and first[n +
        // 1] is a valid end for every n.
        first[n] = static_cast<uint32_t>(edges.size());
        if (!legal_[n]) continue;
        const Square x = n % 64, bk = (n / 64) % 64, wk = (n / 4096) % 64;
        const Color to_move = static_cast<Color>(n / (64 * 64 * 64));
        const auto add = [&](std::size_t child, bool zeroing) {
            edges.push_back(static_cast<uint32_t>(child) | (zeroing ? ZEROING : 0));
        };
        const auto out = [&](int value) {
            terminal[n] = static_cast<int8_t>(std::max<int>(terminal[n], value));
        };
        int moves = 0;
        if (to_move == White) {
            for (Bitboard t = KING_MOVES[wk] & ~square_bb(x); t;) {
                const Square to = pop_lsb(t);
                if (contains(KING_MOVES[bk], to)) continue;
                add(node(to, bk, x, Black), false), ++moves;
            }
            if (piece_ != Pawn) {
                const Bitboard occupied = square_bb(wk) | square_bb(bk) | square_bb(x);
                // The black king needs no masking: in a legal position with White to move the
                // piece does not attack it.
                for (Bitboard t = piece_attacks(piece_, x, occupied) & ~square_bb(wk); t;)
                    add(node(wk, bk, pop_lsb(t), Black), false), ++moves;
            } else {
                const Square one = x + 8;
                if (one != wk && one != bk) {
                    ++moves;
                    if (rank_of(one) == 7) {
                        // The child belongs to another solver's graph, so it becomes an exit value
                        // instead of an edge. Black's loss of -2 there counts as +2 for White.
                        for (const auto& promoted : promotions_)
                            out(-promoted->value(wk, bk, one, Black).wdl);
                    } else {
                        add(node(wk, bk, one, Black), true);
                        const Square two = x + 16;
                        if (rank_of(x) == 1 && two != wk && two != bk)
                            add(node(wk, bk, two, Black), true), ++moves;
                    }
                }
            }
        } else {
            // The black king is left out so that a slider sees through the square it leaves: with
            // a rook on a1, a king on e1 is still in check after stepping to f1.
            const Bitboard others = square_bb(wk) | square_bb(x);
            // Removing the white king's neighbours also rules out taking a defended piece.
            for (Bitboard t = KING_MOVES[bk] & ~KING_MOVES[wk] & ~square_bb(wk); t;) {
                const Square to = pop_lsb(t);
                if (to == x) {
                    out(0), ++moves;  // the piece taken: a draw
                } else if (!contains(piece_attacks(piece_, x, others), to)) {
                    add(node(wk, to, x, White), false), ++moves;
                }
            }
        }
        if (moves == 0) {
            const bool in_check =
                to_move == Black &&
                contains(piece_attacks(piece_, x, square_bb(wk) | square_bb(bk) | square_bb(x)), bk);
            mated[n] = in_check;
            terminal[n] = in_check ? -2 : 0;
        }
    }
    first[NODES] = static_cast<uint32_t>(edges.size());

    // Who moves into each position, and whether that move zeroes.
    std::vector<uint32_t> first_parent(NODES + 1, 0), parents(edges.size());
    // Counts go one slot up, so the running sum turns them into start offsets. With 2, 0 and 3
    // parents the starts are 0, 2, 2 and the end is 5.
    for (const uint32_t e : edges) ++first_parent[(e & ~ZEROING) + 1];
    for (std::size_t n = 0; n < NODES; ++n) first_parent[n + 1] += first_parent[n];
    {
        // A copy serves as write cursors, leaving first_parent intact for the two backward passes.
        std::vector<uint32_t> fill(first_parent.begin(), first_parent.end() - 1);
        for (std::size_t n = 0; n < NODES; ++n)
            for (uint32_t i = first[n]; i < first[n + 1]; ++i)
                parents[fill[edges[i] & ~ZEROING]++] = static_cast<uint32_t>(n) | (edges[i] & ZEROING);
    }

    // Results: a position is won when a move leads to a lost one, lost when
    // every move leads to a won one and no move out of the ending saves it.
    wdl_.assign(NODES, UNKNOWN);
    std::vector<uint32_t> open(NODES, 0);
    std::deque<uint32_t> queue;
    for (std::size_t n = 0; n < NODES; ++n) {
        if (!legal_[n]) continue;
        open[n] = first[n + 1] - first[n];
        if (terminal[n] == 2 || (terminal[n] == -2 && open[n] == 0)) {
            wdl_[n] = terminal[n];
            queue.push_back(static_cast<uint32_t>(n));
        }
    }
    while (!queue.empty()) {
        const uint32_t c = queue.front();
        queue.pop_front();
        for (uint32_t i = first_parent[c]; i < first_parent[c + 1]; ++i) {
            const uint32_t p = parents[i] & ~ZEROING;
            // A result is set once, just before its node is queued, so each edge is followed once
            // and the countdown in open stays exact.
            if (wdl_[p] != UNKNOWN) continue;
            if (wdl_[c] == -2) {
                wdl_[p] = 2;
                queue.push_back(p);
            } else if (--open[p] == 0 && terminal[p] < 0) {
                wdl_[p] = -2;
                queue.push_back(p);
            }
        }
    }
    // What the pass never reached can neither force a win nor be forced to lose, so it is a draw.
    // A black king that can take the piece ends here, as its exit of 0 blocks the loss.
    for (std::size_t n = 0; n < NODES; ++n)
        if (legal_[n] && wdl_[n] == UNKNOWN) wdl_[n] = 0;

    // Distances: one ply for a winner's zeroing move that keeps the win (a
    // mate too), and for a loser with no other move than zeroing ones; then
    // backwards over the moves that do not zero.
    dtz_.assign(NODES, 0);
    for (std::size_t n = 0; n < NODES; ++n) {
        if (!legal_[n] || wdl_[n] == 0) continue;
        bool source = false;
        int quiet = 0;
        for (uint32_t i = first[n]; i < first[n + 1]; ++i) {
            const uint32_t c = edges[i] & ~ZEROING;
            const bool zeroing = edges[i] & ZEROING;
            // A quiet mating move must be caught here: the mated side holds -1, and the backward
            // step would give the winner 1 - (-1) = 2 instead of 1.
            if (wdl_[n] == 2 && wdl_[c] == -2 && (zeroing || mated[c])) source = true;
            quiet += !zeroing;
        }
        if (wdl_[n] == 2 && terminal[n] == 2) source = true;
        if (wdl_[n] == -2 && quiet == 0) source = true;
        // The counter is reused, now for quiet moves alone, because the pass below skips zeroing
        // parents.
        open[n] = quiet;
        if (source) {
            dtz_[n] = static_cast<int16_t>(wdl_[n] > 0 ? 1 : -1);
            queue.push_back(static_cast<uint32_t>(n));
        }
    }
    // All sources have magnitude 1 and each step adds one, so the queue yields distances in rising
    // order. The first lost child to reach a winner is therefore its shortest way, and the last
    // won child to reach a loser its longest. If a loser's moves lead to wins in 1 and 3, it gets
    // -1 - 3 = -4, and a winner whose nearest lost child that is gets 1 + 4 = 5.
    while (!queue.empty()) {
        const uint32_t c = queue.front();
        queue.pop_front();
        longest_ = std::max(longest_, std::abs(int{dtz_[c]}));
        for (uint32_t i = first_parent[c]; i < first_parent[c + 1]; ++i) {
            if (parents[i] & ZEROING) continue;
            const uint32_t p = parents[i];
            if (dtz_[p] != 0 || wdl_[p] == 0) continue;
            if (wdl_[p] == 2 && wdl_[c] == -2) {
                dtz_[p] = static_cast<int16_t>(1 - dtz_[c]);
                queue.push_back(p);
            } else if (wdl_[p] == -2 && --open[p] == 0) {
                dtz_[p] = static_cast<int16_t>(-1 - dtz_[c]);
                queue.push_back(p);
            }
        }
    }
}

}  // namespace tarvix::test
