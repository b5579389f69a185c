// Make and unmake, in named steps. Part of position.h, which includes it at
// its end (include position.h, not this file): the moves are templates over
// the accumulator, and every step is small enough to inline into the
// search's make.
//
// The order of the accumulator calls within one make is part of the
// contract: floating-point sums are bit-identical only when the same columns
// are added and subtracted in the same order.
#pragma once

namespace tarvix {

// Takes the en-passant square off the board and out of the hash; returns the
// square it was (NO_SQUARE when there was none).
inline Square Position::clear_ep_square() {
    const Square old_ep = ep_square;
    if (ep_square != NO_SQUARE) {
        hash ^= ep_key(ep_square);
        ep_square = NO_SQUARE;
    }
    return old_ep;
}

// Removes whatever stands on `to` (the victim of a capture), telling the
// accumulator; returns it, or NO_PIECE.
template <class A>
Piece Position::take_victim(Square to, A& acc) {
    const Piece victim = mailbox[to];
    if (!victim.is_none()) {
        remove(to);
        acc.remove_piece(victim, to);
    }
    return victim;
}

// Lifts `p` from `from` and sets it down on the empty square `to`.
template <class A>
void Position::move_piece(Piece p, Square from, Square to, A& acc) {
    remove(from);
    acc.remove_piece(p, from);
    place(p, to);
    acc.add_piece(p, to);
}

// The pawn leaves, the promoted piece appears on the target, after any
// victim there is taken. Returns the victim.
template <class A>
Piece Position::make_promotion(Move m, Piece pawn, A& acc) {
    const Square from = m.from();
    const Square to = m.to();
    const Piece captured = take_victim(to, acc);
    remove(from);
    acc.remove_piece(pawn, from);
    const Piece promoted = make_piece(side_to_move, role_from_index(m.promotion()));
    place(promoted, to);
    acc.add_piece(promoted, to);
    return captured;
}

// The rook jumps first, then the king steps two files.
template <class A>
void Position::make_castling(Piece king, Square from, Square to, A& acc) {
    const auto [rook_from, rook_to] = castling_rook_squares(side_to_move, file_of(to) > file_of(from));
    const Piece rook = mailbox[rook_from];
    if (rook.is_none()) fatal("castling always has a rook");
    move_piece(rook, rook_from, rook_to, acc);
    move_piece(king, from, to, acc);
}

// The pawn lands on the empty en-passant square and takes the pawn behind
// it. Returns the pawn taken.
template <class A>
Piece Position::make_en_passant(Piece pawn, Square from, Square to, A& acc) {
    const int captured_sq = side_to_move == White ? int(to) - 8 : int(to) + 8;
    if (captured_sq < 0 || captured_sq > 63) fatal("en passant moves are never at the edge of the board");
    const Square cap = static_cast<Square>(captured_sq);
    const Piece victim = mailbox[cap];
    if (victim.is_none()) fatal("en passant moves always have a capture");
    remove(from);
    acc.remove_piece(pawn, from);
    remove(cap);
    acc.remove_piece(victim, cap);
    place(pawn, to);
    acc.add_piece(pawn, to);
    return victim;
}

// Before the side to move changes: a king's move gives up both of its side's rights; a rook leaving its
// corner, or a rook taken on its corner, gives up that corner's right.
inline void Position::update_castling_rights(Piece mover, Square from, Square to, Piece captured) {
    uint8_t rights = castling;
    if (mover.role == King)
        rights &= side_to_move == White ? ~(WHITE_SHORT | WHITE_LONG) : ~(BLACK_SHORT | BLACK_LONG);
    auto corner_right = [](Square s) -> uint8_t {
        switch (s) {
            case 0:
                return WHITE_LONG;
            case 7:
                return WHITE_SHORT;
            case 56:
                return BLACK_LONG;
            case 63:
                return BLACK_SHORT;
            default:
                return 0;
        }
    };
    if (mover.role == Rook) rights &= ~corner_right(from);
    if (!captured.is_none() && captured.role == Rook) rights &= ~corner_right(to);
    set_castling(rights);
}

// After a double push by `mover`: record the en-passant square only when the
// capture is really legal for the side now to move, pinned takers included (a
// pawn pinned along the diagonal it captures on may take). So the hash
// carries the file key exactly when the capture exists.
inline void Position::record_ep_square(Square passed, Color mover) {
    Bitboard takers = pieces(side_to_move, Pawn) & PAWN_ATTACKS[mover][passed];
    while (takers) {
        if (ep_capture_legal(pop_lsb(takers), passed)) {
            ep_square = passed;
            hash ^= ep_key(passed);
            break;
        }
    }
}

template <class A>
void Position::make_move_with(Move m, A& acc) {
    const Square from = m.from();
    const Square to = m.to();
    const Piece mover = mailbox[from];
    const Color us = side_to_move;

    PastState st = saved_state();
    acc.push();
    const Square old_ep = clear_ep_square();
    // The counter stops at its top instead of wrapping: a wrapped counter
    // would forget that the fifty-move rule is due.
    if (halfmove_clock < 255) ++halfmove_clock;

    Square passed = NO_SQUARE;  // square a double push stepped over
    if (m.is_promotion()) {
        st.captured = make_promotion(m, mover, acc);
    } else if (is_castling_step(mover, from, to)) {
        make_castling(mover, from, to, acc);
    } else if (mover.role == Pawn && file_of(from) != file_of(to) && to == old_ep && mailbox[to].is_none()) {
        st.captured = make_en_passant(mover, from, to, acc);
        st.en_passant = true;
    } else {
        st.captured = take_victim(to, acc);
        move_piece(mover, from, to, acc);
        if (mover.role == Pawn && (rank_of(from) == rank_of(to) + 2 || rank_of(to) == rank_of(from) + 2))
            passed = us == White ? Square(from + 8) : Square(from - 8);
    }

    // Only captures and pawn moves reset the fifty-move counter.
    if (mover.role == Pawn || !st.captured.is_none()) halfmove_clock = 0;
    update_castling_rights(mover, from, to, st.captured);

    refresh_checks_and_pins();
    past_states.push_back(st);
    if (us == Black && fullmove < 65535) ++fullmove;
    side_to_move = ~us;
    hash ^= side_key();
    if (passed != NO_SQUARE) record_ep_square(passed, us);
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
    } else if (is_castling_step(moved, from, to)) {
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
    const PastState st = saved_state();
    clear_ep_square();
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
