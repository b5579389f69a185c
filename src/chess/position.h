// The game state the engine searches: the board in two redundant forms, side
// to move, rights, en-passant square, counters, the Zobrist hash, checks and
// pins of both sides, and a stack of saved states that makes every move
// reversible and doubles as the hash history for repetition detection.
//
// Make and unmake report every piece that leaves or enters a square to an
// accumulator (chosen at compile time), so that an incrementally updated
// evaluation follows the board without being rebuilt.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "chess/bitboard.h"
#include "chess/move.h"
#include "chess/attacks/magic.h"
#include "chess/attacks/tables.h"
#include "chess/piece.h"
#include "chess/position/zobrist.h"

namespace tarvix {

// Castling-right bits.
constexpr uint8_t WHITE_SHORT = 1;
constexpr uint8_t WHITE_LONG = 2;
constexpr uint8_t BLACK_SHORT = 4;
constexpr uint8_t BLACK_LONG = 8;

struct PastState {
    Bitboard pinned[2];
    Bitboard checkers[2];
    uint64_t hash;
    uint8_t castling;
    uint8_t halfmove_clock;
    uint8_t ep_square;
    // Whether the move was an en-passant capture. A position read from text may
    // carry an en-passant square that a piece stands on; a pawn capturing that
    // piece is an ordinary capture, and unmake cannot tell the two apart from
    // the board alone.
    bool en_passant;
    Piece captured;  // NO_PIECE when nothing was captured
    // Saved rather than counted back: the number stops at its top instead of
    // wrapping, so a move made at 65535 cannot be undone by a decrement.
    uint16_t fullmove;
};

struct Position;

template <class A>
concept Accumulator = requires(A a, const Position& pos, Piece p, Square s) {
    a.reset(pos);
    a.push();
    a.pop();
    a.remove_piece(p, s);
    a.add_piece(p, s);
};

// For callers that only move pieces (the position command, perft).
struct NoAccumulator {
    void reset(const Position&) {}
    void push() {}
    void pop() {}
    void remove_piece(Piece, Square) {}
    void add_piece(Piece, Square) {}
};

struct Position {
    Piece mailbox[64];
    Bitboard by_color[2] = {0, 0};
    Bitboard by_role[6] = {0, 0, 0, 0, 0, 0};
    Bitboard occupied = 0;
    Bitboard checkers[2] = {0, 0};  // enemy pieces giving check to colour c's king
    Bitboard pinned[2] = {0, 0};    // colour c's pieces pinned to its own king
    uint64_t hash = 0;
    uint16_t fullmove = 1;
    Color side_to_move = White;
    Square ep_square = NO_SQUARE;
    uint8_t castling = 0;
    uint8_t halfmove_clock = 0;
    std::vector<PastState> past_states;

    Bitboard pieces(Role r) const { return by_role[r]; }
    Bitboard pieces(Color c, Role r) const { return by_color[c] & by_role[r]; }
    Square king_square(Color c) const { return lsb(pieces(c, King)); }
    bool in_check() const { return checkers[side_to_move] != 0; }
    bool non_pawn_material(Color c) const;

    // The target is occupied, or the move is an en-passant capture.
    bool is_capture(Move m) const {
        return mailbox[m.to()].color != 2 || is_en_passant(m);
    }
    bool is_en_passant(Move m) const {
        return !m.is_promotion() && mailbox[m.from()].role == Pawn && mailbox[m.from()].color != 2 &&
               file_of(m.from()) != file_of(m.to()) && m.to() == ep_square &&
               mailbox[m.to()].color == 2;
    }

    // Attackers of square s of colour `by`, given an occupancy.
    Bitboard attackers_to(Square s, Color by, Bitboard occ) const;

    // Whether the side to move may take en passant from `from` onto `ep`
    // without uncovering its king to a slider.
    bool ep_capture_legal(Square from, Square ep) const;

    void refresh_checks_and_pins();

    template <class A>
    void make_move_with(Move m, A& acc);
    template <class A>
    void unmake_move_with(Move m, A& acc);
    template <class A>
    void make_null_move_with(A& acc);
    template <class A>
    void unmake_null_move_with(A& acc);

    // Board edits that keep the bitboards, mailbox and hash in step.
    void place(Piece p, Square s) {
        const Bitboard b = square_bb(s);
        by_color[p.color] |= b;
        by_role[p.role] |= b;
        occupied |= b;
        mailbox[s] = p;
        hash ^= piece_key(s, p);
    }
    void remove(Square s) {
        const Piece p = mailbox[s];
        const Bitboard b = ~square_bb(s);
        by_color[p.color] &= b;
        by_role[p.role] &= b;
        occupied &= b;
        mailbox[s] = NO_PIECE;
        hash ^= piece_key(s, p);
    }

private:
    void compute_checks_and_pins(Color c);

    // The rook's squares before and after castling: h1-f1 / a1-d1 on the
    // mover's back rank.
    static std::pair<Square, Square> castling_rook_squares(Color us, bool short_side) {
        const int rank = us == White ? 0 : 7;
        return {make_square(short_side ? 7 : 0, rank), make_square(short_side ? 5 : 3, rank)};
    }

    // Removes whatever stands on `to` (the victim of a capture), telling the
    // accumulator; returns it, or NO_PIECE.
    template <class A>
    Piece take_victim(Square to, A& acc) {
        const Piece victim = mailbox[to];
        if (!victim.is_none()) {
            remove(to);
            acc.remove_piece(victim, to);
        }
        return victim;
    }

    // What both unmakes restore from the saved state besides the board.
    void restore_counters_and_checks(const PastState& st) {
        if (ep_square != st.ep_square) {
            if (ep_square != NO_SQUARE) hash ^= ep_key(ep_square);
            ep_square = st.ep_square;
            if (ep_square != NO_SQUARE) hash ^= ep_key(ep_square);
        }
        halfmove_clock = st.halfmove_clock;
        fullmove = st.fullmove;
        pinned[0] = st.pinned[0];
        pinned[1] = st.pinned[1];
        checkers[0] = st.checkers[0];
        checkers[1] = st.checkers[1];
    }
    void set_castling(uint8_t rights) {
        if (rights != castling) {
            hash ^= castling_key(castling) ^ castling_key(rights);
            castling = rights;
        }
    }
};

// ---------------------------------------------------------------------------
// Make and unmake. The order of the accumulator calls within one make is part
// of the contract: floating-point sums are bit-identical only when the same
// columns are added and subtracted in the same order.

template <class A>
void Position::make_move_with(Move m, A& acc) {
    const Square from = m.from();
    const Square to = m.to();
    const Piece mover = mailbox[from];
    const Color us = side_to_move;

    PastState st{{pinned[0], pinned[1]}, {checkers[0], checkers[1]}, hash, castling,
                 halfmove_clock, ep_square, false, NO_PIECE, fullmove};

    acc.push();

    const Square old_ep = ep_square;
    if (ep_square != NO_SQUARE) {
        hash ^= ep_key(ep_square);
        ep_square = NO_SQUARE;
    }
    // The counter stops at its top instead of wrapping: a wrapped counter
    // would forget that the fifty-move rule is due.
    if (halfmove_clock < 255) ++halfmove_clock;

    bool reset_clock = mover.role == Pawn;
    Square passed = NO_SQUARE;  // square a double push stepped over

    if (m.is_promotion()) {
        st.captured = take_victim(to, acc);
        remove(from);
        acc.remove_piece(mover, from);
        const Piece promoted = make_piece(us, role_from_index(m.promotion()));
        place(promoted, to);
        acc.add_piece(promoted, to);
    } else if (mover.role == King && rank_of(from) == rank_of(to) &&
               (file_of(to) == file_of(from) + 2 || file_of(to) + 2 == file_of(from))) {
        const auto [rook_from, rook_to] = castling_rook_squares(us, file_of(to) > file_of(from));
        const Piece rook = mailbox[rook_from];
        if (rook.is_none()) fatal("castling always has a rook");
        remove(rook_from);
        acc.remove_piece(rook, rook_from);
        place(rook, rook_to);
        acc.add_piece(rook, rook_to);
        remove(from);
        acc.remove_piece(mover, from);
        place(mover, to);
        acc.add_piece(mover, to);
    } else if (mover.role == Pawn && file_of(from) != file_of(to) && to == old_ep &&
               mailbox[to].is_none()) {
        const int captured_sq = us == White ? int(to) - 8 : int(to) + 8;
        if (captured_sq < 0 || captured_sq > 63) fatal("en passant moves are never at the edge of the board");
        const Square cap = static_cast<Square>(captured_sq);
        const Piece victim = mailbox[cap];
        if (victim.is_none()) fatal("en passant moves always have a capture");
        remove(from);
        acc.remove_piece(mover, from);
        remove(cap);
        acc.remove_piece(victim, cap);
        place(mover, to);
        acc.add_piece(mover, to);
        st.captured = victim;
        st.en_passant = true;
    } else {
        st.captured = take_victim(to, acc);
        remove(from);
        acc.remove_piece(mover, from);
        place(mover, to);
        acc.add_piece(mover, to);
        if (mover.role == Pawn && (rank_of(from) == rank_of(to) + 2 || rank_of(to) == rank_of(from) + 2))
            passed = us == White ? Square(from + 8) : Square(from - 8);
    }

    // Only captures and pawn moves reset the fifty-move counter.
    if (!st.captured.is_none()) reset_clock = true;
    if (reset_clock) halfmove_clock = 0;

    uint8_t rights = castling;
    if (mover.role == King) rights &= us == White ? ~(WHITE_SHORT | WHITE_LONG) : ~(BLACK_SHORT | BLACK_LONG);
    auto corner_right = [](Square s) -> uint8_t {
        switch (s) {
            case 0: return WHITE_LONG;
            case 7: return WHITE_SHORT;
            case 56: return BLACK_LONG;
            case 63: return BLACK_SHORT;
            default: return 0;
        }
    };
    if (mover.role == Rook) rights &= ~corner_right(from);
    if (!st.captured.is_none() && st.captured.role == Rook) rights &= ~corner_right(to);
    set_castling(rights);

    refresh_checks_and_pins();
    past_states.push_back(st);
    if (us == Black && fullmove < 65535) ++fullmove;
    side_to_move = ~us;
    hash ^= side_key();

    // Record the en-passant square only when the capture is really legal for
    // the side now to move, pinned takers included (a pawn pinned along the
    // diagonal it captures on may take). So the hash carries the file key
    // exactly when the capture exists.
    if (passed != NO_SQUARE) {
        Bitboard takers = pieces(side_to_move, Pawn) & PAWN_ATTACKS[us][passed];
        while (takers) {
            if (ep_capture_legal(pop_lsb(takers), passed)) {
                ep_square = passed;
                hash ^= ep_key(passed);
                break;
            }
        }
    }
}

template <class A>
void Position::unmake_move_with(Move m, A& acc) {
    acc.pop();
    side_to_move = ~side_to_move;
    hash ^= side_key();
    if (past_states.empty()) fatal("unmake called without a past state");
    const PastState st = past_states.back();
    past_states.pop_back();

    set_castling(st.castling);
    restore_counters_and_checks(st);
    const Color us = side_to_move;

    const Square from = m.from();
    const Square to = m.to();
    const Piece moved = mailbox[to];
    if (moved.is_none()) fatal("unmake called without a piece at destination");

    if (m.is_promotion()) {
        remove(to);
        place(make_piece(us, Pawn), from);
        if (!st.captured.is_none()) place(st.captured, to);
    } else if (moved.role == King && rank_of(from) == rank_of(to) &&
               (file_of(to) == file_of(from) + 2 || file_of(to) + 2 == file_of(from))) {
        const auto [rook_from, rook_to] = castling_rook_squares(us, file_of(to) > file_of(from));
        remove(to);
        place(moved, from);
        const Piece rook = mailbox[rook_to];
        if (rook.is_none()) fatal("castling always has a rook");
        remove(rook_to);
        place(rook, rook_from);
    } else if (st.en_passant) {
        if (st.captured.is_none()) fatal("en passant moves always have a capture");
        const int captured_sq = us == White ? int(to) - 8 : int(to) + 8;
        if (captured_sq < 0 || captured_sq > 63) fatal("en passant moves are never at the edge of the board");
        remove(to);
        place(moved, from);
        place(st.captured, static_cast<Square>(captured_sq));
    } else {
        remove(to);
        place(moved, from);
        if (!st.captured.is_none()) place(st.captured, to);
    }
}

template <class A>
void Position::make_null_move_with(A& acc) {
    acc.push();
    PastState st{{pinned[0], pinned[1]}, {checkers[0], checkers[1]}, hash, castling,
                 halfmove_clock, ep_square, false, NO_PIECE, fullmove};
    if (ep_square != NO_SQUARE) {
        hash ^= ep_key(ep_square);
        ep_square = NO_SQUARE;
    }
    past_states.push_back(st);
    if (side_to_move == Black && fullmove < 65535) ++fullmove;
    hash ^= side_key();
    side_to_move = ~side_to_move;
}

template <class A>
void Position::unmake_null_move_with(A& acc) {
    acc.pop();
    side_to_move = ~side_to_move;
    hash ^= side_key();
    if (past_states.empty()) fatal("unmake_null_move called without a past state");
    const PastState st = past_states.back();
    past_states.pop_back();
    restore_counters_and_checks(st);
}

}  // namespace tarvix
