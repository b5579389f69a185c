#include "engine/search/search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "chess/movegen.h"
#include "chess/rules.h"
#include "engine/search/see.h"

namespace tarvix {

uint8_t REDUCTIONS[2][MAX_DEPTH][256];

void init_reductions() {
    for (int quiet = 0; quiet < 2; ++quiet) {
        const float base =
            static_cast<float>(quiet ? SEARCH_PARAMS.lmr_base : SEARCH_PARAMS.lmr_capture_base) / 100.0f;
        const float divisor =
            static_cast<float>(quiet ? SEARCH_PARAMS.lmr_divisor : SEARCH_PARAMS.lmr_capture_divisor) /
            100.0f;
        for (int d = 0; d < MAX_DEPTH; ++d) {
            for (int m = 0; m < 256; ++m) {
                if (d == 0 || m == 0) {
                    REDUCTIONS[quiet][d][m] = 0;
                    continue;
                }
                const float r =
                    base + std::log(static_cast<float>(d)) * std::log(static_cast<float>(m)) / divisor;
                REDUCTIONS[quiet][d][m] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, r)));
            }
        }
    }
}

namespace {

// Room for the game's history plus the deepest line a search can build:
// MAX_PLY plies of the main search and the captures of quiescence below it.
constexpr std::size_t LINE_RESERVE = 512;

// Mate scores and the endgame tables' results count their distance from
// the root: they are stored relative to the node that found them, and read
// back relative to the node that reads them.
int16_t score_from_table(int16_t s, Ply ply) {
    if (s > TB_WIN_BOUND) return static_cast<int16_t>(s - ply);
    if (s < -TB_WIN_BOUND) return static_cast<int16_t>(s + ply);
    return s;
}
int16_t score_to_table(int16_t s, Ply ply) {
    if (s > TB_WIN_BOUND) return static_cast<int16_t>(s + ply);
    if (s < -TB_WIN_BOUND) return static_cast<int16_t>(s - ply);
    return s;
}

int16_t neg(int16_t v) { return static_cast<int16_t>(-v); }

}  // namespace

// Forces a step of the search into its node: the steps are named for
// reading and must cost nothing, whatever the compiler makes of their size.
#define TARVIX_FORCE_INLINE [[gnu::always_inline]] inline

SearchWorker::SearchWorker(Position pos, const PerspectiveNet& network, TranspositionTable& tt,
                           History& worker_history, SearchControl& search_control, uint64_t index)
    : position(std::move(pos)),
      accumulator(network, position),
      nodes(search_control.counter(index)),
      control(&search_control),
      table(&tt),
      history(worker_history),
      thread_index(index),
      tb_hits(search_control.tb_hits(index)) {
    for (Frame& f : frames) f.continuation = history.no_continuation();
    // Make and unmake then never reallocate along the search line.
    position.past_states.reserve(position.past_states.size() + LINE_RESERVE);
    accumulator.reserve(LINE_RESERVE);
    accumulator.reset(position);
}

bool SearchWorker::should_stop() {
    if (!interruptible) return false;
    if (control->stopped()) return true;
    if (node_limit && nodes.get() >= *node_limit) return true;
    // A pondering search has no clock yet; from "ponderhit" on it counts.
    if (hard_limit && nodes.get() % SEARCH_PARAMS.clock_check_nodes == 0 && !control->pondering() &&
        control->elapsed() >= *hard_limit) {
        control->stop_flag().store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

bool SearchWorker::draw_score(bool pv, int16_t mated_score, int16_t& score) const {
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

int16_t SearchWorker::static_eval() const {
    const int16_t v = accumulator.evaluate(position);
    return std::clamp<int16_t>(v, -EVAL_LIMIT, EVAL_LIMIT);
}

// ---------------------------------------------------------------------------
// The steps of a node, in the order search() takes them.

template <bool Pv>
TARVIX_FORCE_INLINE SearchWorker::TableProbe SearchWorker::probe_table(int32_t depth, int16_t& alpha,
                                                                       int16_t& beta, Ply ply) {
    TableProbe probe;
    const std::optional<ProbeResult> entry = table->probe(position.hash);
    if (!entry) return probe;
    probe.hit = true;
    probe.move = entry->best_move;
    probe.score = score_from_table(entry->score, ply);
    probe.static_eval = entry->static_eval;
    probe.bound = entry->bound;
    // PV nodes never cut: their line and score must come from a search. Nor
    // does the reply to a null move, nor a node near the fifty-move rule,
    // whose draw the stored score may not have seen.
    if (Pv || entry->depth < depth || frame(ply - 1).move == NULL_MOVE ||
        position.halfmove_clock >= SEARCH_PARAMS.tt_cutoff_halfmove_limit)
        return probe;
    switch (entry->bound) {
        case Exact:
            probe.cutoff = true;
            return probe;
        case Lower:
            alpha = std::max(alpha, probe.score);
            break;
        case Upper:
            beta = std::min(beta, probe.score);
            break;
        default:
            break;
    }
    probe.cutoff = alpha >= beta;
    return probe;
}

TARVIX_FORCE_INLINE std::optional<SearchWorker::TablebaseResult> SearchWorker::probe_tablebases(int32_t depth,
                                                                                                Ply ply) {
    // The tables' results hold with the fifty-move count at zero, and they
    // know no castling. The largest tables are probed only at some depth:
    // their probes cost the most.
    if (!tablebases || position.halfmove_clock != 0 || position.castling != 0) return std::nullopt;
    const int pieces = popcount(position.occupied);
    if (pieces > tablebase_pieces || (pieces == tablebase_pieces && depth < tablebase_settings.probe_depth))
        return std::nullopt;
    const std::optional<TablebaseWdl> wdl = tablebases->probe_wdl(position);
    if (!wdl) return std::nullopt;
    tb_hits.increment();
    // A win the fifty-move rule spoils is a draw, if only just (the other
    // side may still go wrong); without the rule a win.
    const bool rule = tablebase_settings.fifty_move_rule;
    const auto win = static_cast<int16_t>(TB_WIN - ply);
    switch (*wdl) {
        case TablebaseWdl::Win:
            return TablebaseResult{win, Lower};
        case TablebaseWdl::CursedWin:
            return rule ? TablebaseResult{1, Exact} : TablebaseResult{win, Lower};
        case TablebaseWdl::Draw:
            return TablebaseResult{0, Exact};
        case TablebaseWdl::BlessedLoss:
            return rule ? TablebaseResult{-1, Exact} : TablebaseResult{neg(win), Upper};
        case TablebaseWdl::Loss:
            return TablebaseResult{neg(win), Upper};
    }
    return std::nullopt;
}

TARVIX_FORCE_INLINE std::optional<int16_t> SearchWorker::null_move(int32_t depth, int16_t beta, int16_t eval,
                                                                   Ply ply, bool cut_node) {
    // Not in a pawn ending (zugzwang), not twice in a row, not against a
    // mate or a table's result.
    if (depth < SEARCH_PARAMS.null_move_depth || !position.non_pawn_material(position.side_to_move) ||
        eval < beta || beta <= -TB_WIN_BOUND || frame(ply - 1).move == NULL_MOVE)
        return std::nullopt;
    position.make_null_move_with(accumulator);
    table->prefetch(position.hash);
    frame(ply).move = NULL_MOVE;
    frame(ply).moved = NO_PIECE;
    frame(ply).continuation = history.no_continuation();
    // The further the evaluation stands above beta, the less the reply can
    // hope to refute the pass, and the shallower it is searched.
    const int32_t reduction = SEARCH_PARAMS.null_move_reduction + depth / SEARCH_PARAMS.null_move_divisor +
                              std::min<int32_t>((eval - beta) / SEARCH_PARAMS.null_move_eval_divisor,
                                                SEARCH_PARAMS.null_move_eval_max);
    const int16_t v = neg(search<NodeType::NonPV>(depth - reduction, neg(beta),
                                                  static_cast<int16_t>(-beta + 1), ply + 1, !cut_node));
    position.unmake_null_move_with(accumulator);
    frame(ply).move = NO_MOVE;
    if (v < beta) return std::nullopt;
    // A mate or a table's win found with a free move proves neither: the
    // node only fails high.
    return v > TB_WIN_BOUND ? beta : v;
}

TARVIX_FORCE_INLINE std::optional<int16_t> SearchWorker::reverse_futility(int32_t depth, int16_t beta,
                                                                          int16_t eval, bool improving) {
    // Mates and tables' results are exact distances, not margins: leave
    // them alone.
    if (is_decisive(beta) || is_decisive(eval) || depth > SEARCH_PARAMS.rfp_depth) return std::nullopt;
    const int16_t t = saturate16(eval - SEARCH_PARAMS.rfp_margin * (depth - (improving ? 1 : 0)));
    if (t < beta) return std::nullopt;
    // Halfway to beta: the evaluation overstates what a search would find.
    return static_cast<int16_t>((int32_t{eval} + beta) / 2);
}

template <bool Pv>
TARVIX_FORCE_INLINE int16_t SearchWorker::search_move(int32_t depth, int16_t alpha, int16_t beta, Ply child,
                                                      const MoveFacts& move, const NodeState& node,
                                                      int16_t best) {
    const int16_t zw_alpha = static_cast<int16_t>(-alpha - 1);
    int32_t new_depth = depth - 1;
    int16_t v = -SCORE_INFINITE;
    if (depth >= SEARCH_PARAMS.lmr_depth && move.number > 1 + (Pv ? 1 : 0)) {
        // Late move reductions: a late move is searched shallower, the more
        // so the less it promises, and again at full depth if it beats alpha.
        int32_t r = REDUCTIONS[move.quiet][std::min(depth, MAX_DEPTH - 1)][std::min(move.number, 255)];
        if (Pv) --r;
        if (position.in_check()) --r;
        if (node.cut_node) ++r;
        if (!node.improving) ++r;
        if (node.tt_capture) ++r;
        if (move.quiet) r -= move.history / SEARCH_PARAMS.lmr_history_divisor;
        const int32_t reduced = std::clamp(new_depth - r, 1, new_depth);
        v = neg(search<NodeType::NonPV>(reduced, zw_alpha, neg(alpha), child, true));
        if (v > alpha && reduced < new_depth) {
            // A move that beat the best by far deserves a deeper look; one
            // that barely reached it, a shallower one.
            if (v > best + SEARCH_PARAMS.lmr_deeper_margin) ++new_depth;
            if (v < best + SEARCH_PARAMS.lmr_shallower_margin) --new_depth;
            if (reduced < new_depth)
                v = neg(search<NodeType::NonPV>(new_depth, zw_alpha, neg(alpha), child, !node.cut_node));
        }
    } else if (!Pv || move.number > 1) {
        v = neg(search<NodeType::NonPV>(new_depth, zw_alpha, neg(alpha), child, !node.cut_node));
    }
    // Principal variation search: at a PV node the first move, and any move
    // the zero window finds above alpha, with the full window.
    if (Pv && (move.number == 1 || v > alpha))
        v = neg(search<NodeType::PV>(new_depth, neg(beta), neg(alpha), child, false));
    return v;
}

TARVIX_FORCE_INLINE void SearchWorker::update_pv(Ply ply, Move m) {
    pv_table[ply][ply] = m;
    if (ply + 1 < MAX_PLY) {
        const uint8_t end = pv_length[ply + 1];
        for (int i = ply + 1; i < end; ++i) pv_table[ply][i] = pv_table[ply + 1][i];
        pv_length[ply] = end;
    } else {
        pv_length[ply] = static_cast<uint8_t>(ply + 1);
    }
}

TARVIX_FORCE_INLINE void SearchWorker::update_quiet(Move m, int32_t bonus, Ply ply) {
    History::update(history.butterfly[position.side_to_move][m.from()][m.to()], bonus);
    const int p = piece_index(position.mailbox[m.from()]);
    for (const Ply back : OrderingContext::CONTINUATION_PLIES) {
        const Frame& earlier = frame(ply - back);
        if (earlier.moved.is_none()) continue;  // no move there, or a null move
        History::update((*earlier.continuation)[p][m.to()], bonus);
    }
}

TARVIX_FORCE_INLINE void SearchWorker::update_capture(Move m, int32_t bonus) {
    const Role victim = position.is_en_passant(m) ? Pawn : position.mailbox[m.to()].kind();
    History::update(history.capture[piece_index(position.mailbox[m.from()])][m.to()][victim], bonus);
}

TARVIX_FORCE_INLINE void SearchWorker::update_histories(Move best, bool capture, int32_t depth, Ply ply,
                                                        std::span<const uint16_t> quiets,
                                                        std::span<const uint16_t> captures) {
    const int32_t bonus = history_bonus(depth);
    if (capture) {
        update_capture(best, bonus);
    } else {
        if (killers[ply][0] != best) {
            killers[ply][1] = killers[ply][0];
            killers[ply][0] = best;
        }
        const Frame& before = frame(ply - 1);
        if (!before.moved.is_none()) history.counter[piece_index(before.moved)][before.move.to()] = best;
        update_quiet(best, bonus, ply);
        for (const uint16_t raw : quiets) update_quiet(Move(raw), -bonus, ply);
    }
    for (const uint16_t raw : captures) update_capture(Move(raw), -bonus);
}

TARVIX_FORCE_INLINE int32_t SearchWorker::quiet_history(Move m, Ply ply) const {
    const int p = piece_index(position.mailbox[m.from()]);
    int32_t h = history.butterfly[position.side_to_move][m.from()][m.to()];
    for (const Ply back : OrderingContext::CONTINUATION_PLIES)
        h += (*frame(ply - back).continuation)[p][m.to()];
    return h;
}

TARVIX_FORCE_INLINE OrderingContext SearchWorker::ordering(Ply ply) const {
    const Frame& before = frame(ply - 1);
    const Move counter =
        before.moved.is_none() ? NO_MOVE : history.counter[piece_index(before.moved)][before.move.to()];
    OrderingContext context{&history, {}, {killers[ply][0], killers[ply][1]}, counter};
    for (int i = 0; i < OrderingContext::CONTINUATIONS; ++i)
        context.continuation[i] = frame(ply - OrderingContext::CONTINUATION_PLIES[i]).continuation;
    return context;
}

template <NodeType Node>
TARVIX_FORCE_INLINE SearchWorker::MoveLoop SearchWorker::search_moves(int32_t depth, int16_t alpha,
                                                                      int16_t beta, Ply ply, Move tt_move,
                                                                      const NodeState& node) {
    constexpr bool pv = Node != NodeType::NonPV;
    constexpr bool root = Node == NodeType::Root;
    MovePicker picker(position, tt_move, ordering(ply));
    MoveLoop loop;
    uint16_t quiets[MAX_TRIED_QUIETS];
    int quiet_count = 0;
    uint16_t captures[MAX_TRIED_CAPTURES];
    int capture_count = 0;
    int quiets_seen = 0;
    const int lmp_limit = (SEARCH_PARAMS.lmp_base + depth * depth) / (node.improving ? 1 : 2);

    for (Move m = picker.next(position); !m.is_none(); m = picker.next(position)) {
        if constexpr (root) {
            // "go searchmoves": only the listed moves.
            if (!root_moves.empty() && std::find(root_moves.begin(), root_moves.end(), m) == root_moves.end())
                continue;
            // MultiPV: the moves of the lines already found in this iteration.
            if (!excluded_root_moves.empty() &&
                std::find(excluded_root_moves.begin(), excluded_root_moves.end(), m) !=
                    excluded_root_moves.end())
                continue;
        }
        const bool capture = position.is_capture(m);
        const bool quiet = !capture && !m.is_promotion();
        if (quiet) ++quiets_seen;

        // Pruning: once a move has been found that is no known loss, late
        // and hopeless moves are not searched. Never at the root.
        if (!root && loop.best > -TB_WIN_BOUND) {
            // The depth this move would be searched at after its reduction.
            const int32_t lmr_depth = std::max(
                0, depth - 1 -
                       int{REDUCTIONS[quiet][std::min(depth, MAX_DEPTH - 1)][std::min(loop.moves + 1, 255)]});
            if (quiet) {
                // Late move pruning: after this many quiet moves at this
                // depth, the history-ordered rest rarely holds the refutation.
                if (depth <= SEARCH_PARAMS.lmp_depth && quiets_seen > lmp_limit) {
                    picker.skip_quiets();
                    continue;
                }
                // Futility pruning: even a good margin above the evaluation
                // stays at or below alpha, for this quiet move and the later ones.
                if (!node.in_check && lmr_depth <= SEARCH_PARAMS.futility_depth &&
                    node.eval + SEARCH_PARAMS.futility_base + SEARCH_PARAMS.futility_margin * lmr_depth <=
                        alpha) {
                    picker.skip_quiets();
                    continue;
                }
                // History pruning: near the horizon, a quiet move that has
                // failed often enough elsewhere.
                if (lmr_depth <= SEARCH_PARAMS.history_pruning_depth &&
                    quiet_history(m, ply) < -SEARCH_PARAMS.history_pruning_margin * depth)
                    continue;
                // SEE pruning: a quiet move that loses material on its square
                // (castling, whose target may hold the king's own rook, never).
                if (lmr_depth <= SEARCH_PARAMS.see_quiet_depth && !position.is_castling(m) &&
                    !see_passes(position, m, -SEARCH_PARAMS.see_quiet_margin * lmr_depth * lmr_depth))
                    continue;
            } else if (depth <= SEARCH_PARAMS.see_capture_depth &&
                       !see_passes(position, m, -SEARCH_PARAMS.see_capture_margin * depth)) {
                // SEE pruning: a capture that loses too much in the exchange.
                continue;
            }
        }

        const Piece moved = position.mailbox[m.from()];
        // Read before the move is made: the history is indexed by the piece on
        // its from-square and by the side to move.
        const int32_t move_history = quiet ? quiet_history(m, ply) : 0;
        ++loop.moves;
        uint64_t nodes_before = 0;
        if constexpr (root) {
            nodes_before = nodes.get();
            // A long search shows the GUI the root move it is on.
            if (reporter && Clock::now() - start >= REPORT_DETAILS_AFTER) {
                reporter->current_move(root_depth, m, loop.moves);
                reported_since_lines = true;
            }
        }
        table->prefetch(position.hash_after(m));
        position.make_move_with(m, accumulator);
        frame(ply).move = m;
        frame(ply).moved = moved;
        frame(ply).continuation = history.continuation_after(moved, m);
        const int16_t v = search_move<pv>(depth, alpha, beta, ply + 1,
                                          MoveFacts{loop.moves, quiet, move_history}, node, loop.best);
        position.unmake_move_with(m, accumulator);
        frame(ply).move = NO_MOVE;
        // The time manager weighs the best move's share of the whole search's nodes.
        if constexpr (root) root_nodes[m.from()][m.to()] += nodes.get() - nodes_before;

        if (v > loop.best) {
            loop.best = v;
            loop.best_move = m;
            update_pv(ply, m);
            if (v >= beta) {
                update_histories(m, capture, depth, ply, std::span<const uint16_t>(quiets, quiet_count),
                                 std::span<const uint16_t>(captures, capture_count));
                break;
            }
            if (v > alpha) alpha = v;
        }
        if (!capture && quiet_count < MAX_TRIED_QUIETS) quiets[quiet_count++] = m.raw;
        if (capture && capture_count < MAX_TRIED_CAPTURES) captures[capture_count++] = m.raw;
    }
    return loop;
}

template <NodeType Node>
int16_t SearchWorker::search(int32_t depth, int16_t alpha, int16_t beta, Ply ply, bool cut_node) {
    constexpr bool pv = Node != NodeType::NonPV;
    constexpr bool root = Node == NodeType::Root;

    // Set before anything can return, so a parent never copies a stale line.
    if (ply < MAX_PLY) pv_length[ply] = ply;

    if (should_stop()) return 0;
    if (depth >= MAX_DEPTH || ply >= MAX_PLY) return static_eval();
    nodes.increment();
    seldepth = std::max(seldepth, ply);

    // Draws by rule
    if constexpr (!root) {
        int16_t draw;
        if (draw_score(pv, static_cast<int16_t>(-MATE + ply), draw)) return draw;
    }

    // Check extension. Below the deepest iteration an extension would pass
    // the depth guard, so the node returns its evaluation instead; the root
    // is searched all the same, unextended, so that every iteration has a
    // move and a line.
    const bool in_check = position.in_check();
    if (in_check) {
        if (depth < MAX_DEPTH - 1) {
            ++depth;
        } else if constexpr (!root) {
            return static_eval();
        }
    }

    // The horizon: the quiescence search goes on with the node's kind.
    constexpr NodeType horizon = pv ? NodeType::PV : NodeType::NonPV;
    if (depth <= 0) return quiescence_search<horizon>(alpha, beta, ply);

    const int16_t original_alpha = alpha;

    // Transposition table
    const TableProbe tt = probe_table<pv>(depth, alpha, beta, ply);
    if (tt.cutoff) return tt.score;

    // Endgame tables: a result that settles the window ends the node, and
    // is stored deeper than the node, as no search would change it. A PV
    // node searches on for its line, within the result's bound.
    int16_t tb_floor = -SCORE_INFINITE;
    int16_t tb_ceiling = SCORE_INFINITE;
    if constexpr (!root) {
        if (const std::optional<TablebaseResult> tb = probe_tablebases(depth, ply)) {
            if (tb->bound == Exact || (tb->bound == Lower ? tb->score >= beta : tb->score <= alpha)) {
                table->set(TableEntry{position.hash, static_cast<uint8_t>(std::min(depth + 6, MAX_DEPTH - 1)),
                                      score_to_table(tb->score, ply), tb->bound, NO_MOVE, SCORE_NONE});
                return tb->score;
            }
            if constexpr (pv) {
                if (tb->bound == Lower) {
                    tb_floor = tb->score;
                    alpha = std::max(alpha, tb->score);
                } else {
                    tb_ceiling = tb->score;
                }
            }
        }
    }

    // Static evaluation: the table's copy when it has one. The node's
    // estimate is the table's score instead wherever its bound says the true
    // score lies beyond the evaluation on that side.
    int16_t eval = SCORE_NONE;
    bool improving = false;
    if (in_check) {
        frame(ply).static_eval = SCORE_NONE;
    } else {
        const int16_t raw = tt.static_eval != SCORE_NONE ? tt.static_eval : static_eval();
        frame(ply).static_eval = raw;
        eval = raw;
        if (tt.hit && (tt.bound == Exact || (tt.bound == Lower && tt.score > raw) ||
                       (tt.bound == Upper && tt.score < raw)))
            eval = tt.score;
        // Improving: better than at our last move (or the one before, if we
        // were in check then); a position that keeps getting better deserves
        // less pruning and more trust in its cut-offs.
        const int16_t earlier = frame(ply - 2).static_eval != SCORE_NONE ? frame(ply - 2).static_eval
                                                                         : frame(ply - 4).static_eval;
        improving = earlier == SCORE_NONE || raw > earlier;
    }

    // Internal iterative reduction
    if (depth >= SEARCH_PARAMS.iir_depth && !root && tt.move.is_none() && !in_check) --depth;

    if constexpr (!pv) {
        if (!in_check) {
            // Reverse futility pruning
            if (const std::optional<int16_t> v = reverse_futility(depth, beta, eval, improving)) return *v;
            // Null move pruning
            if (const std::optional<int16_t> v = null_move(depth, beta, eval, ply, cut_node)) return *v;
        }
    }

    // The moves
    MoveLoop loop = search_moves<Node>(
        depth, alpha, beta, ply, tt.move,
        NodeState{eval, improving, in_check, cut_node, !tt.move.is_none() && position.is_capture(tt.move)});
    if (loop.moves == 0) return in_check ? static_cast<int16_t>(-MATE + ply) : 0;
    if (stopped()) return loop.best;
    loop.best = std::clamp(loop.best, tb_floor, tb_ceiling);

    // Transposition table store
    const uint8_t bound = loop.best >= beta ? Lower : (pv && loop.best > original_alpha ? Exact : Upper);
    table->set(TableEntry{position.hash, static_cast<uint8_t>(depth), score_to_table(loop.best, ply), bound,
                          loop.best_move, frame(ply).static_eval});
    return loop.best;
}

TARVIX_FORCE_INLINE int32_t SearchWorker::capture_swing() const {
    const Color us = position.side_to_move;
    const Color them = ~us;
    int32_t swing = MATERIAL_MG[Pawn];
    for (Role r : {Queen, Rook, Bishop, Knight}) {
        if (position.pieces(them, r)) {
            swing = MATERIAL_MG[r];
            break;
        }
    }
    const Bitboard seventh = us == White ? RANK_1 << 48 : RANK_1 << 8;
    if (position.pieces(us, Pawn) & seventh) swing += SEARCH_PARAMS.delta_promotion;
    return swing;
}

template <NodeType Node>
int16_t SearchWorker::quiescence_search(int16_t alpha, int16_t beta, Ply ply) {
    static_assert(Node != NodeType::Root);
    constexpr bool pv = Node == NodeType::PV;

    nodes.increment();
    seldepth = std::max(seldepth, ply);
    if (should_stop()) return 0;

    // Draws by rule
    int16_t draw;
    if (draw_score(pv, static_cast<int16_t>(-MATE_BOUND), draw)) return draw;

    // Transposition table: any entry whose bound settles the window, the
    // table move tried first.
    Move tt_move;
    int16_t tt_eval = SCORE_NONE;
    const std::optional<ProbeResult> entry = table->probe(position.hash);
    if (entry) {
        tt_move = entry->best_move;
        tt_eval = entry->static_eval;
        if (!pv) {
            const int16_t s = score_from_table(entry->score, ply);
            if (entry->bound == Exact || (entry->bound == Lower && s >= beta) ||
                (entry->bound == Upper && s <= alpha))
                return s;
        }
    }

    // Stand pat
    const int16_t raw_eval = tt_eval != SCORE_NONE ? tt_eval : static_eval();
    const int16_t stand = raw_eval;
    if (stand >= beta) return stand;
    alpha = std::max(alpha, stand);
    int16_t best = stand;
    Move best_move;

    // Delta pruning: not even the best capture would lift the score to alpha.
    const int16_t margin = saturate16(alpha - stand);
    if (capture_swing() < saturate16(margin - SEARCH_PARAMS.delta_margin)) return stand;

    // The captures that win enough in the exchange to come near alpha
    const int32_t threshold = std::max<int32_t>(saturate16(margin - SEARCH_PARAMS.see_margin), 1);
    MovePicker picker =
        MovePicker::for_quiescence(position, tt_move, threshold, OrderingContext::history_only(history));
    for (Move m = picker.next(position); !m.is_none(); m = picker.next(position)) {
        table->prefetch(position.hash_after(m));
        position.make_move_with(m, accumulator);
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
    table->set(TableEntry{position.hash, 0, score_to_table(best, ply), best >= beta ? Lower : Upper,
                          best_move, raw_eval});
    return best;
}

// The entry points of the searcher's tests: the root, and the quiescence
// search of either kind of node.
template int16_t SearchWorker::search<NodeType::Root>(int32_t, int16_t, int16_t, Ply, bool);
template int16_t SearchWorker::quiescence_search<NodeType::PV>(int16_t, int16_t, Ply);
template int16_t SearchWorker::quiescence_search<NodeType::NonPV>(int16_t, int16_t, Ply);

}  // namespace tarvix
