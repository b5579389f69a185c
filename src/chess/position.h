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

#include "chess/attacks/magic.h"
#include "chess/attacks/tables.h"
#include "chess/bitboard.h"
#include "chess/castling.h"
#include "chess/move.h"
#include "chess/piece.h"
#include "chess/position/zobrist.h"

namespace tarvix {

// What a move was besides a piece's step, for unmake: the board after it
// does not always tell (a castling king may land where its rook stood).
enum class MoveKind : uint8_t { Plain, EnPassant, Castling };

struct PastState {
    Bitboard pinned[2];
    Bitboard checkers[2];
    uint64_t hash;
    uint8_t castling;
    uint8_t halfmove_clock;
    uint8_t ep_square;
    // Whether the move was an en-passant capture or castling. A position read
    // from text may carry an en-passant square that a piece stands on; a pawn
    // capturing that piece is an ordinary capture, and unmake cannot tell the
    // two apart from the board alone.
    MoveKind kind;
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
    // The keys of parts of the board, kept beside the hash by the same board
    // edits: the pawns of both sides, and each side's other pieces (its king
    // included). They index what the search learns about a pawn structure or
    // a set of pieces, whatever else stands on the board.
    uint64_t pawn_hash = 0;
    uint64_t non_pawn_hash[2] = {0, 0};
    uint16_t fullmove = 1;
    Color side_to_move = White;
    Square ep_square = NO_SQUARE;
    uint8_t castling = 0;
    uint8_t halfmove_clock = 0;
    std::vector<PastState> past_states;
    CastlingRules castling_rules;  // the game's, from its FEN

    Bitboard pieces(Role r) const { return by_role[r]; }
    Bitboard pieces(Color c, Role r) const { return by_color[c] & by_role[r]; }
    Square king_square(Color c) const { return lsb(pieces(c, King)); }
    bool in_check() const { return checkers[side_to_move] != 0; }
    bool non_pawn_material(Color c) const;

    // An enemy piece stands on the target, or the move is an en-passant
    // capture. (Castling may name the king's own rook as its target.)
    bool is_capture(Move m) const { return mailbox[m.to()].color == (side_to_move ^ 1) || is_en_passant(m); }
    bool is_en_passant(Move m) const {
        return !m.is_promotion() && mailbox[m.from()].role == Pawn && mailbox[m.from()].color != 2 &&
               file_of(m.from()) != file_of(m.to()) && m.to() == ep_square && mailbox[m.to()].color == 2;
    }
    // Whether the legal move `m` castles: the king's two-file step or the
    // king taking its own rook.
    bool is_castling(Move m) const { return is_castling_move(mailbox[m.from()], m.from(), m.to()); }

    // Attackers of square s of colour `by`, given an occupancy.
    Bitboard attackers_to(Square s, Color by, Bitboard occ) const;
    // Every square a piece of colour `by` attacks (an empty square or a
    // piece of either side), with the board as it stands.
    Bitboard attacked_by(Color by) const;

    // Whether the side to move may take en passant from `from` onto `ep`
    // without uncovering its king to a slider.
    bool ep_capture_legal(Square from, Square ep) const;

    // Recomputes both sides' checkers and pins from the board: after reading a
    // position, and after every move (a handful of table lookups).
    void refresh_checks_and_pins();

    // The hash the position will have after `m`, as far as the moving piece,
    // a piece it takes on its target, the side to move and a lapsing
    // en-passant square tell. Castling, en passant, promotions, lost castling
    // rights and a new en-passant square are left out, so for those moves it
    // may differ. The search only prefetches the table's entry with it before
    // making the move, so that the entry arrives while the move is made; a
    // wrong guess costs a wasted prefetch, never a wrong result.
    uint64_t hash_after(Move m) const {
        const Piece mover = mailbox[m.from()];
        const Piece victim = mailbox[m.to()];
        uint64_t h = hash ^ side_key() ^ piece_key(m.from(), mover) ^ piece_key(m.to(), mover);
        if (!victim.is_none()) h ^= piece_key(m.to(), victim);
        if (ep_square != NO_SQUARE) h ^= ep_key(ep_square);
        return h;
    }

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
        update_part_keys(p, s);
    }
    void remove(Square s) {
        const Piece p = mailbox[s];
        const Bitboard b = ~square_bb(s);
        by_color[p.color] &= b;
        by_role[p.role] &= b;
        occupied &= b;
        mailbox[s] = NO_PIECE;
        hash ^= piece_key(s, p);
        update_part_keys(p, s);
    }

private:
    void compute_checks_and_pins(Color c);
    void update_part_keys(Piece p, Square s) {
        if (p.role == Pawn)
            pawn_hash ^= piece_key(s, p);
        else
            non_pawn_hash[p.color] ^= piece_key(s, p);
    }

    // Whether a king's move from `from` to `to` is castling: the two-file
    // step along its rank, or onto its own rook.
    bool is_castling_move(Piece mover, Square from, Square to) const {
        return mover.role == King && (mailbox[to].color == mover.color ||
                                      (rank_of(from) == rank_of(to) && (file_of(to) == file_of(from) + 2 ||
                                                                        file_of(to) + 2 == file_of(from))));
    }

    // The steps of make_move_with, defined in position/make_move.h. Each
    // board edit is reported to the accumulator in the order it happens.
    PastState saved_state() const {
        return PastState{{pinned[0], pinned[1]},
                         {checkers[0], checkers[1]},
                         hash,
                         castling,
                         halfmove_clock,
                         ep_square,
                         MoveKind::Plain,
                         NO_PIECE,
                         fullmove};
    }
    Square clear_ep_square();
    template <class A>
    Piece take_victim(Square to, A& acc);
    template <class A>
    void move_piece(Piece p, Square from, Square to, A& acc);
    template <class A>
    Piece make_promotion(Move m, Piece pawn, A& acc);
    template <class A>
    void make_castling(Piece king, Square from, Square to, A& acc);
    void unmake_castling(Square from, Square to);
    template <class A>
    Piece make_en_passant(Piece pawn, Square from, Square to, A& acc);
    void update_castling_rights(Square from, Square to);
    void record_ep_square(Square passed, Color mover);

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
            hash ^= castling_rules.keys[castling] ^ castling_rules.keys[rights];
            castling = rights;
        }
    }
};

}  // namespace tarvix

// The definitions of make and unmake, in steps.
#include "chess/position/make_move.h"
