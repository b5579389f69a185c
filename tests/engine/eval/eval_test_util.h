// Positions and legal moves for the evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/movegen.h"
#include "chess/position.h"
#include "chess/position/fen.h"

namespace tarvix::test {

// A bad FEN fails the test without ending it: the caller goes on with a default Position.
inline Position parse_fen(const std::string& text) {
    auto r = Fen::parse(text);
    if (!r) ADD_FAILURE() << "bad FEN " << text << ": " << r.error().message();
    return r ? r.value() : Position{};
}

// The none move ends the list and is not stored, so no moves gives an empty vector.
inline std::vector<Move> legal_moves(const Position& pos) {
    std::vector<Move> moves;
    MoveGen gen(pos);
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves.push_back(m);
    return moves;
}

}  // namespace tarvix::test
