// Shared helpers for the chess tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "chess/position.h"
#include "chess/position/fen.h"
#include "chess/position/zobrist.h"

namespace tarvix::test {

inline Position fen(const std::string& text) {
    auto r = Fen::parse(text);
    if (!r) ADD_FAILURE() << "bad FEN " << text << ": " << r.error().message();
    return r ? r.value() : Position{};
}

inline Move mv(const std::string& text) { return parse_move(text).value(); }

inline Bitboard squares(std::initializer_list<const char*> names) {
    Bitboard b = 0;
    for (const char* n : names) b |= square_bb(parse_square(n).value());
    return b;
}

}  // namespace tarvix::test
