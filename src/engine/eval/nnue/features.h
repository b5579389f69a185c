// The network's input features, defined once: which input a piece on a
// square is for each perspective, how that perspective's king chooses the
// set of inputs (king buckets, and the mirror that keeps the king on one
// half of the board), and which king moves change the set, so that the
// accumulator must refresh that perspective's sums instead of updating them.
// The engine's accumulator, the trainer, the quantiser, the provisional
// network's generator and the tests all read it.
//
// Each perspective numbers its own pieces 0..383 and the opponent's
// 384..767 (64 * role + square), and sees the board from its own side: the
// black perspective with its ranks mirrored (square ^ 56). That is the whole
// feature set of the plain inputs, 768 per perspective, the only set up to
// generation 11.
//
// With king buckets (TARVIX_NET_KING_BUCKETS > 0) the perspective's own king
// also chooses:
// - the mirror: when the king stands on files a-d (as the perspective sees
//   the board), every square is mirrored across the d/e line too (square ^ 7),
//   so that the network only ever sees its king on files e-h. The start
//   position and the castled kings on g1 need no mirror. Without castling
//   rights chess does not tell a board from its mirror, so one set of
//   weights serves both halves.
// - the bucket: the king's square on its half (32 squares) chooses one of
//   KING_BUCKETS sets of 768 inputs, feature = 768 * bucket + the plain
//   index. The maps below give the squares near the castled corners buckets
//   of their own, and the advanced ranks (endgame kings) shared ones.
// A king move that changes the bucket or the mirror changes every feature of
// that perspective: its sums are rebuilt (from the accumulator's cache,
// nnue.h), the other perspective's are updated as for any move.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "chess/bitboard.h"
#include "chess/piece.h"

// The build's king buckets: 0 for the plain inputs (no buckets, no mirror),
// otherwise the number of buckets of one of the maps below (1 is the mirror
// alone). Set by CMake for every target (TARVIX_NET_KING_BUCKETS; the
// default, the built-in network's, is in cmake/network_shape.cmake).
#ifndef TARVIX_NET_KING_BUCKETS
#error "TARVIX_NET_KING_BUCKETS is set by the build (cmake/network_shape.cmake)"
#endif

namespace tarvix::nnue {

// Bucket maps over the king's half, files e-h as the perspective sees the
// board after any mirror: entry 4 * rank + (file - 4), rank 0 the
// perspective's own back rank. So entry 0 is e1 for white (e8 for black),
// entry 2 is g1.
using BucketMap = std::array<uint8_t, 32>;

namespace bucket_maps {

// clang-format off
constexpr BucketMap ONE{};  // the mirror alone
constexpr BucketMap FOUR = {
    0, 0, 1, 1,  // e1 f1 | g1 h1
    2, 2, 2, 2,
    3, 3, 3, 3,
    3, 3, 3, 3,
    3, 3, 3, 3,
    3, 3, 3, 3,
    3, 3, 3, 3,
    3, 3, 3, 3,
};
constexpr BucketMap EIGHT = {
    0, 1, 2, 3,
    4, 4, 5, 5,
    6, 6, 6, 6,
    7, 7, 7, 7,
    7, 7, 7, 7,
    7, 7, 7, 7,
    7, 7, 7, 7,
    7, 7, 7, 7,
};
constexpr BucketMap TEN = {
    0, 1, 2, 3,
    4, 5, 6, 7,
    8, 8, 8, 8,
    9, 9, 9, 9,
    9, 9, 9, 9,
    9, 9, 9, 9,
    9, 9, 9, 9,
    9, 9, 9, 9,
};
constexpr BucketMap SIXTEEN = {
     0,  1,  2,  3,
     4,  5,  6,  7,
     8,  9, 10, 11,
     8,  9, 10, 11,
    12, 12, 13, 13,
    12, 12, 13, 13,
    14, 14, 15, 15,
    14, 14, 15, 15,
};
constexpr BucketMap THIRTY_TWO = {
     0,  1,  2,  3,  4,  5,  6,  7,
     8,  9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31,
};
// clang-format on

constexpr int count_of(const BucketMap& map) { return *std::max_element(map.begin(), map.end()) + 1; }

}  // namespace bucket_maps

// The build's inputs.
constexpr bool MIRRORED = TARVIX_NET_KING_BUCKETS > 0;
constexpr BucketMap map_for(int buckets) {
    switch (buckets) {
        case 4:
            return bucket_maps::FOUR;
        case 8:
            return bucket_maps::EIGHT;
        case 10:
            return bucket_maps::TEN;
        case 16:
            return bucket_maps::SIXTEEN;
        case 32:
            return bucket_maps::THIRTY_TWO;
        default:
            return bucket_maps::ONE;
    }
}
constexpr BucketMap KING_BUCKET_MAP = map_for(TARVIX_NET_KING_BUCKETS);
constexpr int KING_BUCKETS = bucket_maps::count_of(KING_BUCKET_MAP);
static_assert(TARVIX_NET_KING_BUCKETS == 0 || KING_BUCKETS == TARVIX_NET_KING_BUCKETS,
              "TARVIX_NET_KING_BUCKETS must be 0, 1, 4, 8, 10, 16 or 32 (a map of features.h)");
// Whether a perspective's features depend on its king at all.
constexpr bool KING_INPUTS = MIRRORED;

constexpr int PLAIN_FEATURES = 768;
// The input sets a perspective can be in: each bucket, mirrored or not.
constexpr int INPUT_SETS = KING_BUCKETS * (MIRRORED ? 2 : 1);

// How a perspective sees the board while its king stands where it does: the
// first input of its bucket, the square transform (ranks mirrored for black,
// files mirrored when the king is on files a-d) and the input set (bucket
// and mirror) that tells whether a king move needs a refresh.
struct View {
    uint16_t base;
    uint8_t flip;
    uint8_t set;
    constexpr bool operator==(const View&) const = default;
};

// The view of `perspective` with its king on `king`. A side without a king
// (boards made up in tests) sees the board as with its king on e1.
constexpr View view_of(Color perspective, Square king) {
    const uint8_t ranks = perspective == White ? 0 : 56;
    if constexpr (!MIRRORED) {
        return View{0, ranks, 0};
    } else {
        if (king == NO_SQUARE) return View{0, ranks, 0};
        const bool mirror = file_of(king) < 4;
        const auto flip = static_cast<uint8_t>(ranks ^ (mirror ? 7 : 0));
        const Square seen = static_cast<Square>(king ^ flip);
        const int bucket = KING_BUCKET_MAP[4 * rank_of(seen) + file_of(seen) - 4];
        return View{static_cast<uint16_t>(PLAIN_FEATURES * bucket), flip,
                    static_cast<uint8_t>(2 * bucket + (mirror ? 1 : 0))};
    }
}

// The input of piece p on square s for the perspective whose view is v.
constexpr int feature_index(Color perspective, View v, Piece p, Square s) {
    return v.base + 384 * (p.color != perspective) + 64 * p.role + (s ^ v.flip);
}
constexpr int feature_index(Color perspective, Square king, Piece p, Square s) {
    return feature_index(perspective, view_of(perspective, king), p, s);
}

// The king bucket of a perspective's king square (0 without buckets).
constexpr int king_bucket(Color perspective, Square king) {
    return view_of(perspective, king).base / PLAIN_FEATURES;
}

// Whether a king of `perspective` going from one square to another changes
// its input set, so that its sums must be rebuilt rather than updated.
constexpr bool needs_refresh(Color perspective, Square from, Square to) {
    return view_of(perspective, from).set != view_of(perspective, to).set;
}

}  // namespace tarvix::nnue

namespace tarvix {
// Inputs per perspective.
constexpr int NNUE_INPUTS = nnue::KING_BUCKETS * nnue::PLAIN_FEATURES;
}  // namespace tarvix
