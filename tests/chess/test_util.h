// Shared helpers of the tests: positions, moves and scratch files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "chess/position.h"
#include "chess/position/fen.h"
#include "chess/position/zobrist.h"

namespace tarvix::test {

// Short builders turn text into positions, moves and bitboards, and ScratchDir gives a test a
// folder for its files. A bad FEN marks the test as failed but yields a default Position, so the
// caller runs on with that.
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

// A scratch directory removed at the end of the test.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        // current_test_info() is null outside a running test, so build this only within one. The
        // random number keeps two folders of the same test apart.
        path = std::filesystem::temp_directory_path() /
               ("tarvix-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

}  // namespace tarvix::test
