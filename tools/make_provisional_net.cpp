// Writes the provisional network, a stand-in until a trained network of the
// same shape replaces it. It is the hand-made evaluation in network form:
// hidden unit 0 of each perspective sums, for every piece, the mean of its
// mid-game and end-game material and piece-square values (own pieces added,
// the opponent's subtracted), in units of 1/252 so that the scaled output
// reads in the same units as the hand-made score. A large bias keeps the sum
// positive, so the rectifier never clips it; the output takes half of the side
// to move's unit minus half of the other side's, which cancels the bias and
// leaves (own - opponent). The other 63 units are zero.
//
// Deterministic: the same program always writes the same bytes.
//   make_provisional_net OUT          write the network to OUT
//   make_provisional_net --check FILE exit 0 when FILE holds exactly these bytes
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

// Far above any material difference (at most 15 pieces of about 10.6 each),
// and a power of two so that it costs no precision beyond its exponent.
constexpr float HIDDEN_BIAS = 256.0f;

// Mean of the mid-game and end-game value of a piece reading entry e.
double piece_value(int role, int e) {
    const double material = role == King ? 0.0 : MATERIAL_MG[role] + MATERIAL_EG[role];
    return (material + PSQT_MG[role][e] + PSQT_EG[role][e]) / 2.0;
}

std::vector<uint8_t> build_network() {
    using namespace nnue;
    std::vector<uint8_t> out = blank_file();

    // Feature rows in perspective terms: 0..383 own pieces, 384..767 the
    // opponent's, the square as that perspective sees it (own back rank is
    // rank 1). An own piece on perspective square s reads entry s ^ 56, an
    // opponent's piece entry s, as each side reads the table from its side.
    for (int f = 0; f < NNUE_INPUTS; ++f) {
        const bool own = f < 384;
        const int role = (f % 384) / 64;
        const int square = f % 64;
        const double v = own ? piece_value(role, square ^ 56) : -piece_value(role, square);
        for (int j = 0; j < NNUE_HIDDEN; ++j)
            set_value(out, FEATURE_WEIGHT_VALUE + std::size_t(f) * NNUE_HIDDEN + j,
                      j == 0 ? static_cast<float>(v / NNUE_SCALE) : 0.0f);
    }
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        set_value(out, FEATURE_BIAS_VALUE + j, j == 0 ? HIDDEN_BIAS : 0.0f);
        set_value(out, OWN_OUTPUT_VALUE + j, j == 0 ? 0.5f : 0.0f);
        set_value(out, OTHER_OUTPUT_VALUE + j, j == 0 ? -0.5f : 0.0f);
    }
    set_value(out, OUTPUT_BIAS_VALUE, 0.0f);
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
