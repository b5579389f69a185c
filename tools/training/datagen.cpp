/*
 * Plays games of the engine against itself and turns their quiet positions into labelled records.
 * GamePlayer::play draws an opening, then at each ply tests for an ending, has choose search the
 * position, keeps the position if it qualifies, adjudicates on the score and makes the move. The
 * score is known at once but the result only at the end, so records are stored with a provisional
 * result that assign_results overwrites. choose uses either the small piece-square search defined
 * here or the engine's search with a network.
 */
#include "training/datagen.h"

#include <algorithm>

#include "chess/movegen.h"
#include "chess/position/fen.h"
#include "chess/rules.h"
#include "engine/eval/psqt.h"
#include "engine/random_opening.h"
#include "engine/search/history.h"
#include "engine/search/silent_search.h"
#include "engine/search/tt.h"

namespace tarvix::training {

namespace {

constexpr int QUIESCENCE_PLIES = 16;
constexpr int VICTIM_VALUE[6] = {1, 3, 3, 5, 9, 0};

// Orders moves: promotions and captures by most valuable victim and least
// valuable attacker, then quiet moves in generation order.
int move_order(const Position& pos, Move m) {
    // Pawn takes queen gets 90 + 6 - 0 = 96 and queen takes pawn 10 + 6 - 4 = 12. A promotion
    // starts at 100, above plain captures, and quiet moves stay at 0. A capture with an empty
    // target square is en passant, counted as a pawn.
    int key = 0;
    if (m.is_promotion()) key += 100 + m.promotion();
    if (pos.is_capture(m)) {
        const Piece victim = pos.mailbox[m.to()];
        key += 10 * (victim.is_none() ? 1 : VICTIM_VALUE[victim.role]) + 6 - pos.mailbox[m.from()].role;
    }
    return key;
}

// A negamax search on the caller's position. Each make_move_with is paired with an
// unmake_move_with, which keeps acc in step with pos and gives the caller its position back.
struct PsqtSearch {
    Position& pos;
    PSQTAccumulator acc;
    uint64_t nodes = 0;

    explicit PsqtSearch(Position& p) : pos(p) { acc.reset(pos); }

    int evaluate() const { return score(pos, acc.mg, acc.eg); }

    int ordered_moves(Move* moves, bool captures_only) {
        MoveGen gen = captures_only ? MoveGen::captures(pos) : MoveGen(pos);
        int n = 0;
        int keys[MAX_MOVES];
        for (Move m = gen.next(); !m.is_none() && n < int{MAX_MOVES}; m = gen.next()) {
            const int key = move_order(pos, m);
            int i = n++;
            // Insertion sort, highest key first. The strict comparison leaves moves with equal
            // keys in generation order, so the search is repeatable.
            for (; i > 0 && keys[i - 1] < key; --i) {
                keys[i] = keys[i - 1];
                moves[i] = moves[i - 1];
            }
            keys[i] = key;
            moves[i] = m;
        }
        return n;
    }

    int quiescence(int alpha, int beta, int qply) {
        ++nodes;
        const int stand_pat = evaluate();
        // The side to move need not capture, so the static score is a lower bound. The ply limit
        // ends long capture sequences with that same score.
        if (stand_pat >= beta || qply >= QUIESCENCE_PLIES) return stand_pat;
        alpha = std::max(alpha, stand_pat);
        Move moves[MAX_MOVES];
        const int n = ordered_moves(moves, true);
        int best = stand_pat;
        for (int i = 0; i < n; ++i) {
            pos.make_move_with(moves[i], acc);
            // The child's score is from the opponent's side, so it is negated and the window
            // turned round: (20, 50) becomes (-50, -20).
            const int v = -quiescence(-beta, -alpha, qply + 1);
            pos.unmake_move_with(moves[i], acc);
            if (v > best) {
                best = v;
                if (v > alpha) alpha = v;
                if (v >= beta) break;
            }
        }
        return best;
    }

    int search(int depth, int alpha, int beta, int ply, Move* best_move) {
        // Returns before counting the node, because quiescence counts it.
        if (depth <= 0) return quiescence(alpha, beta, 0);
        ++nodes;
        Move moves[MAX_MOVES];
        const int n = ordered_moves(moves, false);
        // Adding ply makes a quicker mate score higher for the winner: mate at ply 1 reaches the
        // root as MATE - 1, at ply 3 as MATE - 3.
        if (n == 0) return pos.in_check() ? -MATE + ply : 0;
        int best = -SCORE_INFINITE;
        for (int i = 0; i < n; ++i) {
            pos.make_move_with(moves[i], acc);
            const int v = -search(depth - 1, -beta, -alpha, ply + 1, nullptr);
            pos.unmake_move_with(moves[i], acc);
            if (v > best) {
                best = v;
                if (best_move) *best_move = moves[i];
                if (v > alpha) alpha = v;
                if (v >= beta) break;
            }
        }
        return best;
    }
};

}  // namespace

void assign_results(std::vector<Record>& positions, Outcome white_result) {
    // After a white win, records with White to move get Win and those with Black to move get Loss;
    // a draw stays a draw.
    for (Record& r : positions) r.result = r.side_to_move == White ? white_result : flip(white_result);
}

bool keep_position(const Position& pos, const Choice& choice, int ply, const GenConfig& config) {
    return ply >= config.min_ply && !pos.in_check() && !choice.best.is_none() &&
           !pos.is_capture(choice.best) && !choice.best.is_promotion() &&
           std::abs(int{choice.score}) < MATE_BOUND;
}

std::optional<GameEnd> rule_ending(const Position& pos) {
    // Tested first, so a mate given on the move that completes the fifty-move count is still a
    // mate.
    if (MoveGen(pos).empty()) return pos.in_check() ? GameEnd::Checkmate : GameEnd::Stalemate;
    if (fifty_moves_reached(pos)) return GameEnd::FiftyMoves;
    if (repeated(pos, 2)) return GameEnd::Repetition;
    // The narrower material rule: games go on with a bishop each on squares
    // of one colour (they end by another rule or by adjudication).
    if (at_most_one_minor(pos)) return GameEnd::InsufficientMaterial;
    return std::nullopt;
}

Choice psqt_search(Position& pos, int depth) {
    PsqtSearch s(pos);
    Move best = NO_MOVE;
    // A depth of at least 1 is needed for a move: at 0 the search goes straight to quiescence,
    // which does not set best.
    const int v = s.search(std::max(1, depth), -SCORE_INFINITE, SCORE_INFINITE, 0, &best);
    return Choice{best, static_cast<int16_t>(std::clamp<int>(v, -MATE, MATE)), s.nodes};
}

GamePlayer::GamePlayer(const GenConfig& config, const PerspectiveNet* net,
                       const std::vector<std::string>* book, uint64_t seed)
    : config_(config), net_(net), book_(book), rng_(seed) {
    // Checked once here, because choose dereferences net_ without a test.
    if (config_.labeller == Labeller::Search && !net_) fatal("the engine's search needs a network");
}

GamePlayer::~GamePlayer() = default;

std::optional<Position> GamePlayer::opening() {
    static const std::string start[] = {START_FEN};
    const bool from_book = book_ && !book_->empty();
    std::optional<Position> pos =
        random_opening(from_book ? std::span<const std::string>(*book_) : std::span<const std::string>(start),
                       from_book ? config_.book_plies : config_.random_plies, 2, rng_);
    // An opening that is already over is turned down. play then asks again, and rng_ has moved on,
    // so the next draw can differ.
    if (!pos || rule_ending(*pos)) return std::nullopt;
    return pos;
}

GameRecord GamePlayer::play(const std::atomic<bool>& stop) {
    GameRecord game;
    // A fresh table for every game keeps games independent of each other, so
    // that a seed and a game's place in the stream decide the game.
    if (config_.labeller == Labeller::Search) {
        // Dropped before the new table is created, so that two are not held at once.
        table_.reset();
        table_ = TranspositionTable::create(config_.table_mb * TranspositionTable::ENTRIES_PER_MIB);
        if (!table_) fatal("cannot allocate the transposition table");
        if (!history_) history_ = std::make_unique<History>();
        history_->clear();
    }
    // Draw openings until one is playable and not already decided.
    std::optional<Position> start;
    while (!start) {
        if (stop.load(std::memory_order_relaxed)) return game;
        start = opening();
        if (start && std::abs(int{choose(*start).score}) > config_.max_opening_score) start.reset();
    }
    Position pos = *start;
    // Half-moves since the start of a game, taken from the opening's counters: move 5 with Black
    // to move is 2 * 4 + 1 = 9.
    int ply = 2 * (pos.fullmove - 1) + pos.side_to_move;
    int win_run = 0, draw_run = 0, win_sign = 0;
    NoAccumulator none;
    while (true) {
        if (stop.load(std::memory_order_relaxed)) {
            game.end = GameEnd::Stopped;
            // An unfinished game has no result to label its positions with.
            game.positions.clear();
            return game;
        }
        // Must come before choose: past this point the position has a legal move, which the fatal
        // check below relies on.
        if (auto end = rule_ending(pos)) {
            game.end = *end;
            game.white_result = *end != GameEnd::Checkmate  ? Outcome::Draw
                                : pos.side_to_move == White ? Outcome::Loss
                                                            : Outcome::Win;
            break;
        }
        if (ply >= config_.max_plies) {
            game.end = GameEnd::MaxLength;
            game.white_result = Outcome::Draw;
            break;
        }
        const Choice c = choose(pos);
        if (c.best.is_none()) fatal("a search of a position with legal moves found no move");
        if (keep_position(pos, c, ply, config_))
            game.positions.push_back(make_record(pos, c.score, Outcome::Draw));

        // Adjudication, on the score from white's point of view.
        const int white_score = pos.side_to_move == White ? c.score : -c.score;
        const int sign = white_score > 0 ? 1 : -1;
        if (std::abs(white_score) >= config_.win_score) {
            // With a win_score of 500, white scores of 600, 700 and -650 give runs of 1, 2 and 1.
            // A score under the limit sets the run to 0.
            win_run = sign == win_sign ? win_run + 1 : 1;
            win_sign = sign;
        } else {
            win_run = 0;
        }
        if (win_run >= config_.win_plies) {
            game.end = GameEnd::AdjudicatedWin;
            game.white_result = win_sign > 0 ? Outcome::Win : Outcome::Loss;
            break;
        }
        draw_run =
            ply >= config_.draw_after && std::abs(white_score) <= config_.draw_score ? draw_run + 1 : 0;
        if (draw_run >= config_.draw_plies) {
            game.end = GameEnd::AdjudicatedDraw;
            game.white_result = Outcome::Draw;
            break;
        }
        pos.make_move_with(c.best, none);
        ++ply;
        ++game.plies;
    }
    // Each break above leads here with white_result set.
    assign_results(game.positions, game.white_result);
    return game;
}

Choice GamePlayer::choose(Position& pos) {
    if (config_.labeller == Labeller::Psqt) {
        Choice c = psqt_search(pos, config_.psqt_depth);
        nodes_ += c.nodes;
        return c;
    }
    // The table and the histories last the game.
    const WorkerOutput out = silent_search(pos, config_.nodes, *table_, *history_, *net_);
    nodes_ += out.stats.nodes;
    return Choice{out.result.best_move, static_cast<int16_t>(out.result.score), out.stats.nodes};
}

}  // namespace tarvix::training
