// The engine's evaluation network: the integer weights as the accumulator
// reads them, and the accumulator of hidden sums that follows make and
// unmake. The network itself (shape, arithmetic, file, feature numbering,
// output scale) is defined in nnue/format.h. The network file is built into
// the executable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "chess/error.h"
#include "chess/position.h"
#include "engine/eval/nnue/format.h"

namespace tarvix {

struct PerspectiveNet {
    // Feature-major, as the file stores it: the NNUE_HIDDEN weights of one
    // input feature are contiguous (512 bytes, eight cache lines, at 256 units),
    // so adding or removing a piece is a short run of vector additions.
    alignas(64) int16_t feature_weights[NNUE_INPUTS][NNUE_HIDDEN];  // [feature][hidden unit]
    alignas(64) int16_t feature_bias[NNUE_HIDDEN];
    // Per output bucket: [0] with the side to move's units, [1] the other's.
    alignas(64) int16_t output_weights[nnue::OUTPUT_BUCKETS][2][NNUE_HIDDEN];
    int32_t output_bias[nnue::OUTPUT_BUCKETS];

    const int16_t* feature_row(int feature) const { return feature_weights[feature]; }

    // The built-in network. It cannot fail on the built-in bytes; should it
    // ever, the program stops with "Failed to load NNUE network: ...".
    static Result<std::unique_ptr<PerspectiveNet>, Error> load();
    // A network file's bytes, checked by nnue::check_file: a file too short
    // for the weights, whose header names another magic, version or shape,
    // or whose weights do not match the header's checksum, is an error;
    // reserved header bytes and bytes past the output biases are ignored.
    static Result<std::unique_ptr<PerspectiveNet>, Error> load_from(std::span<const uint8_t> bytes);
    // A network file read by read_network_file, then as load_from: the
    // EvalFile option and the data generator's --net.
    static Result<std::unique_ptr<PerspectiveNet>, Error> load_file(const std::string& path);

    // The integer output (nnue::score_of turns it into a score) for the side
    // to move's hidden sums and the other side's, with the output weights of
    // an output bucket (nnue::output_bucket).
    int32_t forward(const int16_t* own, const int16_t* other, int bucket = 0) const;
};

// The built-in network file's bytes.
std::span<const uint8_t> embedded_network();

// The bytes of the network file at `path` (relative to the working
// directory), for load_from or the trainer: the one reader of network files.
// What is not a regular file, cannot be read or is larger than
// MAX_NETWORK_FILE_BYTES is an error naming the file; whether the bytes are
// a network is for nnue::check_file to say.
Result<std::vector<uint8_t>, Error> read_network_file(const std::string& path);
// 64 MiB, or room for twice a network of the build's shape when that is more
// (32 king buckets of 1536 units are 75 MB).
constexpr std::size_t MAX_NETWORK_FILE_BYTES = std::max(std::size_t{64} << 20, 2 * nnue::FILE_SIZE);

// The hidden sums of both perspectives: row 0 white's, row 1 black's.
struct alignas(64) Accumulation {
    int16_t rows[2][NNUE_HIDDEN];
};

// Hidden sums of both perspectives, following make and unmake. Each ply of
// the line has its own sums: push starts the next ply without copying
// anything, the move's add_piece and remove_piece calls are only noted, and
// the sums are worked out when the ply is first evaluated, for each
// perspective from the nearest ply below that has them, one pass over the
// row per ply (the parent's sums minus the rows taken away plus the rows put
// down). A ply that neither the search nor any of its descendants evaluates
// (a table cut, say) costs only the noting of its changes. Unmake is a step
// down the stack, so it is exact; the sums are integers modulo 2^16, so any
// order of the same updates gives the same bits.
//
// With king buckets (nnue/features.h) a king move that changes its side's
// bucket or mirror changes every feature of that perspective: the ply is
// marked, and when a ply at or above it is evaluated, that perspective's sums
// are rebuilt from the refresh cache instead. The cache holds, per
// perspective and input set (bucket and mirror), the sums of the board it
// last served and that board's pieces; a refresh takes away the rows of the
// pieces that board had and this one has not, puts down the rows of those
// this one has and it had not (a king move changes a handful), and leaves
// the cache serving this board. reset uses the same path.
//
// The lazy part is an implementation detail: evaluate and current are const
// and bring the plies up to date through mutable members. An accumulator
// belongs to one search thread; it allocates when made and when a line
// outgrows its stack, never per node.
class NNUEAccumulator {
public:
    NNUEAccumulator(const PerspectiveNet& network, const Position& pos);

    // The current ply's sums from the board alone (the plies below are kept).
    void reset(const Position& pos);
    // Inline: they run several times in every make and unmake of the search.
    void push() {
        if (++top_ == plies_.size()) grow();
        Ply& ply = plies_[top_];
        ply.changes.removed_count = ply.changes.added_count = 0;
        ply.state = 0;
        if constexpr (nnue::KING_INPUTS) {
            ply.views[0] = plies_[top_ - 1].views[0];
            ply.views[1] = plies_[top_ - 1].views[1];
        }
    }
    void pop() {
        if (top_ == 0) fatal("Stack underflow on unmake move");
        --top_;
    }
    void add_piece(Piece p, Square s) { note<true>(p, s); }
    void remove_piece(Piece p, Square s) { note<false>(p, s); }
    // Room for `plies` more pushes without allocating.
    void reserve(std::size_t plies);

    // Plies pushed and not popped.
    std::size_t depth() const { return top_; }
    // The current ply's sums; `pos` is the board of the current ply (a
    // perspective whose king changed its input set is rebuilt from it).
    const Accumulation& current(const Position& pos) const;
    // The network's score of the current ply's board `pos`, from the side to
    // move's view.
    int16_t evaluate(const Position& pos) const;

private:
    // What a move did to the board, noted until the sums are worked out:
    // the features taken away and put down, per perspective. No move takes
    // away or puts down more than two pieces.
    struct Changes {
        uint16_t removed[2][2];  // [change][perspective]
        uint16_t added[2][2];
        uint8_t removed_count;
        uint8_t added_count;
    };
    // Bits of Ply::state, per perspective p: the sums are worked out
    // (COMPUTED << p), or the king changed its input set at this ply, so
    // that the sums of this ply and those above it come from the cache
    // (REFRESH << p).
    static constexpr uint8_t COMPUTED = 1;
    static constexpr uint8_t REFRESH = 4;
    static constexpr uint8_t ANY_COMPUTED = COMPUTED | COMPUTED << 1;
    struct Ply {
        Accumulation sums;
        Changes changes;
        uint8_t state;
        nnue::View views[2];  // how each perspective sees the board (king buckets only)
    };
    // One entry of the refresh cache: the sums of one perspective and input
    // set for the board whose pieces are `pieces`.
    struct alignas(64) CacheEntry {
        int16_t sums[NNUE_HIDDEN];
        Bitboard pieces[2][6];  // [colour][role]
    };

    nnue::View view(const Ply& ply, int perspective) const {
        if constexpr (nnue::KING_INPUTS)
            return ply.views[perspective];
        else
            return nnue::view_of(static_cast<Color>(perspective), NO_SQUARE);
    }

    // Notes a change of the current ply's board, or applies it at once when
    // it is not one move's (see apply_now).
    template <bool Add>
    void note(Piece p, Square s) {
        Ply& ply = plies_[top_];
        if constexpr (nnue::KING_INPUTS) {
            if (Add && p.role == King) note_king(ply, p.col(), s);
        }
        uint8_t& count = Add ? ply.changes.added_count : ply.changes.removed_count;
        if ((ply.state & ANY_COMPUTED) || count == 2) return apply_now(p, s, Add);
        auto& slot = Add ? ply.changes.added[count] : ply.changes.removed[count];
        slot[0] = static_cast<uint16_t>(nnue::feature_index(White, view(ply, White), p, s));
        slot[1] = static_cast<uint16_t>(nnue::feature_index(Black, view(ply, Black), p, s));
        ++count;
    }
    // A king of colour c set down on s: when that changes its perspective's
    // input set, the ply's sums of that perspective are for the cache to
    // rebuild.
    void note_king(Ply& ply, Color c, Square s) {
        const nnue::View v = nnue::view_of(c, s);
        if (v.set == ply.views[c].set) return;
        ply.views[c] = v;
        ply.state = static_cast<uint8_t>((ply.state & ~(COMPUTED << c)) | REFRESH << c);
    }
    void apply_now(Piece p, Square s, bool add);
    void grow();
    // Brings the current ply's sums of one perspective up to date, from the
    // ply below that has them or from the cache; false when that needs the
    // board and `pos` is null (the ply is then marked for a refresh).
    bool update(int perspective, const Position* pos) const;
    void compute_from_parent(std::size_t ply, int perspective) const;
    void refresh(std::size_t ply, int perspective, const Position& pos) const;

    const PerspectiveNet* net_;
    mutable std::vector<Ply> plies_;  // plies_[0] is the root; only [0, top_] are in use
    std::size_t top_ = 0;
    mutable std::vector<CacheEntry> cache_;  // [perspective * INPUT_SETS + input set]
};

}  // namespace tarvix
