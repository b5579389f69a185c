// Legal move generation. All legality is decided while the destination sets
// are built, by check masks, pin lines and king-safety tests; no move is made
// and taken back to test it. The order in which moves come out is fixed: it
// decides the perft divide order and, through move-ordering ties, searches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chess/bitboard.h"
#include "chess/move.h"
#include "chess/position.h"

namespace tarvix {

struct KingMoves;
struct PawnMoves;

// One entry of the lazy generator: the destination set of one piece that can
// move, each destination removed once handed out. A target mask restricts
// what is handed out (the captures first); widening it later hands out only
// what was not handed out yet.
struct PieceMoves {
    Bitboard targets;  // destinations not yet handed out
    Square from;
    bool promotes;    // every destination yields four promotions
    bool en_passant;  // single target: the empty en-passant square
};

// 16 pieces of one side (one entry each at most) plus two en-passant entries.
// Positions with more than 16 pieces of a side are refused when read.
constexpr int MAX_PIECE_MOVES = 18;

// The lazy generator: one destination set per piece that can move, turned
// into moves on demand. A generator built for the captures hands out those
// first; include_quiets() then hands out the rest, so that a move picker can
// score the captures before it pays for the quiet moves.
class MoveGen {
public:
    // Every legal move of `pos`.
    explicit MoveGen(const Position& pos);
    // The captures of `pos` only, en passant and capturing promotions
    // included, until include_quiets() is called.
    static MoveGen captures(const Position& pos);

    // The next move, or NO_MOVE when every visible move is handed out.
    Move next();
    // Moves still to come, from the cursor on, without iterating (promotions
    // count four): what next() would hand out.
    uint64_t count() const;
    // Whether the position has no legal move at all.
    bool empty() const { return len == 0; }
    // Whether `m` (promotion letter included) is among the moves not handed
    // out yet, visible or not: a fresh generator holds every legal move.
    bool holds(Move m) const;
    // Starts again from the first piece, now with every move not handed out
    // yet: after the captures, the quiet moves.
    void include_quiets();

private:
    friend struct KingMoves;
    friend struct PawnMoves;

    template <Color Us>
    void generate(const Position& pos);
    void push(Bitboard targets, Square from, bool promotes, bool en_passant) {
        if (targets) entries[len++] = PieceMoves{targets, from, promotes, en_passant};
    }
    // The destinations of `e` that next() may hand out now.
    Bitboard visible(const PieceMoves& e) const {
        return (e.en_passant && ep_ignores_mask) ? e.targets : e.targets & target_mask;
    }

    PieceMoves entries[MAX_PIECE_MOVES];
    uint32_t len = 0;
    std::size_t cursor = 0;
    Bitboard target_mask = ~Bitboard{0};
    uint8_t promotion_stage = 0;
    // The captures mask is the enemy's squares; an en-passant capture lands
    // on an empty one and is let through by this flag.
    bool ep_ignores_mask = false;
};

// Room for the moves of any position (the most known is 218).
constexpr std::size_t MAX_MOVES = 256;

// The legal moves of a position in the generator's order, held in place:
// nothing is allocated.
class MoveList {
public:
    explicit MoveList(const Position& pos);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Move operator[](std::size_t i) const { return moves_[i]; }
    const Move* begin() const { return moves_; }
    const Move* end() const { return moves_ + size_; }

private:
    Move moves_[MAX_MOVES];
    std::size_t size_ = 0;
};

// The legal move of `pos` equal to `m` (promotion letter included), if any.
bool is_legal_move(const Position& pos, Move m);

}  // namespace tarvix
