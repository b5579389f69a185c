// Training-data generation: games from random or book openings, each move
// chosen and scored by a search, and the quiet positions of each game kept
// with the search score and, once the game is over, its result.
//
// Two labellers: a small alpha-beta search on the hand-made piece-square
// evaluation (the first generation, when no trained network exists yet) and
// the engine's own search under a node limit with a network (every later
// generation). Games that are clearly decided are adjudicated, so that no
// time goes into playing out won positions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"
#include "chess/score.h"
#include "training/data_format.h"

namespace tarvix {
struct PerspectiveNet;
class TranspositionTable;
struct History;
}  // namespace tarvix

namespace tarvix::training {

enum class Labeller : uint8_t { Psqt, Search };

struct GenConfig {
    Labeller labeller = Labeller::Psqt;
    int psqt_depth = 2;           // full-width plies of the piece-square search, then captures
    uint64_t nodes = 5000;        // node limit per move of the engine's search
    int random_plies = 8;         // from the start position: this many to two more random plies
    int book_plies = 2;           // from a book position: this many to two more random plies
    int max_opening_score = 400;  // openings scored beyond this are drawn again
    int min_ply = 16;             // positions before this ply of the game are not kept
    int win_score = 2000;         // adjudicate a win when the score stays beyond this ...
    int win_plies = 6;            // ... for this many plies in a row
    int draw_score = 10;          // adjudicate a draw when the score stays within this ...
    int draw_plies = 12;          // ... for this many plies in a row ...
    int draw_after = 80;          // ... once the game has this many plies
    int max_plies = 400;          // a game this long is a draw
    uint64_t table_mb = 2;        // transposition table of each thread, engine search
};

// Why a game ended.
enum class GameEnd : uint8_t {
    Checkmate,
    Stalemate,
    FiftyMoves,
    Repetition,
    InsufficientMaterial,
    AdjudicatedWin,
    AdjudicatedDraw,
    MaxLength,
    Stopped,  // cut off by a stop request; nothing of it is kept
};

struct GameRecord {
    std::vector<Record> positions;  // labelled, results filled in
    Outcome white_result = Outcome::Draw;
    GameEnd end = GameEnd::Stopped;
    int plies = 0;
};

// The score (side to move's view) and the move a labeller chose. Both
// labellers score mates on the scale of chess/score.h.
struct Choice {
    Move best;
    int16_t score;
    uint64_t nodes;
};

// Fills in the results of a game's positions from the result for white:
// each record gets the result from its own side to move's point of view.
void assign_results(std::vector<Record>& positions, Outcome white_result);

// Whether a searched position is a good training target: not in check, the
// best move quiet (no capture, no promotion), the score not a mate score and
// the game past its first plies.
bool keep_position(const Position& pos, const Choice& choice, int ply, const GenConfig& config);

// The rule ending of a position, if the game is over by the rules.
std::optional<GameEnd> rule_ending(const Position& pos);

// An alpha-beta search of `depth` plies plus captures on the piece-square
// evaluation, with captures ordered most valuable victim first.
Choice psqt_search(Position& pos, int depth);

// Plays games one after another on one thread.
class GamePlayer {
public:
    // `net` is required for the engine's search labeller; `book` (FEN texts,
    // as read_book of engine/book.h gives them) may be empty.
    GamePlayer(const GenConfig& config, const PerspectiveNet* net, const std::vector<std::string>* book,
               uint64_t seed);
    ~GamePlayer();

    // Plays one game; returns it with end Stopped if `stop` was raised first.
    GameRecord play(const std::atomic<bool>& stop);

    uint64_t nodes() const { return nodes_; }

private:
    std::optional<Position> opening();
    Choice choose(Position& pos);

    GenConfig config_;
    const PerspectiveNet* net_;
    const std::vector<std::string>* book_;
    std::mt19937_64 rng_;
    std::unique_ptr<TranspositionTable> table_;
    std::unique_ptr<History> history_;  // the search's, cleared with the table for every game
    uint64_t nodes_ = 0;
};

}  // namespace tarvix::training
