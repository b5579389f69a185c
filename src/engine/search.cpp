/*
 * Searches a position for one worker thread: run_worker repeats a root search at growing depth,
 * search walks the tree as a negamax with alpha-beta, and quiescence_search settles the positions
 * at its horizon. Each worker has its own Search object, while the transposition table and the
 * SearchControl are shared between workers. Position and accumulator are made and unmade together
 * around each child, so both describe the same node. Once a stop is seen, calls return values
 * without meaning, which are kept out of the table and dropped by run_worker. REDUCTIONS is global
 * and must be filled by init_reductions before a search reads it.
 */
#include "engine/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chess/rules.h"
#include "engine/movepicker/see.h"
#include "engine/utils.h"

namespace tarvix {

uint8_t REDUCTIONS[MAX_DEPTH][256];

void init_reductions() {
    for (int d = 0; d < MAX_DEPTH; ++d) {
        for (int m = 0; m < 256; ++m) {
            // The logarithm of 0 is minus infinity, so row 0 and column 0 are set by hand.
            if (d == 0 || m == 0) {
                REDUCTIONS[d][m] = 0;
                continue;
            }
            const float r =
                SEARCH_PARAMS.lmr_base +
                SEARCH_PARAMS.lmr_scale * (std::log(static_cast<float>(d)) * std::log(static_cast<float>(m)));
            // Clamped before the cast, since converting a float outside 0..255 to uint8_t is
            // undefined. The fraction is cut off: 2.9 reduces by 2.
            REDUCTIONS[d][m] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, r)));
        }
    }
}

namespace {

// Room for the game's history plus the deepest line a search can build:
// MAX_PLY plies of the main search and the captures of quiescence below it.
constexpr std::size_t LINE_RESERVE = 512;

// Mate scores are stored relative to the node that found them, and read
// back relative to the node that reads them.
int16_t score_from_table(int16_t s, int ply) {
    if (s >= MATE_BOUND) return static_cast<int16_t>(s - ply);
    if (s <= -MATE_BOUND) return static_cast<int16_t>(s + ply);
    return s;
}
// Example: a mate worth MATE - 8 at ply 5 is 3 plies away from that node, so it is stored as MATE
// - 3. A node at ply 2 reading it gets MATE - 5, the right distance from its own root.
int16_t score_to_table(int16_t s, int ply) {
    if (s > MATE_BOUND) return static_cast<int16_t>(s + ply);
    if (s < -MATE_BOUND) return static_cast<int16_t>(s - ply);
    return s;
}

int16_t neg(int16_t v) { return static_cast<int16_t>(-v); }

}  // namespace

// Members are initialised in the order the class declares them, so position must be declared
// before accumulator, which is built from it.
Search::Search(Position pos, const PerspectiveNet& network, Table& tt, SearchControl& search_control,
               uint64_t index)
    : position(std::move(pos)),
      accumulator(network, position),
      nodes(search_control.counter(index)),
      control(&search_control),
      table(&tt),
      thread_index(index) {
    // Make and unmake then never reallocate along the search line.
    position.past_states.reserve(position.past_states.size() + LINE_RESERVE);
    accumulator.stack.reserve(accumulator.stack.size() + LINE_RESERVE);
    accumulator.reset(position);
}

// The node limit is held against this worker's own count and does not raise the shared flag. It
// needs no flag to last, because the count does not fall during a search.
bool Search::should_stop() {
    if (control->stopped()) return true;
    if (node_limit && nodes.get() >= *node_limit) return true;
    // A pondering search has no clock yet; from "ponderhit" on it counts.
    if (hard_limit && nodes.get() % SEARCH_PARAMS.clock_check_nodes == 0 && !control->pondering() &&
        control->elapsed() >= *hard_limit) {
        // Raising the shared flag stops the other workers too, and keeps the answer true here once
        // the node count has moved off the multiple at which the clock is read. Relaxed order is
        // enough for a flag that publishes no other data.
        control->stop_flag().store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

// Writes `score` only when it returns true. Checkmate is tested inside the fifty-move case because
// a mate delivered by the last of those moves still wins. PV nodes have their own repetition
// count.
bool Search::draw_score(bool pv, int16_t mated_score, int16_t& score) const {
    if (fifty_moves_reached(position)) {
        score = is_checkmate(position) ? mated_score : 0;
        return true;
    }
    if (insufficient_material(position) ||
        repeated(position, pv ? SEARCH_PARAMS.pv_repetitions : SEARCH_PARAMS.repetitions)) {
        score = 0;
        return true;
    }
    return false;
}

// The score is from the side to move's view, as the callers' negations require.
int16_t Search::static_eval() const {
    const int16_t v = accumulator.evaluate(position.side_to_move);
    return std::clamp<int16_t>(v, -EVAL_LIMIT, EVAL_LIMIT);
}

// The result may lie outside alpha..beta: it is the best value found, which then serves as a
// bound. A child gets the window negated and swapped, and its value is negated on return.
template <NodeType Node>
int16_t Search::search(int32_t depth, int16_t alpha, int16_t beta, Ply ply) {
    constexpr bool pv = Node != NodeType::NonPV;
    constexpr bool root = Node == NodeType::Root;

    // Set before anything can return, so a parent never copies a stale line.
    if (ply < MAX_PLY) pv_length[ply] = ply;

    if (should_stop()) return 0;
    // Keeps depth within the rows of REDUCTIONS and ply within the tables indexed by it; the
    // evaluation stands in for the subtree.
    if (depth >= MAX_DEPTH || ply >= MAX_PLY) return static_eval();
    nodes.increment();

    // Draws
    if (!root) {
        int16_t draw;
        if (draw_score(pv, static_cast<int16_t>(-MATE + ply), draw)) return draw;
    }

    // Check extension
    const bool in_check = position.in_check();
    // Extending before the horizon test matters: a node in check at depth 0 becomes depth 1 and
    // has all its replies searched instead of standing pat in quiescence. The guard keeps the
    // extended depth at MAX_DEPTH - 1 or less.
    if (in_check) {
        if (depth >= MAX_DEPTH - 1) return static_eval();
        ++depth;
    }

    // The quiescence search goes on with the node's kind.
    constexpr NodeType horizon = pv ? NodeType::PV : NodeType::NonPV;
    if (depth <= 0) return quiescence_search<horizon>(alpha, beta, ply);

    // The move loop raises alpha to the best value, so only this copy can tell afterwards whether
    // a PV node improved on the window it was given.
    const int16_t original_alpha = alpha;

    // Transposition table
    Move tt_move;
    int16_t tt_score = 0;
    const std::optional<ProbeResult> entry = table->probe(position.hash);
    if (entry) {
        tt_move = entry->best_move;
        tt_score = score_from_table(entry->score, ply);
        // The root is a PV node, so testing !pv first also ensures that ply - 1 is a valid index.
        // Near the fifty-move limit a stored score may overlook the coming draw, hence the clock
        // test; the stored move is used in any case.
        if (!pv && entry->depth >= depth && move_stack[ply - 1] != NULL_MOVE &&
            position.halfmove_clock < SEARCH_PARAMS.tt_cutoff_halfmove_limit) {
            switch (entry->bound) {
                case Exact:
                    return tt_score;
                case Lower:
                    alpha = std::max(alpha, tt_score);
                    break;
                case Upper:
                    beta = std::min(beta, tt_score);
                    break;
                default:
                    break;
            }
            if (alpha >= beta) return tt_score;
        }
    }

    // The evaluation only serves the pruning of non-PV nodes out of check.
    int16_t eval = 0;
    // A table score saves the network evaluation here, whatever depth or bound it was stored with.
    if (!pv && !in_check) eval = entry ? tt_score : static_eval();

    // Internal iterative reduction
    if (depth >= SEARCH_PARAMS.iir_depth && !root && tt_move.is_none() && !in_check) --depth;

    const Color us = position.side_to_move;
    if (!pv) {
        // Null move pruning
        if (depth >= SEARCH_PARAMS.null_move_depth && !in_check && position.non_pawn_material(us) &&
            eval >= beta && (ply == 0 || move_stack[ply - 1] != NULL_MOVE)) {
            // If passing the turn still reaches beta, a real move should as well. Passing is
            // illegal in check and misleading in pawn endings, where having to move can be the
            // whole problem, so both are excluded above.
            position.make_null_move_with(accumulator);
            table->prefetch(position.hash);
            // The child reads this entry to refuse a second null move in a row and a table
            // cut-off, so it must be set before the call.
            move_stack[ply] = NULL_MOVE;
            // With a divisor of 4 and a reduction of 3, depth 8 would give 8 - 2 - 3 = 3. A result
            // of 0 or less leads to quiescence, unless a check extends it.
            const int32_t reduced =
                depth - depth / SEARCH_PARAMS.null_move_divisor - SEARCH_PARAMS.null_move_reduction;
            const int16_t v =
                neg(search<NodeType::NonPV>(reduced, neg(beta), static_cast<int16_t>(-beta + 1), ply + 1));
            position.unmake_null_move_with(accumulator);
            move_stack[ply] = NO_MOVE;
            // A mate found after a free pass is not a proven mate, so only beta is claimed.
            if (v >= beta) return v >= MATE_BOUND ? beta : v;
        }

        // Reverse futility pruning
        if (beta >= -MATE_BOUND && beta <= MATE_BOUND - 1 && eval >= -MATE_BOUND && eval <= MATE_BOUND - 1 &&
            !in_check && depth <= SEARCH_PARAMS.rfp_depth) {
            // With a margin of 100 per ply, an eval of 500 at depth 3 gives 200, which is returned
            // if beta is 200 or less. Mate scores are excluded above because a margin says nothing
            // about them.
            const int16_t t = saturate16(eval - SEARCH_PARAMS.rfp_margin * depth);
            if (t >= beta) return t;
        }
    }

    // Moves
    MovePicker picker(position, tt_move, killers[ply][0], killers[ply][1]);
    int16_t best = -SCORE_INFINITE;
    Move best_move;
    int n = 0;
    uint16_t quiets[SEARCH_PARAMS.history_quiets];
    int quiet_count = 0;

    for (Move m = picker.next(position, history); !m.is_none(); m = picker.next(position, history)) {
        // Skipped moves do not count in n, so the first allowed move is still treated as the first
        // one. An empty list allows every move.
        if (root && !root_moves.empty() && std::find(root_moves.begin(), root_moves.end(), m) == root_moves.end())
            continue;
        // Asked before the move is made, while the board still shows what stands on the target
        // square.
        const bool capture = position.is_capture(m);
        ++n;
        const uint64_t nodes_before = nodes.get();
        position.make_move_with(m, accumulator);
        table->prefetch(position.hash);
        move_stack[ply] = m;
        const Ply child = ply + 1;
        // The lower end of a zero-width window for the child. With alpha 50 the child searches
        // -51..-50, which only answers whether the move scores above 50.
        const int16_t zw_alpha = static_cast<int16_t>(-alpha - 1);

        int16_t v;
        // The move has been made, so in_check here asks about the opponent: moves that give check
        // are not reduced.
        if (depth >= SEARCH_PARAMS.lmr_depth && n >= SEARCH_PARAMS.lmr_move && !position.in_check()) {
            // Late move reductions
            const int r = REDUCTIONS[depth][std::min(n, 255)];
            // At depth 8 with r = 3 this gives 4, within the allowed 1..6; a PV node makes it 5,
            // and a late quiet move takes one off again. The last two steps come after the
            // clamping, so reduced can reach depth - 1 or fall to 0.
            int32_t reduced = depth - 1 - r;
            if (reduced < 1) reduced = 1;
            if (reduced > depth - 2) reduced = depth - 2;
            if (pv) ++reduced;
            if (n >= SEARCH_PARAMS.lmr_late_quiet && !capture) --reduced;
            v = neg(search<NodeType::NonPV>(reduced, zw_alpha, neg(alpha), child));
            // A reduced search that beats alpha is only a hint and is repeated at full depth,
            // unless the reduction had already been cancelled and the same search would run twice.
            if (v > alpha && reduced < depth - 1)
                v = neg(search<NodeType::NonPV>(depth - 1, zw_alpha, neg(alpha), child));
        } else if (pv && n == 1) {
            // The first move of a PV node skips the zero-width test; the full-window search below
            // supplies its value.
            v = -SCORE_INFINITE;
        } else {
            v = neg(search<NodeType::NonPV>(depth - 1, zw_alpha, neg(alpha), child));
        }
        // With alpha 20 and beta 60, a later move scoring 35 needs its exact value and is searched
        // again with the real window. One scoring 70 already refutes the node and is not.
        if (pv && (n == 1 || (alpha < v && v < beta)))
            v = neg(search<NodeType::PV>(depth - 1, neg(beta), neg(alpha), child));

        position.unmake_move_with(m, accumulator);
        move_stack[ply] = NO_MOVE;
        // The nodes spent under each root move feed the time scale in run_worker.
        if (root) root_nodes[m.from()][m.to()] = nodes.get() - nodes_before;

        // Row ply becomes this move followed by the child's line. pv_length holds an end index,
        // not a count: at ply 2 with a child's end of 5, entries 3 and 4 are copied and the end
        // becomes 5. This must happen before the next sibling overwrites the child's row.
        if (v > best) {
            pv_table[ply][ply] = m;
            if (ply + 1 < MAX_PLY) {
                const uint8_t end = pv_length[ply + 1];
                for (int i = ply + 1; i < end; ++i) pv_table[ply][i] = pv_table[ply + 1][i];
                pv_length[ply] = end;
            } else {
                pv_length[ply] = static_cast<uint8_t>(ply + 1);
            }

            if (v >= beta) {
                // Cut-off: quiet moves that refute become killers and gain
                // history; the quiet moves tried before them lose some.
                if (!capture) {
                    killers[ply][1] = killers[ply][0];
                    killers[ply][0] = m;
                    const int32_t bonus =
                        std::min(SEARCH_PARAMS.history_bonus_scale * depth, SEARCH_PARAMS.history_bonus_max) -
                        SEARCH_PARAMS.history_bonus_offset;
                    int16_t& h = history[us][m.from()][m.to()];
                    // The closer an entry is to history_limit, the less it gains: at half the
                    // limit it gets half the bonus, at the limit nothing. The penalty below fades
                    // in the same way towards -history_limit.
                    h = static_cast<int16_t>(h + bonus - (bonus * h) / SEARCH_PARAMS.history_limit);
                    const int32_t malus = -bonus / SEARCH_PARAMS.history_malus_divisor;
                    for (int i = 0; i < quiet_count; ++i) {
                        const Move q(quiets[i]);
                        int16_t& hq = history[us][q.from()][q.to()];
                        hq = static_cast<int16_t>(hq + malus -
                                                  (std::abs(malus) * hq) / SEARCH_PARAMS.history_limit);
                    }
                }
                best = v;
                best_move = m;
                break;
            }
            if (v > alpha) alpha = v;
            best = v;
            best_move = m;
        }
        // A move that cuts off leaves the loop before this line, so it is never penalised along
        // with the quiets tried before it. Quiets beyond the array's room go unrecorded.
        if (!capture && quiet_count < SEARCH_PARAMS.history_quiets) quiets[quiet_count++] = m.raw;
    }

    // Adding ply makes a nearer mate worse for the mated side: the winner sees MATE - 3 for a mate
    // at ply 3 and MATE - 5 at ply 5, and so prefers the shorter one.
    if (n == 0) return in_check ? static_cast<int16_t>(-MATE + ply) : 0;
    // After a stop some children may have returned 0 without being searched, so the value must not
    // reach the shared table.
    if (stopped()) return best;

    // A zero-width window cannot pin down an exact value, so a non-PV node stores only a lower or
    // an upper bound.
    const uint8_t bound = best >= beta ? Lower : (pv && best > original_alpha ? Exact : Upper);
    table->set(
        TableEntry{position.hash, static_cast<uint8_t>(depth), score_to_table(best, ply), bound, best_move});
    return best;
}

// Has no ply limit of its own: ply only adjusts mate scores here and indexes no table. The line
// ends when the picker has no move left or a node returns early.
template <NodeType Node>
int16_t Search::quiescence_search(int16_t alpha, int16_t beta, Ply ply) {
    static_assert(Node != NodeType::Root);
    constexpr bool pv = Node == NodeType::PV;

    nodes.increment();
    if (should_stop()) return 0;

    int16_t draw;
    // At exactly -MATE_BOUND mate_in_moves reports no distance, so a mate met here counts as lost
    // without claiming a length.
    if (draw_score(pv, static_cast<int16_t>(-MATE_BOUND), draw)) return draw;

    Move tt_move;
    const std::optional<ProbeResult> entry = table->probe(position.hash);
    if (entry) {
        tt_move = entry->best_move;
        if (!pv) {
            // Any stored depth will do, since this search has none of its own; a PV node takes
            // only the move.
            const int16_t s = score_from_table(entry->score, ply);
            if (entry->bound == Exact || (entry->bound == Lower && s >= beta) ||
                (entry->bound == Upper && s <= alpha))
                return s;
        }
    }

    // Stand pat
    const int16_t stand = static_eval();
    // The side to move may decline to capture, so the evaluation is a floor for its score.
    if (stand >= beta) return stand;
    alpha = std::max(alpha, stand);
    int16_t best = stand;
    Move best_move;

    // Delta pruning: not even winning the opponent's best piece (or queening)
    // would lift the score to alpha.
    const Color us = position.side_to_move;
    const Color them = ~us;
    int32_t swing = MATERIAL_MG[Pawn];
    for (Role r : {Queen, Rook, Bishop, Knight}) {
        if (position.pieces(them, r)) {
            swing = MATERIAL_MG[r];
            break;
        }
    }
    // Each rank is 8 bits, so a shift of 48 gives White's seventh rank and a shift of 8 gives
    // Black's, the second; a pawn there is one step from promotion.
    const Bitboard seventh = us == White ? RANK_1 << 48 : RANK_1 << 8;
    if (position.pieces(us, Pawn) & seventh) swing += SEARCH_PARAMS.delta_promotion;
    // Never negative, because alpha was just raised to at least stand. With alpha 900, stand 100
    // and a delta_margin of 200, a swing below 600 gives the node up.
    const int16_t margin = saturate16(alpha - stand);
    if (swing < saturate16(margin - SEARCH_PARAMS.delta_margin)) return stand;

    // The floor of 1 keeps the threshold positive when the margin is small: 50 less a see_margin
    // of 100 would be -50, and becomes 1.
    const int32_t threshold = std::max<int32_t>(saturate16(margin - SEARCH_PARAMS.see_margin), 1);
    MovePicker picker = MovePicker::new_quiescence(position, tt_move, threshold);
    for (Move m = picker.next(position, history); !m.is_none(); m = picker.next(position, history)) {
        position.make_move_with(m, accumulator);
        table->prefetch(position.hash);
        const int16_t v = neg(quiescence_search<Node>(neg(beta), neg(alpha), ply + 1));
        position.unmake_move_with(m, accumulator);
        if (v > best) {
            best = v;
            best_move = m;
            if (v > alpha) {
                alpha = v;
                if (v >= beta) break;
            }
        }
    }

    if (stopped()) return best;
    // Stored at depth 0, this entry cannot cut off in the main search, where depth is at least 1
    // when the table is probed. Its move and score can still serve there for ordering and as the
    // evaluation.
    table->set(
        TableEntry{position.hash, 0, score_to_table(best, ply), best >= beta ? Lower : Upper, best_move});
    return best;
}

// The entry points of the searcher's tests: the root, and the quiescence
// search of either kind of node.
template int16_t Search::search<NodeType::Root>(int32_t, int16_t, int16_t, Ply);
template int16_t Search::quiescence_search<NodeType::PV>(int16_t, int16_t, Ply);
template int16_t Search::quiescence_search<NodeType::NonPV>(int16_t, int16_t, Ply);

std::string info_line(int32_t depth, int16_t score, Clock::duration elapsed, uint64_t nodes, int hashfull,
                      const std::string& pv) {
    // The added millisecond keeps the nps division from dividing by zero: 500 nodes in under 1 ms
    // are reported as 500000 nps.
    const uint64_t ms =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
    std::string line = "info depth " + std::to_string(depth);
    if (const std::optional<int> moves = mate_in_moves(score)) {
        line += " score mate " + std::to_string(*moves);
    } else {
        line += " score cp " + std::to_string(score);
    }
    line += " time " + std::to_string(ms) + " nodes " + std::to_string(nodes) + " nps " +
            std::to_string(nodes * 1000 / ms) + " hashfull " + std::to_string(hashfull) + " pv " + pv;
    return line;
}

std::optional<int> mate_in_moves(int16_t score) {
    const int abs_score = std::abs(int{score});
    if (abs_score <= MATE_BOUND) return std::nullopt;
    // Plies turned into moves: a score 6 below SCORE_INFINITE is a mate in 3, and its negative
    // gives -3, the side to move being mated.
    const int moves = (SCORE_INFINITE - abs_score) / 2;
    return score < 0 ? -moves : moves;
}

std::string line_text(std::span<const Move> line) {
    std::string text;
    for (const Move m : line) {
        if (!text.empty()) text += ' ';
        text += move_name(m);
    }
    return text;
}

WorkerOutput run_worker(const Limits& limits, const TimeBudget& budget, uint64_t thread_index, Position position,
                        Table& table, const PerspectiveNet& network, SearchControl& control) {
    auto s = std::make_unique<Search>(std::move(position), network, table, control, thread_index);
    s->root_moves = limits.searchmoves;
    s->node_limit = limits.nodes;
    s->soft_limit = budget.soft_limit;
    s->hard_limit = budget.hard_limit;
    s->time_managed = budget.time_managed;
    s->depth_limit = limits.depth;
    s->start = Clock::now();

    const int max_depth = std::min<int>(limits.depth.value_or(MAX_ITERATION_DEPTH), MAX_ITERATION_DEPTH);

    SearchResult result;
    std::vector<Move> pv;
    pv.reserve(MAX_PLY);
    int16_t previous_score = 0;
    int32_t previous_depth = 0;
    Move saved_move;
    // The loop ends through its breaks; the condition only skips it altogether when the depth
    // limit is 0.
    for (int32_t d = 1; max_depth > 0; ++d) {
        if (s->should_stop()) {
            result = SearchResult{previous_depth, saved_move, previous_score, false};
            break;
        }

        // Aspiration windows
        int16_t alpha = -SCORE_INFINITE;
        int16_t beta = SCORE_INFINITE;
        int16_t delta = SEARCH_PARAMS.aspiration_window;
        // With a previous score of 40 and a window of 25 the search starts at 15..65. Failing low
        // gives -10..40, failing high 15..90, and delta then grows from 25 to 37.
        if (d >= SEARCH_PARAMS.aspiration_depth) {
            alpha = saturate16(previous_score - SEARCH_PARAMS.aspiration_window);
            beta = saturate16(previous_score + SEARCH_PARAMS.aspiration_window);
        }
        int16_t v;
        while (true) {
            if (s->should_stop()) {
                v = 0;
                break;
            }
            v = s->search<NodeType::Root>(d, alpha, beta, 0);
            if (v <= alpha) {
                // Must come before alpha is lowered, since the midpoint is taken from the window
                // that failed.
                beta = static_cast<int16_t>(alpha + (beta - alpha) / 2);
                alpha = saturate16(alpha - delta);
                if (alpha < -MATE) alpha = -SCORE_INFINITE;
            } else if (v >= beta) {
                beta = saturate16(beta + delta);
                if (beta >= SCORE_INFINITE) beta = SCORE_INFINITE;
            } else {
                break;
            }
            delta = saturate16(delta + delta / 2);
            // The full window ends the widening: any real score lies inside it.
            if (delta >= SEARCH_PARAMS.aspiration_full_width) {
                alpha = -SCORE_INFINITE;
                beta = SCORE_INFINITE;
            }
        }

        // A stopped root search can return a value that looks like a normal score, so the stop is
        // tested again before v is used. The move, score and depth of the last finished iteration
        // are reported instead.
        if (s->should_stop()) {
            result = SearchResult{previous_depth, saved_move, previous_score, true};
            break;
        }

        // Copied out now, because the next iteration overwrites row 0 even if it is cut short.
        saved_move = s->pv_table[0][0];
        pv.assign(&s->pv_table[0][0], &s->pv_table[0][0] + s->pv_length[0]);
        if (thread_index == 0)
            print_line(info_line(d, v, Clock::now() - s->start, control.total_nodes(), table.hashfull(),
                                 line_text(pv)));

        // Weighs the nodes last spent under the best move against this worker's whole count; the
        // resulting scale goes into the soft limit test below.
        if (s->time_managed)
            s->time_scale = next_time_scale(s->root_nodes[saved_move.from()][saved_move.to()], s->nodes.get());

        // "go mate N": a mate in N moves or fewer ends the search, every
        // worker's, once found.
        const std::optional<int> mate = mate_in_moves(v);
        // With "go mate 5" a mate in 3 qualifies; a negative distance means being mated and does
        // not.
        const bool mate_found = limits.mate && mate && *mate > 0 && static_cast<uint32_t>(*mate) <= *limits.mate;
        if (mate_found) control.stop_flag().store(true, std::memory_order_relaxed);

        // While pondering the clock does not run: only the depth ends it.
        const Duration elapsed = control.elapsed();
        const bool clock_runs = !control.pondering();
        if ((clock_runs && (soft_limit_reached(s->soft_limit, s->time_scale, elapsed) ||
                            hard_limit_near(s->hard_limit, elapsed))) ||
            d >= max_depth || mate_found) {
            result = SearchResult{d, saved_move, v, false};
            break;
        }
        previous_score = v;
        previous_depth = d;
    }
    // When no iteration was finished there is no saved move, so the best move the interrupted root
    // search had noted is used.
    if (result.best_move.is_none()) result.best_move = s->pv_table[0][0];

    return WorkerOutput{result, Stats{s->nodes.get(), s->start}, std::move(pv)};
}

}  // namespace tarvix
