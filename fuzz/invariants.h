// Position checks shared by the fuzz harnesses: the board's two forms agree,
// the hash matches a full recomputation, checks and pins match a fresh
// computation, and whole positions (saved states included) compare equal.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "chess/attacks/tables.h"
#include "chess/position.h"
#include "chess/position/zobrist.h"

namespace tarvix::fuzz {

// Stops with the broken rule, so libFuzzer records the input as a crash.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

// Empty when the position is consistent, else the first broken rule.
inline std::string broken_invariant(const Position& pos) {
    // Each set is tested against the union of the sets before it, so a square held by two colours
    // or two roles is caught when the second one comes up.
    Bitboard colors = 0, roles = 0;
    for (int c = 0; c < 2; ++c) {
        if (colors & pos.by_color[c]) return "colour sets overlap";
        colors |= pos.by_color[c];
    }
    for (int r = 0; r < 6; ++r) {
        if (roles & pos.by_role[r]) return "role sets overlap";
        roles |= pos.by_role[r];
    }
    // With overlaps ruled out above, equal unions mean that each occupied square has exactly one
    // colour and one role.
    if (colors != pos.occupied || roles != pos.occupied) return "occupancy disagrees with the piece sets";
    for (int s = 0; s < 64; ++s) {
        const Piece p = pos.mailbox[s];
        const Square sq = static_cast<Square>(s);
        if (p.is_none()) {
            if (contains(pos.occupied, sq)) return "empty square " + square_name(sq) + " is occupied";
            continue;
        }
        // The range test must come first, because the next line uses colour and role as indices
        // into by_color and by_role.
        if (p.color > 1 || p.role > 5) return "bad piece on " + square_name(sq);
        if (!contains(pos.by_color[p.color], sq) || !contains(pos.by_role[p.role], sq))
            return "mailbox piece on " + square_name(sq) + " missing from its sets";
    }
    for (const Color c : {White, Black})
        if (popcount(pos.pieces(c, King)) != 1) return "not exactly one king per side";
    // Has to pass before side_to_move is flipped to index checkers below: the flip is an exclusive
    // or with 1, so only 0 and 1 stay inside the two entries.
    if (pos.side_to_move > 1) return "bad side to move";
    if (pos.castling > 15) return "bad castling rights";
    if (pos.ep_square > NO_SQUARE) return "bad en-passant square";
    if (pos.hash != zobrist_hash(pos)) return "hash differs from zobrist_hash";
    // The refresh runs on a copy, so the stored checkers and pins stay as they were for the
    // comparison.
    Position fresh = pos;
    fresh.refresh_checks_and_pins();
    for (int c = 0; c < 2; ++c) {
        if (fresh.checkers[c] != pos.checkers[c]) return "stale checkers";
        if (fresh.pinned[c] != pos.pinned[c]) return "stale pins";
    }
    if (pos.checkers[~pos.side_to_move]) return "the side not to move is in check";
    // KING_MOVES is all zero until init_tables has run, and until then this test passes for any
    // position, so a harness must initialise first.
    if (KING_MOVES[pos.king_square(White)] & pos.pieces(Black, King)) return "the kings stand side by side";
    return {};
}

// Puts where in front of the rule from broken_invariant and hands both to fail, so stale pins
// after a null move can print "invariant broken: ply 3 null move: stale pins".
inline void check(const Position& pos, const std::string& where) {
    const std::string broken = broken_invariant(pos);
    if (!broken.empty()) fail(where + ": " + broken);
}

inline bool same_state(const PastState& a, const PastState& b) {
    return a.pinned[0] == b.pinned[0] && a.pinned[1] == b.pinned[1] && a.checkers[0] == b.checkers[0] &&
           a.checkers[1] == b.checkers[1] && a.hash == b.hash && a.castling == b.castling &&
           a.halfmove_clock == b.halfmove_clock && a.ep_square == b.ep_square && a.kind == b.kind &&
           a.fullmove == b.fullmove && a.captured == b.captured;
}

// Field-by-field equality, the saved-state stack included.
inline bool same_position(const Position& a, const Position& b) {
    for (int s = 0; s < 64; ++s)
        if (!(a.mailbox[s] == b.mailbox[s])) return false;
    for (int c = 0; c < 2; ++c)
        if (a.by_color[c] != b.by_color[c] || a.checkers[c] != b.checkers[c] || a.pinned[c] != b.pinned[c])
            return false;
    for (int r = 0; r < 6; ++r)
        if (a.by_role[r] != b.by_role[r]) return false;
    // The stack sizes are compared here so that the loop below can index both stacks by the length
    // of a.
    if (a.occupied != b.occupied || a.hash != b.hash || a.fullmove != b.fullmove ||
        a.side_to_move != b.side_to_move || a.ep_square != b.ep_square || a.castling != b.castling ||
        a.halfmove_clock != b.halfmove_clock || a.past_states.size() != b.past_states.size())
        return false;
    for (std::size_t i = 0; i < a.past_states.size(); ++i)
        if (!same_state(a.past_states[i], b.past_states[i])) return false;
    return true;
}

}  // namespace tarvix::fuzz
