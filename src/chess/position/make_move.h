// Make and unmake, in named steps. Part of position.h, which includes it at
// its end (include position.h, not this file): the moves are templates over
// the accumulator, and every step is small enough to inline into the
// search's make.
//
// Each step tells the accumulator of every piece it takes off or puts on a
// square; no move takes off or puts on more than two. The network's sums are
// integers, so the order of those calls does not change the evaluation.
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

// King and rook go to their castled squares. Both are lifted before either
// is set down: in Chess960 the king may land where its rook stood, or the
// rook where the king stood. The accumulator hears the rook first, then the
// king, as in the standard game; a piece that stays where it is is not
// reported at all.
template <class A>
void Position::make_castling(Piece king, Square from, Square to, A& acc) {
    const Color us = side_to_move;
    const bool short_side = CastlingRules::short_side(from, to);
    const Square rook_from = castling_rules.rook_from[castling_index(castling_right(us, short_side))];
    const Square king_to = castled_king_square(us, short_side);
    const Square rook_to = castled_rook_square(us, short_side);
    const Piece rook = mailbox[rook_from];
    if (rook.is_none()) fatal("castling always has a rook");
    remove(rook_from);
    remove(from);
    place(rook, rook_to);
    place(king, king_to);
    if (rook_from != rook_to) {
        acc.remove_piece(rook, rook_from);
        acc.add_piece(rook, rook_to);
    }
    if (from != king_to) {
        acc.remove_piece(king, from);
        acc.add_piece(king, king_to);
    }
}

// Takes king and rook back from their castled squares.
inline void Position::unmake_castling(Square from, Square to) {
    const Color us = side_to_move;
    const bool short_side = CastlingRules::short_side(from, to);
    const Square rook_from = castling_rules.rook_from[castling_index(castling_right(us, short_side))];
    const Square king_to = castled_king_square(us, short_side);
    const Square rook_to = castled_rook_square(us, short_side);
    const Piece king = mailbox[king_to];
    const Piece rook = mailbox[rook_to];
    if (king.is_none() || rook.is_none()) fatal("castling always has a rook");
    remove(king_to);
    remove(rook_to);
    place(rook, rook_from);
    place(king, from);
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

// A move that leaves or lands on a castling king's or rook's first square
// gives up the rights that need the piece there: a king's move both of its
// side's, a rook's move or its capture that rook's.
inline void Position::update_castling_rights(Square from, Square to) {
    if (castling)
        set_castling(castling & static_cast<uint8_t>(
                                    ~(castling_rules.lost_rights[from] | castling_rules.lost_rights[to])));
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
    } else if (is_castling_move(mover, from, to)) {
        make_castling(mover, from, to, acc);
        st.kind = MoveKind::Castling;
    } else if (mover.role == Pawn && file_of(from) != file_of(to) && to == old_ep && mailbox[to].is_none()) {
        st.captured = make_en_passant(mover, from, to, acc);
        st.kind = MoveKind::EnPassant;
    } else {
        st.captured = take_victim(to, acc);
        move_piece(mover, from, to, acc);
        if (mover.role == Pawn && (rank_of(from) == rank_of(to) + 2 || rank_of(to) == rank_of(from) + 2))
            passed = us == White ? Square(from + 8) : Square(from - 8);
    }

    // Only captures and pawn moves reset the fifty-move counter.
    if (mover.role == Pawn || !st.captured.is_none()) halfmove_clock = 0;
    update_castling_rights(from, to);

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
    if (st.kind == MoveKind::Castling) {
        unmake_castling(from, to);
        return;
    }
    const Piece moved = mailbox[to];
    if (moved.is_none()) fatal("unmake called without a piece at destination");

    if (m.is_promotion()) {
        remove(to);
        place(make_piece(us, Pawn), from);
        if (!st.captured.is_none()) place(st.captured, to);
    } else if (st.kind == MoveKind::EnPassant) {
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
