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
// MAX_PLY plies of the main search and the captures and evasions of
// quiescence below it, which end by MAX_QUIESCENCE_PLY.
constexpr std::size_t LINE_RESERVE = 512;
constexpr Ply MAX_QUIESCENCE_PLY = 3 * MAX_PLY;
static_assert(MAX_QUIESCENCE_PLY + 64 <= static_cast<Ply>(LINE_RESERVE));

int32_t neg(int32_t v) { return -v; }

}  // namespace

// Forces a step of the search into its node: the steps are named for
// reading and must cost nothing, whatever the compiler makes of their size.
#define TARVIX_FORCE_INLINE [[gnu::always_inline]] inline

Searcher::Searcher(Position pos, const PerspectiveNet& network, TranspositionTable& tt,
                   History& worker_history, SearchControl& search_control, uint64_t index)
    : position(std::move(pos)),
      accumulator(network, position),
      nodes(search_control.counter(index)),
      control(&search_control),
      table(&tt),
      history(worker_history),
      tb_hits(search_control.tb_hits(index)) {
    for (Frame& f : frames) f.continuation = history.no_continuation();
    // Make and unmake then never reallocate along the search line.
    position.past_states.reserve(position.past_states.size() + LINE_RESERVE);
    accumulator.reserve(LINE_RESERVE);
    accumulator.reset(position);
}

bool Searcher::should_stop() {
    if (!stops.armed) return false;
    if (control->stopped()) return true;
    if (stops.nodes && nodes.get() >= *stops.nodes) return true;
    // A pondering search has no clock yet; from "ponderhit" on it counts.
    if (stops.hard_limit && nodes.get() % SEARCH_PARAMS.clock_check_nodes == 0 && !control->pondering() &&
        control->elapsed() >= *stops.hard_limit) {
        control->stop_flag().store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

bool Searcher::draw_score(Ply ply, int32_t mated_score, int32_t& score) const {
    if (fifty_moves_reached(position)) {
        score = is_checkmate(position) ? mated_score : 0;
        return true;
    }
    if (insufficient_material(position) || repetition_draw(position, ply)) {
        score = 0;
        return true;
    }
    return false;
}

int32_t Searcher::static_eval() const {
    const int32_t v = accumulator.evaluate(position);
    return std::clamp<int32_t>(v, -EVAL_LIMIT, EVAL_LIMIT);
}

int32_t Searcher::corrected_eval(int32_t raw, Ply ply) const {
    // As the fifty-move count runs on, the evaluation fades toward the draw
    // the rule brings nearer: an edge that makes no progress is worth less.
    // Far below the root, in the quiescence search's long lines, no frame
    // tells the last move.
    const Frame* last = ply <= MAX_PLY ? &frame(ply - 1) : nullptr;
    const int32_t correction = last ? history.correction(position, last->moved, last->move.to())
                                    : history.correction(position, NO_PIECE, 0);
    const int32_t faded = (raw + correction) * (SEARCH_PARAMS.fifty_move_scale - position.halfmove_clock) /
                          SEARCH_PARAMS.fifty_move_scale;
    return std::clamp<int32_t>(faded, -EVAL_LIMIT, EVAL_LIMIT);
}

// ---------------------------------------------------------------------------
// The steps of a node, in the order search() takes them.

template <bool Pv>
TARVIX_FORCE_INLINE Searcher::TableProbe Searcher::probe_table(int32_t depth, int32_t& alpha, int32_t& beta,
                                                               Ply ply, bool may_cut) {
    TableProbe probe;
    const std::optional<TableEntry> entry = table->probe(position.hash, ply);
    if (!entry) return probe;
    probe.hit = true;
    probe.move = entry->move;
    probe.score = entry->score;
    probe.static_eval = entry->static_eval;
    probe.bound = entry->bound;
    probe.depth = entry->depth;
    probe.pv = entry->pv;
    // PV nodes never cut: their line and score must come from a search. Nor
    // does the reply to a null move, nor a node near the fifty-move rule,
    // whose draw the stored score may not have seen.
    if (Pv || !may_cut || entry->depth < depth || frame(ply - 1).move == NULL_MOVE ||
        position.halfmove_clock >= SEARCH_PARAMS.tt_cutoff_halfmove_limit)
        return probe;
    if (entry->bound == Bound::Exact) {
        probe.cutoff = true;
        return probe;
    }
    if (bounds_below(entry->bound)) alpha = std::max(alpha, probe.score);
    if (bounds_above(entry->bound)) beta = std::min(beta, probe.score);
    probe.cutoff = alpha >= beta;
    return probe;
}

TARVIX_FORCE_INLINE std::optional<Searcher::TablebaseResult> Searcher::probe_tablebases(int32_t depth,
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
    const int32_t win = TB_WIN - ply;
    switch (*wdl) {
        case TablebaseWdl::Win:
            return TablebaseResult{win, Bound::Lower};
        case TablebaseWdl::CursedWin:
            return rule ? TablebaseResult{1, Bound::Exact} : TablebaseResult{win, Bound::Lower};
        case TablebaseWdl::Draw:
            return TablebaseResult{0, Bound::Exact};
        case TablebaseWdl::BlessedLoss:
            return rule ? TablebaseResult{-1, Bound::Exact} : TablebaseResult{neg(win), Bound::Upper};
        case TablebaseWdl::Loss:
            return TablebaseResult{neg(win), Bound::Upper};
    }
    return std::nullopt;
}

TARVIX_FORCE_INLINE std::optional<int32_t> Searcher::null_move(int32_t depth, int32_t beta, int32_t eval,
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
    const int32_t v =
        neg(search<NodeType::NonPV>(depth - reduction, neg(beta), -beta + 1, ply + 1, !cut_node));
    position.unmake_null_move_with(accumulator);
    frame(ply).move = NO_MOVE;
    if (v < beta) return std::nullopt;
    // A mate or a table's win found with a free move proves neither: the
    // node only fails high.
    return v > TB_WIN_BOUND ? beta : v;
}

TARVIX_FORCE_INLINE std::optional<int32_t> Searcher::reverse_futility(int32_t depth, int32_t beta,
                                                                      int32_t eval, bool improving) {
    // Mates and tables' results are exact distances, not margins: leave
    // them alone.
    if (is_decisive(beta) || is_decisive(eval) || depth > SEARCH_PARAMS.rfp_depth) return std::nullopt;
    const int32_t t = eval - SEARCH_PARAMS.rfp_margin * (depth - (improving ? 1 : 0));
    if (t < beta) return std::nullopt;
    // Halfway to beta: the evaluation overstates what a search would find.
    return (eval + beta) / 2;
}

template <bool Pv>
TARVIX_FORCE_INLINE int32_t Searcher::search_move(int32_t depth, int32_t alpha, int32_t beta, Ply child,
                                                  const MoveFacts& move, const NodeState& node, int32_t best,
                                                  int32_t extension) {
    const int32_t zw_alpha = -alpha - 1;
    int32_t new_depth = depth - 1 + extension;
    int32_t v = -SCORE_INFINITE;
    if (depth >= SEARCH_PARAMS.lmr_depth && move.number > 1 + (Pv ? 1 : 0)) {
        // Late move reductions: a late move is searched shallower, the more
        // so the less it promises, and again at full depth if it beats alpha.
        int32_t r = REDUCTIONS[move.quiet][std::min(depth, MAX_DEPTH - 1)][std::min(move.number, 255)];
        if (Pv) --r;
        if (node.tt_pv) --r;
        if (position.in_check()) --r;
        if (node.cut_node) ++r;
        if (!node.improving) ++r;
        if (node.tt_capture) ++r;
        if (move.quiet) r -= move.history / SEARCH_PARAMS.lmr_history_divisor;
        const int32_t reduced = std::clamp(new_depth - r, 1, new_depth);
        v = neg(search<NodeType::NonPV>(reduced, zw_alpha, neg(alpha), child, true));
        if (v > alpha && reduced < new_depth) {
            // A move that beat the best by far deserves a deeper look (an
            // extension, within their bound); one that barely reached it, a
            // shallower one.
            if (v > best + SEARCH_PARAMS.lmr_deeper_margin && may_extend(child - 1)) ++new_depth;
            if (v < best + SEARCH_PARAMS.lmr_shallower_margin) --new_depth;
            if (reduced < new_depth) {
                v = neg(search<NodeType::NonPV>(new_depth, zw_alpha, neg(alpha), child, !node.cut_node));
                // The full search's verdict on a quiet move the reduced one
                // misjudged teaches its continuation histories.
                if (move.quiet) {
                    const Frame& made = frame(child - 1);
                    if (v <= alpha)
                        update_continuations(made.moved, made.move.to(), -history_bonus(new_depth),
                                             child - 1);
                    if (v >= beta)
                        update_continuations(made.moved, made.move.to(), history_bonus(new_depth), child - 1);
                }
            }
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

TARVIX_FORCE_INLINE int32_t Searcher::singular_extension(int32_t depth, int32_t beta, Ply ply, Move m,
                                                         const NodeState& node, bool& multicut) {
    const TableProbe& tt = *node.tt;
    const int32_t singular_beta = tt.score - SEARCH_PARAMS.se_margin * depth / 16;
    frame(ply).excluded = m;
    const int32_t v =
        search<NodeType::NonPV>((depth - 1) / 2, singular_beta - 1, singular_beta, ply, node.cut_node);
    frame(ply).excluded = NO_MOVE;
    if (stopped()) return 0;
    if (v < singular_beta) {
        // Singular: every other move falls short of the table move's score.
        // One found far short deserves more, within a budget per line.
        if (!node.pv && frame(ply - 1).double_extensions < SEARCH_PARAMS.se_double_max &&
            v < singular_beta - SEARCH_PARAMS.se_double_margin) {
            if (!position.is_capture(m) && !m.is_promotion() &&
                v < singular_beta - SEARCH_PARAMS.se_triple_margin)
                return 3;
            return 2;
        }
        return 1;
    }
    // Multi-cut: another move also beats beta without the table move, so
    // the node fails high whichever it plays.
    if (singular_beta >= beta) {
        multicut = true;
        return 0;
    }
    // Not singular: the table move is one good move among several. Where
    // its score already settles the node, or the node is expected to fail
    // high anyway, it is searched shallower.
    if (tt.score >= beta) return -2;
    if (node.cut_node) return -1;
    return 0;
}

TARVIX_FORCE_INLINE void Searcher::update_pv(Ply ply, Move m) {
    pv_table[ply][ply] = m;
    if (ply + 1 < MAX_PLY) {
        const uint8_t end = pv_length[ply + 1];
        for (int i = ply + 1; i < end; ++i) pv_table[ply][i] = pv_table[ply + 1][i];
        pv_length[ply] = end;
    } else {
        pv_length[ply] = static_cast<uint8_t>(ply + 1);
    }
}

TARVIX_FORCE_INLINE void Searcher::update_quiet(Move m, int32_t bonus, Ply ply) {
    History::update(history.quiet(position.side_to_move, frame(ply).threats, m), bonus);
    const Piece moved = position.mailbox[m.from()];
    History::update(
        history.pawn_history[History::pawn_history_index(position.pawn_hash)][piece_index(moved)][m.to()],
        bonus);
    update_continuations(moved, m.to(), bonus, ply);
}

TARVIX_FORCE_INLINE void Searcher::update_continuations(Piece moved, Square to, int32_t bonus, Ply ply) {
    const int p = piece_index(moved);
    for (const Ply back : OrderingContext::CONTINUATION_PLIES) {
        const Frame& earlier = frame(ply - back);
        if (earlier.moved.is_none()) continue;  // no move there, or a null move
        History::update((*earlier.continuation)[p][to], bonus);
    }
}

TARVIX_FORCE_INLINE void Searcher::update_capture(Move m, int32_t bonus) {
    const Role victim = position.is_en_passant(m) ? Pawn : position.mailbox[m.to()].kind();
    History::update(history.capture[piece_index(position.mailbox[m.from()])][m.to()][victim], bonus);
}

TARVIX_FORCE_INLINE void Searcher::update_histories(Move best, bool capture, int32_t depth, Ply ply,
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

TARVIX_FORCE_INLINE int32_t Searcher::quiet_history(Move m, Ply ply) const {
    const int p = piece_index(position.mailbox[m.from()]);
    int32_t h = history.quiet(position.side_to_move, frame(ply).threats, m) +
                history.pawn_history[History::pawn_history_index(position.pawn_hash)][p][m.to()];
    for (const Ply back : OrderingContext::CONTINUATION_PLIES)
        h += (*frame(ply - back).continuation)[p][m.to()];
    return h;
}

TARVIX_FORCE_INLINE OrderingContext Searcher::ordering(Ply ply) const {
    const Frame& before = frame(ply - 1);
    const Move counter =
        before.moved.is_none() ? NO_MOVE : history.counter[piece_index(before.moved)][before.move.to()];
    OrderingContext context{&history,
                            {},
                            {killers[ply][0], killers[ply][1]},
                            counter,
                            frame(ply).threats,
                            &history.pawn_history[History::pawn_history_index(position.pawn_hash)]};
    for (int i = 0; i < OrderingContext::CONTINUATIONS; ++i)
        context.continuation[i] = frame(ply - OrderingContext::CONTINUATION_PLIES[i]).continuation;
    return context;
}

template <NodeType Node>
TARVIX_FORCE_INLINE Searcher::MoveLoop Searcher::search_moves(int32_t depth, int32_t alpha, int32_t beta,
                                                              Ply ply, Move tt_move, const NodeState& node) {
    constexpr bool pv = Node != NodeType::NonPV;
    constexpr bool root = Node == NodeType::Root;
    MovePicker picker(position, tt_move, ordering(ply));
    MoveLoop loop;
    uint16_t quiets[MAX_TRIED_QUIETS];
    int quiet_count = 0;
    uint16_t captures[MAX_TRIED_CAPTURES];
    int capture_count = 0;
    int quiets_seen = 0;
    const int lmp_limit =
        (SEARCH_PARAMS.lmp_base + depth * depth) / (node.improving ? 1 : SEARCH_PARAMS.lmp_divisor);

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
        if (m == frame(ply).excluded) continue;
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

        // Singular extensions
        int32_t extension = 0;
        if (!root && m == tt_move && frame(ply).excluded.is_none() && depth >= SEARCH_PARAMS.se_depth &&
            may_extend(ply) && bounds_below(node.tt->bound) &&
            node.tt->depth >= depth - SEARCH_PARAMS.se_tt_depth && !is_decisive(node.tt->score)) {
            extension = singular_extension(depth, beta, ply, m, node, loop.multicut);
            if (loop.multicut) {
                loop.best = node.tt->score - SEARCH_PARAMS.se_margin * depth / 16;
                return loop;
            }
        }
        frame(ply).double_extensions = frame(ply - 1).double_extensions + (extension >= 2 ? 1 : 0);

        const Piece moved = position.mailbox[m.from()];
        // Read before the move is made: the history is indexed by the piece on
        // its from-square and by the side to move.
        const int32_t move_history = quiet ? quiet_history(m, ply) : 0;
        ++loop.moves;
        uint64_t nodes_before = 0;
        if constexpr (root) {
            nodes_before = nodes.get();
            if (root_listener) root_listener->move_starting(m, loop.moves);
        }
        table->prefetch(position.hash_after(m));
        position.make_move_with(m, accumulator);
        frame(ply).move = m;
        frame(ply).moved = moved;
        frame(ply).continuation = history.continuation_after(moved, m);
        const int32_t v =
            search_move<pv>(depth, alpha, beta, ply + 1, MoveFacts{loop.moves, quiet, move_history}, node,
                            loop.best, extension);
        position.unmake_move_with(m, accumulator);
        frame(ply).move = NO_MOVE;
        if constexpr (root) {
            if (root_listener) root_listener->move_searched(m, nodes.get() - nodes_before);
            // A move whose search was cut short has no score.
            if (stopped()) break;
        }

        if (v > loop.best) {
            loop.best = v;
            loop.best_move = m;
            update_pv(ply, m);
            // The iteration's best so far, above the window's floor: should
            // the search stop before the iteration ends, it may be played.
            if constexpr (root) {
                if (v > alpha && root_listener) root_listener->new_best(m, v, root_line());
            }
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
int32_t Searcher::search(int32_t depth, int32_t alpha, int32_t beta, Ply ply, bool cut_node) {
    constexpr bool pv = Node != NodeType::NonPV;
    constexpr bool root = Node == NodeType::Root;

    // Set before anything can return, so a parent never copies a stale line.
    if (ply < MAX_PLY) pv_length[ply] = ply;

    if (should_stop()) return 0;
    if (depth >= MAX_DEPTH || ply >= MAX_PLY) return static_eval();
    nodes.increment();
    seldepth = std::max(seldepth, ply);

    if constexpr (!root) {
        // Draws by rule
        int32_t draw;
        if (draw_score(ply, -MATE + ply, draw)) return draw;
        // Mate distance pruning: a mate found nearer the root bounds what
        // this node can be worth.
        alpha = std::max(alpha, -MATE + ply);
        beta = std::min(beta, MATE - ply - 1);
        if (alpha >= beta) return alpha;
    }

    // No extension for being in check: the evasions are few, and the
    // quiescence search searches them all at the horizon.
    const bool in_check = position.in_check();

    // The horizon: the quiescence search goes on with the node's kind.
    constexpr NodeType horizon = pv ? NodeType::PV : NodeType::NonPV;
    if (depth <= 0) return quiescence_search<horizon>(alpha, beta, ply);

    const int32_t original_alpha = alpha;
    // A singular-extension search of this node: the same position without
    // one of its moves.
    const bool excluding = !frame(ply).excluded.is_none();

    // Transposition table
    const TableProbe tt = probe_table<pv>(depth, alpha, beta, ply, !excluding);
    if (tt.cutoff) return tt.score;
    // On the principal variation now, or once: the table remembers it.
    const bool tt_pv = pv || tt.pv;

    // Endgame tables: a result that settles the window ends the node, and
    // is stored deeper than the node, as no search would change it. A PV
    // node searches on for its line, within the result's bound.
    int32_t tb_floor = -SCORE_INFINITE;
    int32_t tb_ceiling = SCORE_INFINITE;
    if (!root && !excluding) {
        if (const std::optional<TablebaseResult> tb = probe_tablebases(depth, ply)) {
            if (tb->bound == Bound::Exact ||
                (tb->bound == Bound::Lower ? tb->score >= beta : tb->score <= alpha)) {
                table->store(position.hash, ply,
                             TableEntry{NO_MOVE, tb->score, SCORE_NONE,
                                        static_cast<uint8_t>(
                                            std::min(depth + SEARCH_PARAMS.tb_store_depth, MAX_DEPTH - 1)),
                                        tb->bound, tt_pv});
                return tb->score;
            }
            if constexpr (pv) {
                if (tb->bound == Bound::Lower) {
                    tb_floor = tb->score;
                    alpha = std::max(alpha, tb->score);
                } else {
                    tb_ceiling = tb->score;
                }
            }
        }
    }

    // Static evaluation: the table's copy when it has one, corrected by what
    // searches of positions alike found it off by. The node's estimate is the
    // table's score instead wherever its bound says the true score lies
    // beyond the evaluation on that side.
    int32_t raw_eval = SCORE_NONE;
    int32_t eval = SCORE_NONE;
    bool improving = false;
    if (in_check) {
        frame(ply).static_eval = SCORE_NONE;
    } else {
        raw_eval = tt.static_eval != SCORE_NONE ? tt.static_eval : static_eval();
        const int32_t corrected = corrected_eval(raw_eval, ply);
        frame(ply).static_eval = corrected;
        eval = corrected;
        if (tt.hit && ((bounds_below(tt.bound) && tt.score > corrected) ||
                       (bounds_above(tt.bound) && tt.score < corrected)))
            eval = tt.score;
        // Improving: better than at our last move (or the one before, if we
        // were in check then); a position that keeps getting better deserves
        // less pruning and more trust in its cut-offs.
        const int32_t earlier = frame(ply - 2).static_eval != SCORE_NONE ? frame(ply - 2).static_eval
                                                                         : frame(ply - 4).static_eval;
        improving = earlier == SCORE_NONE || corrected > earlier;
    }

    // Internal iterative reduction
    if (depth >= SEARCH_PARAMS.iir_depth && !root && tt.move.is_none() && !in_check) --depth;

    if constexpr (!pv) {
        if (!in_check) {
            // Reverse futility pruning
            if (const std::optional<int32_t> v = reverse_futility(depth, beta, eval, improving)) return *v;
            if (!excluding) {
                // Null move pruning
                if (const std::optional<int32_t> v = null_move(depth, beta, eval, ply, cut_node)) return *v;
            }
        }
    }

    // The moves, ordered knowing what the opponent attacks
    frame(ply).threats = position.attacked_by(~position.side_to_move);
    MoveLoop loop =
        search_moves<Node>(depth, alpha, beta, ply, tt.move,
                           NodeState{eval, improving, in_check, cut_node,
                                     !tt.move.is_none() && position.is_capture(tt.move), pv, tt_pv, &tt});
    if (loop.multicut) return loop.best;
    // No move: mate or stalemate, or only the excluded move, which then
    // holds the node alone.
    if (loop.moves == 0) return excluding ? alpha : in_check ? -MATE + ply : 0;
    if (stopped() || excluding) return loop.best;
    loop.best = std::clamp(loop.best, tb_floor, tb_ceiling);

    const Bound bound =
        loop.best >= beta ? Bound::Lower : (pv && loop.best > original_alpha ? Bound::Exact : Bound::Upper);

    // Correction history: a quiet result (no capture played, no mate) that
    // says the evaluation was too low (a fail high above it) or too high (a
    // fail low below it), or an exact score, teaches how far off it was.
    const int32_t corrected = frame(ply).static_eval;
    if (!in_check && (loop.best_move.is_none() || !position.is_capture(loop.best_move)) &&
        !is_decisive(loop.best) && !(bound == Bound::Lower && loop.best <= corrected) &&
        !(bound == Bound::Upper && loop.best >= corrected))
        history.update_correction(position, frame(ply - 1).moved, frame(ply - 1).move.to(), depth,
                                  loop.best - raw_eval);

    // Transposition table store: the raw evaluation, which the corrections
    // are added to when it is read again.
    table->store(position.hash, ply,
                 TableEntry{loop.best_move, loop.best, raw_eval, static_cast<uint8_t>(depth), bound, tt_pv});
    return loop.best;
}

TARVIX_FORCE_INLINE int32_t Searcher::capture_swing() const {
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
int32_t Searcher::quiescence_search(int32_t alpha, int32_t beta, Ply ply) {
    static_assert(Node != NodeType::Root);
    constexpr bool pv = Node == NodeType::PV;

    nodes.increment();
    seldepth = std::max(seldepth, ply);
    if (should_stop()) return 0;

    // Draws by rule
    int32_t draw;
    if (draw_score(ply, -MATE_BOUND, draw)) return draw;

    // Transposition table: any entry whose bound settles the window, the
    // table move tried first.
    Move tt_move;
    int32_t tt_eval = SCORE_NONE;
    const std::optional<TableEntry> entry = table->probe(position.hash, ply);
    if (entry) {
        tt_move = entry->move;
        tt_eval = entry->static_eval;
        if (!pv && (entry->bound == Bound::Exact || (bounds_below(entry->bound) && entry->score >= beta) ||
                    (bounds_above(entry->bound) && entry->score <= alpha)))
            return entry->score;
    }

    // In check there is no standing pat: every evasion is searched, and a
    // node without one is mate. So a mate the horizon cuts into is still
    // found, and a check never hides a lost piece behind the evaluation.
    const bool in_check = position.in_check();
    int32_t raw_eval = SCORE_NONE;
    int32_t best = -MATE + ply;
    Move best_move;
    int32_t threshold = 0;
    if (!in_check) {
        // Stand pat
        raw_eval = tt_eval != SCORE_NONE ? tt_eval : static_eval();
        const int32_t stand = corrected_eval(raw_eval, ply);
        if (stand >= beta) return stand;
        alpha = std::max(alpha, stand);
        best = stand;

        // Delta pruning: not even the best capture would lift the score to alpha.
        const int32_t margin = alpha - stand;
        if (capture_swing() < margin - SEARCH_PARAMS.delta_margin) return stand;

        // The captures that win enough in the exchange to come near alpha
        threshold = std::max(margin - SEARCH_PARAMS.see_margin, 1);
    } else if (ply >= MAX_QUIESCENCE_PLY) {
        // Far below the root a line of checks ends at the evaluation, so that
        // no line outgrows the worker's stacks.
        return static_eval();
    }
    MovePicker picker = in_check ? MovePicker(position, tt_move, OrderingContext::history_only(history))
                                 : MovePicker::for_quiescence(position, tt_move, threshold,
                                                              OrderingContext::history_only(history));
    for (Move m = picker.next(position); !m.is_none(); m = picker.next(position)) {
        table->prefetch(position.hash_after(m));
        if (ply < MAX_PLY) {
            frame(ply).move = m;
            frame(ply).moved = position.mailbox[m.from()];
        }
        position.make_move_with(m, accumulator);
        const int32_t v = neg(quiescence_search<Node>(neg(beta), neg(alpha), ply + 1));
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
    table->store(position.hash, ply,
                 TableEntry{best_move, best, raw_eval, 0, best >= beta ? Bound::Lower : Bound::Upper,
                            pv || (entry && entry->pv)});
    return best;
}

// The entry points of the searcher's tests: the root, a zero-window node
// (run with an excluded move, as a singular-extension search runs it), and
// the quiescence search of either kind of node.
template int32_t Searcher::search<NodeType::Root>(int32_t, int32_t, int32_t, Ply, bool);
template int32_t Searcher::search<NodeType::NonPV>(int32_t, int32_t, int32_t, Ply, bool);
template int32_t Searcher::quiescence_search<NodeType::PV>(int32_t, int32_t, Ply);
template int32_t Searcher::quiescence_search<NodeType::NonPV>(int32_t, int32_t, Ply);

}  // namespace tarvix
