// Writes the provisional network, a stand-in until a trained network of the
// same shape replaces it. It is the hand-made evaluation in network form, in
// the file's integers, for the shape and activation of nnue/format.h. Each
// feature row carries, for its piece, the mid-game plus end-game material and
// piece-square value v (own pieces added, the opponent's subtracted; twice
// the mean of the two phases, an integer), so that a unit with weight +v or
// -v sums the side's difference D (or -D) plus its bias. Every king bucket
// has the same rows and every output bucket the same output weights. With
// the mirror of features.h a row stands for a square and its mirror across
// the d/e line, whose values the hand-made tables do not always share: it
// carries their mean, truncated toward zero, so that a mirrored build's
// provisional network is the hand-made evaluation made symmetric.
//
// With the rectifier: unit 0 sums D and unit 1 -D, so that the rectifier
// passes D on one of them. The output weights are 130 and -130 on the side
// to move's units 0 and 1, -129 and 129 on the other side's (whose sums are
// -D and D), so the output is
//   130 relu(D) - 130 relu(-D) - 129 relu(-D) + 129 relu(D) = 259 D,
// and the score 259 D * 252 / (255 * 512), truncated toward zero, is the mean
// of the phases to within 0.02 % (259 is the integer nearest to
// 255 * 512 / (2 * 252) = 259.05). The other units are zero. The sums hold
// material differences up to 16,383 units (six queens); beyond that they wrap.
//
// With the clipped activations a unit passes only 0..255, so D is cut into
// tiles: tile k, centred on c_k = k * 255 (clipped ReLU) or k * 256
// (SCReLU), is a pair of units with biases 127 - c_k (row +v) and
// 127 + c_k (row -v), whose activations A and B give A - B = 2 (D - c_k),
// or A^2 - B^2 = 508 (D - c_k), while |D - c_k| <= 127, and a constant
// beyond. Summed over the tiles, k from -m to m, that is exactly 2 D for
// clipped ReLU and 508 D within 0.01 % for SCReLU, for |D| up to about
// 255 m (3,952 with 64 units, 16,192 with 256), flat beyond. The output
// weights are 8 and -8 on the side to move's A and B, -8 and 8 on the other
// side's (which sees -D), so the score is 16 * 2 D * 252 / (255 * 64) or
// 16 * 508 D * 252 / (255 * 255 * 64): 0.988 and 0.985 times the mean of
// the phases (16 being the integer nearest to 16.19 and 16.25).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/eval/nnue/format.h"
#include "engine/eval/psqt.h"

namespace {

using namespace tarvix;

// Mid-game plus end-game value of a piece reading entry e.
int piece_value(int role, int e) {
    const int material = role == King ? 0 : MATERIAL_MG[role] + MATERIAL_EG[role];
    return material + PSQT_MG[role][e] + PSQT_EG[role][e];
}

// The row value of feature f: in perspective terms 0..383 are own pieces,
// 384..767 the opponent's, the square as that perspective sees it (own back
// rank is rank 1). An own piece on perspective square s reads entry s ^ 56,
// an opponent's piece entry s, as each side reads the table from its side.
int plain_value(int f) {
    const bool own = f < 384;
    const int role = (f % 384) / 64;
    const int square = f % 64;
    return own ? piece_value(role, square ^ 56) : -piece_value(role, square);
}
int feature_value(int f) {
    const int plain = f % nnue::PLAIN_FEATURES;
    if constexpr (!nnue::MIRRORED) return plain_value(plain);
    return (plain_value(plain) + plain_value(plain ^ 7)) / 2;
}

std::vector<uint8_t> build_network() {
    using namespace nnue;
    std::vector<uint8_t> out = blank_file();
    auto set_row = [&](int unit, int sign) {
        for (int f = 0; f < NNUE_INPUTS; ++f)
            set_value(out, FEATURE_WEIGHT_VALUE + std::size_t(f) * NNUE_HIDDEN + unit,
                      static_cast<int16_t>(sign * feature_value(f)));
    };
    auto set_output = [&](int unit, int own, int other) {
        for (int b = 0; b < OUTPUT_BUCKETS; ++b) {
            set_value(out, own_output_value(b) + unit, static_cast<int16_t>(own));
            set_value(out, other_output_value(b) + unit, static_cast<int16_t>(other));
        }
    };
    if constexpr (ACTIVATION == Activation::Relu) {
        set_row(0, 1);
        set_row(1, -1);
        set_output(0, 130, -129);
        set_output(1, -130, 129);
    } else {
        const int spacing = ACTIVATION == Activation::ClippedRelu ? 255 : 256;
        const int m = (NNUE_HIDDEN / 2 - 1) / 2;
        int unit = 0;
        for (int k = -m; k <= m; ++k, unit += 2) {
            const int centre = k * spacing;
            set_row(unit, 1);
            set_row(unit + 1, -1);
            set_value(out, FEATURE_BIAS_VALUE + unit, static_cast<int16_t>(127 - centre));
            set_value(out, FEATURE_BIAS_VALUE + unit + 1, static_cast<int16_t>(127 + centre));
            set_output(unit, 8, -8);
            set_output(unit + 1, -8, 8);
        }
    }
    seal(out);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<uint8_t> net = build_network();
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        if (file != net) {
            std::fprintf(stderr, "%s differs from the provisional network; rerun make_provisional_net\n",
                         argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_provisional_net OUT | --check FILE\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(net.data()), static_cast<std::streamsize>(net.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
