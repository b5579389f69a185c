// Writes the provisional network, a stand-in until a trained network of the
// same shape replaces it. It is the hand-made evaluation in network form, in
// the file's integers: hidden unit 0 of each perspective sums, for every
// piece, its mid-game plus end-game material and piece-square value (own
// pieces added, the opponent's subtracted; twice the mean of the two phases,
// an integer), and unit 1 the same sum negated, so that the rectifier passes
// the side to move's difference D on one of them. The output weights are
// 130 and -130 on the side to move's units 0 and 1, -129 and 129 on the other
// side's (whose sums are -D and D), so the output is
//   130 relu(D) - 130 relu(-D) - 129 relu(-D) + 129 relu(D) = 259 D,
// and the score 259 D * 252 / (255 * 512), truncated toward zero, is the mean
// of the phases to within 0.02 % (259 is the integer nearest to
// 255 * 512 / (2 * 252) = 259.05). The other 62 units are zero. The sums hold material differences up to
// 16,383 units (six queens); beyond that they wrap.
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

// Mid-game plus end-game value of a piece reading entry e.
int piece_value(int role, int e) {
    const int material = role == King ? 0 : MATERIAL_MG[role] + MATERIAL_EG[role];
    return material + PSQT_MG[role][e] + PSQT_EG[role][e];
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
        const int v = own ? piece_value(role, square ^ 56) : -piece_value(role, square);
        const std::size_t row = FEATURE_WEIGHT_VALUE + std::size_t(f) * NNUE_HIDDEN;
        set_value(out, row + 0, static_cast<int16_t>(v));
        set_value(out, row + 1, static_cast<int16_t>(-v));
    }
    set_value(out, OWN_OUTPUT_VALUE + 0, 130);
    set_value(out, OWN_OUTPUT_VALUE + 1, -130);
    set_value(out, OTHER_OUTPUT_VALUE + 0, -129);
    set_value(out, OTHER_OUTPUT_VALUE + 1, 129);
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
