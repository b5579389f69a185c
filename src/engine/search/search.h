// One worker's node searcher: the principal alpha-beta search in named steps
// (the table, the static evaluation, the pruning before the moves, the move
// loop with its pruning and reductions), the quiescence search below its
// horizon, and the node tests both share (stop, draws, static evaluation).
// It only searches: its root search (root.h) tells it where to stop, which
// root moves to search and which tables to probe, and hears of each root
// move as it goes. Workers of one search share only the transposition
// table, the network and the search's controls (the stop flag, the clock and
// the node counters); the histories are each worker's own, and everything
// else here is private.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

#include "chess/position.h"
#include "chess/score.h"
#include "engine/eval/nnue.h"
#include "engine/search/control.h"
#include "engine/search/history.h"
#include "engine/search/movepicker.h"
#include "engine/search/params.h"
#include "engine/search/time_manager.h"
#include "engine/search/tt.h"
#include "engine/tablebase/settings.h"
#include "engine/tablebase/tablebase.h"

namespace tarvix {

constexpr int MAX_PLY = 128;
// The moves tried before a cut-off that lose history: the first this many
// quiet moves and captures.
constexpr int MAX_TRIED_QUIETS = 64;
constexpr int MAX_TRIED_CAPTURES = 32;
constexpr int MAX_DEPTH = 64;

// Late-move reductions, [quiet][depth][move number]: captures 0, quiet moves 1.
extern uint8_t REDUCTIONS[2][MAX_DEPTH][256];
// Fills REDUCTIONS from the lmr_ parameters; called once at start-up before
// any search, and again when a tuner changes one of them (params.h).
void init_reductions();

// Where a node stands in the tree: the root, a node of the principal
// variation (searched with an open window) or any other (a zero window).
enum class NodeType : uint8_t { Root, PV, NonPV };

// Distance from the root in half-moves. The main search stops at MAX_PLY;
// the quiescence search below it may go further.
using Ply = int;

// What the root node tells the root search above it, move by move. Called
// at the root alone, a few dozen times an iteration: a virtual call costs
// nothing there, and the nodes below never see it.
class RootListener {
public:
    // The `number`th root move of the iteration is about to be searched.
    virtual void move_starting(Move m, int number) = 0;
    // Its search has ended, after `nodes` nodes.
    virtual void move_searched(Move m, uint64_t nodes) = 0;
    // It beat alpha, with `score` and the line `line`: the best move of the
    // iteration so far, which may be played if the search stops before the
    // iteration ends.
    virtual void new_best(Move m, int32_t score, std::span<const Move> line) = 0;

protected:
    ~RootListener() = default;
};

struct Searcher {
    // Where the search stops, as its root search sets it: the node limit,
    // and the hard time limit, read every clock_check_nodes nodes (and then
    // raising the stop flag). Nothing stops it until `armed`: the first
    // iteration takes a millisecond or so, and from then on the search
    // always has a searched move to answer with.
    struct Stops {
        std::optional<uint64_t> nodes;
        std::optional<Duration> hard_limit;
        bool armed = false;
    };
    Stops stops;
    // The iteration's depth, which bounds the extensions (may_extend).
    int32_t root_depth = 0;
    std::span<const Move> root_moves;           // the only root moves searched, when any
    std::span<const Move> excluded_root_moves;  // root moves left out (MultiPV's lines found)
    RootListener* root_listener = nullptr;      // told of each root move; none: nobody is
    // The endgame tables the search probes (null: none), the most pieces of
    // a node probed (0: none), and their settings.
    const Tablebases* tablebases = nullptr;
    int tablebase_pieces = 0;
    TablebaseSettings tablebase_settings;

    Position position;
    NNUEAccumulator accumulator;
    Move pv_table[MAX_PLY][MAX_PLY];
    uint8_t pv_length[MAX_PLY] = {};
    NodeCounter& nodes;
    SearchControl* control;
    TranspositionTable* table;
    // What the search keeps of each ply of the line it is on. The frames
    // start FRAME_OFFSET plies before the root, so that a node can always
    // look two or four plies back.
    struct Frame {
        Move move;                         // made from this ply; NULL_MOVE for a null move
        Piece moved = NO_PIECE;            // the piece that made it
        History::PieceTo* continuation;    // the history of the moves after it
        int32_t static_eval = SCORE_NONE;  // SCORE_NONE in check
        // The move a singular-extension search leaves out of this node's
        // moves; NO_MOVE in every other search of the node.
        Move excluded;
        // Double extensions on the line down to and including this ply's move.
        int double_extensions = 0;
        // The squares the opponent attacks, for the quiet moves' history.
        Bitboard threats = 0;
    };
    static constexpr int FRAME_OFFSET = 4;
    Frame frames[MAX_PLY + FRAME_OFFSET + 1];
    Frame& frame(Ply ply) { return frames[ply + FRAME_OFFSET]; }
    const Frame& frame(Ply ply) const { return frames[ply + FRAME_OFFSET]; }
    History& history;
    Move killers[MAX_PLY][2];
    // The deepest ply of the iteration, kept as a max where a node counts
    // itself; the root search reads and resets it.
    int seldepth = 0;
    // The worker's count of endgame-table probes that answered.
    NodeCounter& tb_hits;

    // The record is large (some 100 kB): build it on the heap.
    // Worker `index` of the search that `search_control` controls.
    Searcher(Position pos, const PerspectiveNet& network, TranspositionTable& tt, History& worker_history,
             SearchControl& search_control, uint64_t index);

    // The line the last root search found, its best move first.
    std::span<const Move> root_line() const { return {&pv_table[0][0], pv_length[0]}; }

    // The stop test run at every node: the flag, the node limit and the
    // clock, once armed.
    bool should_stop();
    // Whether scores of the current search have become meaningless: the flag
    // is up or the node limit is reached. Nothing is stored then.
    bool stopped() const {
        return stops.armed && (control->stopped() || (stops.nodes && nodes.get() >= *stops.nodes));
    }
    // The draws by rule, a repetition counted as the search does: one
    // occurrence within the `ply` plies from the root, or two anywhere.
    // Returns true and sets `score` when the node ends in a draw (or in mate
    // at the fifty-move limit).
    bool draw_score(Ply ply, int32_t mated_score, int32_t& score) const;
    // The network's score, clamped to +-EVAL_LIMIT.
    int32_t static_eval() const;
    // A raw static evaluation of the position plus the correction histories'
    // word on it, faded by the fifty-move count, within +-EVAL_LIMIT.
    int32_t corrected_eval(int32_t raw, Ply ply) const;

    // The principal alpha-beta search of one node: the node tests (stop,
    // depth, draws, mate distance), then the steps below in order.
    // `cut_node`: a zero-window node expected to fail high (the first child
    // of an expected all node, and every child searched reduced).
    template <NodeType Node>
    int32_t search(int32_t depth, int32_t alpha, int32_t beta, Ply ply, bool cut_node = false);
    // The captures below the horizon, from the stand-pat score, with delta
    // pruning. Node is PV or NonPV.
    template <NodeType Node>
    int32_t quiescence_search(int32_t alpha, int32_t beta, Ply ply);

    // The steps of search(), inline in it (search.cpp).
    struct TableProbe {
        Move move;                         // the stored best move; NO_MOVE when none
        int32_t score = 0;                 // the stored score, relative to this node
        int32_t static_eval = SCORE_NONE;  // the stored evaluation of the position
        Bound bound = Bound::None;
        bool pv = false;  // the entry's node was on a principal variation
        int32_t depth = 0;
        bool hit = false;     // an entry was found
        bool cutoff = false;  // the entry settles the node: `score` is its score
    };
    // What the move loop knows of its node before the first move.
    struct NodeState {
        int32_t eval;  // the estimate of the node's score; SCORE_NONE in check
        bool improving;
        bool in_check;
        bool cut_node;
        bool tt_capture;  // the table move is a capture
        bool pv;          // a PV node (or the root)
        bool tt_pv;       // a PV node, or one the table remembers on a principal variation
        const TableProbe* tt;
    };
    struct MoveLoop {
        int32_t best = -SCORE_INFINITE;
        Move best_move;
        int moves = 0;          // moves searched; none means mate or stalemate
        bool multicut = false;  // the node failed high without a move: `best` is its score
    };
    // Reads the table: its move, and a cut-off or a narrower window at a
    // non-PV node whose entry is deep enough.
    // A node with an excluded move reads the entry but never cuts by it: the
    // entry is the whole node's, not the node without that move.
    template <bool Pv>
    inline TableProbe probe_table(int32_t depth, int32_t& alpha, int32_t& beta, Ply ply, bool may_cut);
    // The endgame tables' result of the node, as a score and the bound it
    // is (a win is at least its score: a mate may be quicker), when the
    // tables know it: no castling rights, right after a capture or a pawn
    // move, within the probe limit and at the probe depth.
    struct TablebaseResult {
        int32_t score;
        Bound bound;
    };
    inline std::optional<TablebaseResult> probe_tablebases(int32_t depth, Ply ply);
    // Null move pruning: passes the move; a reduced search that still fails
    // high returns the node's score. Never in check.
    inline std::optional<int32_t> null_move(int32_t depth, int32_t beta, int32_t eval, Ply ply,
                                            bool cut_node);
    // Reverse futility pruning: near the horizon, an evaluation this far
    // above beta returns the node's score. Never in check.
    static inline std::optional<int32_t> reverse_futility(int32_t depth, int32_t beta, int32_t eval,
                                                          bool improving);
    // Every move from the move picker, best first, until one fails high.
    template <NodeType Node>
    inline MoveLoop search_moves(int32_t depth, int32_t alpha, int32_t beta, Ply ply, Move tt_move,
                                 const NodeState& node);
    // One move's subtree, the move made: late-move reductions, then the
    // zero-window and full-window searches of principal variation search.
    // `history` is a quiet move's history, `best` the node's best score so far.
    struct MoveFacts {
        int number;  // 1 for the first move searched
        bool quiet;
        int32_t history;
    };
    template <bool Pv>
    inline int32_t search_move(int32_t depth, int32_t alpha, int32_t beta, Ply child, const MoveFacts& move,
                               const NodeState& node, int32_t best, int32_t extension);
    // Singular extensions for the table move: a search of the node without
    // it, at half the depth and a window below the table's score, tells
    // whether it alone holds the score (extend it), whether another move
    // would fail high too (multi-cut: the node fails high at once,
    // `multicut` set), or whether it is no better than the rest (reduce
    // it). Returns the extension in plies.
    inline int32_t singular_extension(int32_t depth, int32_t beta, Ply ply, Move m, const NodeState& node,
                                      bool& multicut);
    // Whether a node at `ply` may still be searched deeper than its depth:
    // extensions stop at twice the iteration's depth, so that no line of
    // checks or singular moves can grow the tree without bound.
    bool may_extend(Ply ply) const { return ply < 2 * root_depth; }
    // The line of `ply` becomes `m` followed by the line of its child.
    inline void update_pv(Ply ply, Move m);
    // A cut-off by `best`: it gains history (a quiet one also becomes the
    // first killer and the counter move of the move before), and the moves
    // tried before it lose as much, the quiet ones `quiets` only when the
    // best is quiet, the captures `captures` always.
    inline void update_histories(Move best, bool capture, int32_t depth, Ply ply,
                                 std::span<const uint16_t> quiets, std::span<const uint16_t> captures);
    inline void update_quiet(Move m, int32_t bonus, Ply ply);
    // The continuation histories of the move `moved` made to `to` from `ply`.
    inline void update_continuations(Piece moved, Square to, int32_t bonus, Ply ply);
    // What a cut-off at `depth` is worth to the histories.
    static int32_t history_bonus(int32_t depth) {
        return std::min(SEARCH_PARAMS.history_bonus_scale * depth - SEARCH_PARAMS.history_bonus_offset,
                        SEARCH_PARAMS.history_bonus_max);
    }
    inline void update_capture(Move m, int32_t bonus);
    // A quiet move's butterfly and continuation histories together, as the
    // move picker orders by them.
    inline int32_t quiet_history(Move m, Ply ply) const;
    // The ordering context of a node of the main search.
    inline OrderingContext ordering(Ply ply) const;
    // The most one capture can gain: the opponent's best piece, plus a
    // promotion when one of our pawns stands on its seventh rank.
    inline int32_t capture_swing() const;
};

}  // namespace tarvix
