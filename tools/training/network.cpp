/*
 * Holds the evaluation network in a float form for training and an integer form for the network
 * file, and converts between them. A position becomes two lists of active features, one from each
 * side's view; they select weight rows that are summed into two accumulators, and the output layer
 * weighs the side to move's accumulator apart from the other. Writing scales and rounds the
 * floats, shrinking units whose sum could leave 16 bits. Reading goes through the integer form,
 * except for version 1 files, whose floats are taken directly. The last function measures how far
 * the two forms disagree.
 */
#include "training/network.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/eval/nnue.h"
#include "training/replace_file.h"

namespace tarvix::training {

namespace {

// The network file of format version 1, before integer inference: the same
// 32-byte header with version 1 (magic, version, feature set, hidden units,
// then zeros), followed by the same values in the same order as float32.
namespace float_format {

constexpr uint16_t VERSION = 1;
constexpr std::size_t VALUE_COUNT = nnue::INT16_VALUE_COUNT + 1;  // and the output bias
// Four bytes for each value, the output bias included, since in this format every value is a
// float32.
constexpr std::size_t FILE_SIZE = nnue::HEADER_SIZE + 4 * VALUE_COUNT;

float value_at(std::span<const uint8_t> file, std::size_t k) {
    const uint8_t* p = file.data() + nnue::HEADER_SIZE + 4 * k;
    // Puts the bytes together low byte first, so the result does not depend on the byte order of
    // the machine. The bytes 00 00 80 3F give 0x3F800000, which is 1.0.
    return std::bit_cast<float>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

// `bytes` holds at least the header.
Result<TrainNet, Error> read(std::span<const uint8_t> bytes) {
    // Version 1 had no activation field: its networks were all rectifier ones.
    if constexpr (nnue::ACTIVATION != nnue::Activation::Relu) {
        return Error(std::string("network of another shape: version 1 (ReLU; this build: ") +
                     nnue::name_of(nnue::ACTIVATION) + ")");
    }
    const uint8_t* h = bytes.data();
    const uint32_t features = h[nnue::FEATURE_SET_AT] | h[nnue::FEATURE_SET_AT + 1] << 8;
    const uint32_t hidden = uint32_t{h[nnue::HIDDEN_AT]} | uint32_t{h[nnue::HIDDEN_AT + 1]} << 8 |
                            uint32_t{h[nnue::HIDDEN_AT + 2]} << 16 | uint32_t{h[nnue::HIDDEN_AT + 3]} << 24;
    // The shape is checked before the length, so a network of another size is reported as such and
    // not as a short file. Version 1 is accepted only by a build without king inputs and with a
    // single output bucket.
    if (features != nnue::FEATURE_SET || hidden != NNUE_HIDDEN || nnue::KING_INPUTS ||
        nnue::OUTPUT_BUCKETS != 1) {
        return Error("network of another shape: version 1, input feature set " + std::to_string(features) +
                     ", hidden units per perspective " + std::to_string(hidden));
    }
    // Everything value_at reads below lies under FILE_SIZE, so this one test covers all the reads.
    // Bytes after that size are ignored.
    if (bytes.size() < FILE_SIZE) {
        return Error("network file of version 1 too short: " + std::to_string(bytes.size()) +
                     " bytes, expected " + std::to_string(FILE_SIZE));
    }
    TrainNet net;
    for (std::size_t k = 0; k < net.feature_weights.size(); ++k)
        net.feature_weights[k] = value_at(bytes, nnue::FEATURE_WEIGHT_VALUE + k);
    // Bucket 0 is the only output bucket here, as the shape test above requires, so j alone
    // indexes the output weights.
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        net.feature_bias[j] = value_at(bytes, nnue::FEATURE_BIAS_VALUE + j);
        net.output_stm[j] = value_at(bytes, nnue::own_output_value(0) + j);
        net.output_other[j] = value_at(bytes, nnue::other_output_value(0) + j);
    }
    net.output_bias[0] = value_at(bytes, nnue::INT16_VALUE_COUNT);
    return net;
}

}  // namespace float_format

// The largest |hidden sum| of unit j in any position the engine plays (one
// king and at most 15 other pieces a side), given the magnitude of each of
// its weights: the bias, and for each side the heaviest king square plus the
// 15 heaviest other features, in the king bucket where that is largest.
template <class Magnitude>
double reach_of(int j, const Magnitude& weight, double bias) {
    // An upper bound rather than a sum some position must reach: signs are dropped, and the
    // heaviest features may even share a square. With a bias of 1, a heaviest king weight of 2 and
    // fifteen others of 0.5 on each side, it is 1 + 2 * (2 + 7.5) = 20.
    double worst = 0.0;
    for (int bucket = 0; bucket < nnue::KING_BUCKETS; ++bucket) {
        double reach = bias;
        for (int half = 0; half < 2; ++half) {
            double king = 0.0;
            std::vector<double> others;
            others.reserve(5 * 64);
            for (int role = 0; role < 6; ++role) {
                for (Square s = 0; s < 64; ++s) {
                    const double w = weight(nnue::PLAIN_FEATURES * bucket + 384 * half + 64 * role + s, j);
                    // A side has exactly one king, so only its heaviest square counts, while the
                    // other five roles compete for the fifteen remaining places.
                    if (role == King)
                        king = std::max(king, w);
                    else
                        others.push_back(w);
                }
            }
            // Only the first fifteen of the 320 weights need to be in order, which spares a full
            // sort for each unit, bucket and side.
            std::partial_sort(others.begin(), others.begin() + 15, others.end(), std::greater<>());
            reach += king;
            for (int i = 0; i < 15; ++i) reach += others[i];
        }
        worst = std::max(worst, reach);
    }
    return worst;
}

}  // namespace

int16_t scale_output(float output) {
    const float x = output * NNUE_SCALE;
    // NaN has to be caught first: it fails both comparisons below and would reach the integer
    // cast, where its conversion is undefined.
    if (std::isnan(x)) return 0;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(x));  // truncates toward zero
}

// Index 0 of the feature lists is White's view and index 1 Black's, whoever is to move; the side
// to move matters only in the output layer.
Inputs inputs_of(const Record& r) {
    Inputs in;
    PlacedPiece pieces[32];
    Square kings[2] = {NO_SQUARE, NO_SQUARE};
    // The pieces are collected first because a feature index depends on the view, and the view on
    // the king's square, which is known only after the whole board has been walked. The count test
    // keeps the writes inside the 32 slots.
    r.for_each_piece([&](Piece p, Square s) {
        if (in.count < 32) pieces[in.count++] = {p, s};
        if (p.role == King) kings[p.color] = s;
    });
    const nnue::View views[2] = {nnue::view_of(White, kings[White]), nnue::view_of(Black, kings[Black])};
    for (int i = 0; i < in.count; ++i) {
        in.features[0][i] =
            static_cast<uint16_t>(nnue::feature_index(White, views[0], pieces[i].piece, pieces[i].square));
        in.features[1][i] =
            static_cast<uint16_t>(nnue::feature_index(Black, views[1], pieces[i].piece, pieces[i].square));
    }
    in.bucket = nnue::output_bucket(in.count);
    return in;
}

// ---------------------------------------------------------------------------
// QuantisedNet

std::vector<uint8_t> QuantisedNet::file_bytes() const {
    using namespace nnue;
    // Values are placed by the same index constants that from_file_bytes uses, so the two
    // functions must change together.
    std::vector<uint8_t> out = blank_file();
    for (std::size_t k = 0; k < feature_weights.size(); ++k)
        set_value(out, FEATURE_WEIGHT_VALUE + k, feature_weights[k]);
    for (int j = 0; j < NNUE_HIDDEN; ++j) set_value(out, FEATURE_BIAS_VALUE + j, feature_bias[j]);
    for (int b = 0; b < OUTPUT_BUCKETS; ++b) {
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            set_value(out, own_output_value(b) + j, output_stm[b * NNUE_HIDDEN + j]);
            set_value(out, other_output_value(b) + j, output_other[b * NNUE_HIDDEN + j]);
        }
        set_output_bias(out, b, output_bias[b]);
    }
    // Comes last, after every value is in place, so that the sealing covers the finished contents.
    seal(out);
    return out;
}

Result<QuantisedNet, Error> QuantisedNet::from_file_bytes(std::span<const uint8_t> bytes) {
    using namespace nnue;
    // Runs before any value is read; the reads below do no length checks of their own here.
    if (auto bad = check_file(bytes)) return *bad;
    const std::span<const uint8_t> weights = weights_of(bytes);
    QuantisedNet net;
    for (std::size_t k = 0; k < net.feature_weights.size(); ++k)
        net.feature_weights[k] = value_at(weights, FEATURE_WEIGHT_VALUE + k);
    for (int j = 0; j < NNUE_HIDDEN; ++j) net.feature_bias[j] = value_at(weights, FEATURE_BIAS_VALUE + j);
    for (int b = 0; b < OUTPUT_BUCKETS; ++b) {
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            net.output_stm[b * NNUE_HIDDEN + j] = value_at(weights, own_output_value(b) + j);
            net.output_other[b * NNUE_HIDDEN + j] = value_at(weights, other_output_value(b) + j);
        }
        net.output_bias[b] = output_bias_at(weights, b);
    }
    return net;
}

void QuantisedNet::accumulate(const Record& r, int16_t (&acc)[2][NNUE_HIDDEN]) const {
    // Sums are kept in 32 bits and narrowed once at the end. The narrowing keeps the low 16 bits,
    // so a sum of 32768 becomes -32768, the case that wrapping_units counts in quantised().
    int32_t sums[2][NNUE_HIDDEN];
    for (int j = 0; j < NNUE_HIDDEN; ++j) sums[0][j] = sums[1][j] = feature_bias[j];
    const Inputs in = inputs_of(r);
    for (int i = 0; i < in.count; ++i) {
        const int16_t* w = &feature_weights[std::size_t{in.features[0][i]} * NNUE_HIDDEN];
        const int16_t* b = &feature_weights[std::size_t{in.features[1][i]} * NNUE_HIDDEN];
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            sums[0][j] += w[j];
            sums[1][j] += b[j];
        }
    }
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < NNUE_HIDDEN; ++j) acc[p][j] = static_cast<int16_t>(sums[p][j]);
}

int32_t QuantisedNet::output(const Record& r) const {
    int16_t acc[2][NNUE_HIDDEN];
    accumulate(r, acc);
    // The accumulators are stored by colour but the output weights by own and other side, so the
    // side to move decides which accumulator meets which weights.
    const int16_t* own = acc[r.side_to_move];
    const int16_t* other = acc[1 - r.side_to_move];
    const int bucket = nnue::output_bucket(r.piece_count());
    const int16_t* w_own = &output_stm[std::size_t(bucket) * NNUE_HIDDEN];
    const int16_t* w_other = &output_other[std::size_t(bucket) * NNUE_HIDDEN];
    // Added up in 64 bits and narrowed at the end. The worst_output of the quantisation report is
    // the bound to compare with the 32-bit range.
    int64_t sum = output_bias[bucket];
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        sum += nnue::output_term<nnue::ACTIVATION>(own[j], w_own[j]);
        sum += nnue::output_term<nnue::ACTIVATION>(other[j], w_other[j]);
    }
    return static_cast<int32_t>(sum);
}

// ---------------------------------------------------------------------------
// TrainNet

TrainNet TrainNet::random(uint64_t seed) {
    // The draws follow a fixed order, so a seed gives the same network again with the same
    // standard library; the distribution's algorithm is not fixed by the C++ standard. Reordering
    // the loops would change the network of every seed.
    TrainNet net;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> feature(-0.1f, 0.1f);
    std::uniform_real_distribution<float> output(-0.2f, 0.2f);
    for (float& w : net.feature_weights) w = feature(rng);
    // A small positive start puts a unit on the active side of the rectifier when its weights
    // cancel out. The output bias is not drawn and keeps its initial value.
    for (float& b : net.feature_bias) b = 0.05f;
    for (float& w : net.output_stm) w = output(rng);
    for (float& w : net.output_other) w = output(rng);
    return net;
}

QuantisedNet TrainNet::quantised(QuantisationReport* report) const {
    QuantisationReport rep;
    QuantisedNet q;
    // Rounds, counts a value outside 16 bits as clipped, then clamps it. The count is made on the
    // rounded value, so 32767.4 still passes as 32767.
    auto to_int16 = [&](double x) {
        const double r = std::round(x);
        if (r > 32767.0 || r < -32768.0) ++rep.clipped_weights;
        return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
    };
    // The squared activation's bound is symmetric: -128 * 255 fits 16 bits,
    // and so does 128 * 255.
    constexpr bool RELU = nnue::ACTIVATION == nnue::Activation::Relu;
    constexpr double OUTPUT_MAX = nnue::OUTPUT_WEIGHT_MAX;
    // One more step downwards when the limit is the full 16-bit range, so that -32768 can be used
    // as well; with a smaller limit the range stays symmetric.
    constexpr double OUTPUT_LOW_ROOM = nnue::OUTPUT_WEIGHT_MAX == 32767 ? 1.0 : 0.0;
    const auto stride = static_cast<std::size_t>(NNUE_HIDDEN);
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        const double reach = reach_of(
            j, [&](int f, int unit) { return std::fabs(feature_weights[f * stride + unit]); },
            std::fabs(feature_bias[j]));
        // Room for the rounding of the 33 terms.
        constexpr double ROOM = 32000.0;
        // Shrinks the unit's incoming weights and bias by c and divides its output weights by c,
        // which leaves a rectifier's contribution unchanged. A scaled reach of 64000 gives c =
        // 0.5: halved inputs, doubled outputs. A clipped activation would meet its limit at
        // another point, so there c stays 1. The 33 terms are the bias and 32 pieces, each rounded
        // by at most 0.5, so the reach stays below 32017.
        const double c = RELU && reach * nnue::INPUT_SCALE > ROOM ? ROOM / (reach * nnue::INPUT_SCALE) : 1.0;
        if (c < 1.0) ++rep.rescaled_units;
        for (int f = 0; f < NNUE_INPUTS; ++f)
            q.feature_weights[f * stride + j] =
                to_int16(feature_weights[f * stride + j] * c * nnue::INPUT_SCALE);
        q.feature_bias[j] = to_int16(feature_bias[j] * c * nnue::INPUT_SCALE);
        auto output_weight = [&](float w) {
            // Dividing by a c below 1 makes the weight larger, so a rescaled unit may be clipped
            // here where it would have fitted before; the clipped count shows it.
            const double r = std::round(w / c * nnue::OUTPUT_SCALE);
            if (r > OUTPUT_MAX || r < -OUTPUT_MAX - OUTPUT_LOW_ROOM) ++rep.clipped_weights;
            return static_cast<int16_t>(std::clamp(r, -OUTPUT_MAX - OUTPUT_LOW_ROOM, OUTPUT_MAX));
        };
        for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
            q.output_stm[b * stride + j] = output_weight(output_stm[b * stride + j]);
            q.output_other[b * stride + j] = output_weight(output_other[b * stride + j]);
        }
    }
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
        const double bias = std::round(double{output_bias[b]} * static_cast<double>(nnue::OUTPUT_UNIT));
        // Clamped to the 32-bit range without being added to clipped_weights, which counts only
        // the 16-bit values.
        q.output_bias[b] = static_cast<int32_t>(std::clamp(bias, -2147483648.0, 2147483647.0));
    }

    // The largest activation of each unit (in the integers, both factors for
    // the squared one), then the output of the worst bucket.
    std::array<double, NNUE_HIDDEN> top{};
    for (int j = 0; j < NNUE_HIDDEN; ++j) {
        // Measured again on the integers, since rounding and clipping have changed the weights.
        // Rectifier units were held below the limit above; units of the other activations are not
        // rescaled and can be counted as wrapping here.
        const double reach = reach_of(
            j, [&](int f, int unit) { return std::abs(int{q.feature_weights[f * stride + unit]}); },
            std::abs(int{q.feature_bias[j]}));
        if (reach > 32767.0) ++rep.wrapping_units;
        top[j] = !RELU ? (nnue::ACTIVATION == nnue::Activation::SquaredClippedRelu
                              ? double{nnue::CLIP} * nnue::CLIP
                              : double{nnue::CLIP})
                       : std::min(reach, 32767.0);
    }
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b) {
        double worst = std::fabs(static_cast<double>(q.output_bias[b]));
        // Takes each unit at its largest in both accumulators at once and ignores the signs of the
        // weights, so the result is a bound and not the output of a real position.
        for (int j = 0; j < NNUE_HIDDEN; ++j)
            worst += top[j] * (std::abs(int{q.output_stm[b * stride + j]}) +
                               std::abs(int{q.output_other[b * stride + j]}));
        rep.worst_output = std::max(rep.worst_output, worst);
    }
    if (report) *report = rep;
    return q;
}

// Divides by the scales alone. The rounding is not undone, and a unit that quantised() shrank
// keeps its smaller inputs and larger output weights, whose products still give the same output.
TrainNet TrainNet::dequantised(const QuantisedNet& q) {
    TrainNet net;
    const auto in = static_cast<float>(nnue::INPUT_SCALE);
    const auto out = static_cast<float>(nnue::OUTPUT_SCALE);
    for (std::size_t k = 0; k < net.feature_weights.size(); ++k)
        net.feature_weights[k] = q.feature_weights[k] / in;
    for (int j = 0; j < NNUE_HIDDEN; ++j) net.feature_bias[j] = q.feature_bias[j] / in;
    for (std::size_t k = 0; k < OUTPUT_WEIGHTS; ++k) {
        net.output_stm[k] = q.output_stm[k] / out;
        net.output_other[k] = q.output_other[k] / out;
    }
    for (int b = 0; b < nnue::OUTPUT_BUCKETS; ++b)
        net.output_bias[b] = static_cast<float>(q.output_bias[b] / static_cast<double>(nnue::OUTPUT_UNIT));
    return net;
}

// Goes through quantised() without a report, so saving rounds the weights and does not tell of
// clipping. A caller who needs those counts calls quantised() itself.
std::vector<uint8_t> TrainNet::file_bytes() const { return quantised().file_bytes(); }

Result<TrainNet, Error> TrainNet::from_file_bytes(std::span<const uint8_t> bytes) {
    // The length test must come first, as the magic and version bytes are read from the header.
    // The version is two bytes, low byte first, hence the test for a zero high byte. Everything
    // else goes to the integer reader, which does its own checks.
    const bool version_1 = bytes.size() >= nnue::HEADER_SIZE &&
                           std::equal(nnue::MAGIC.begin(), nnue::MAGIC.end(), bytes.begin()) &&
                           bytes[nnue::VERSION_AT] == float_format::VERSION &&
                           bytes[nnue::VERSION_AT + 1] == 0;
    if (version_1) return float_format::read(bytes);
    auto q = QuantisedNet::from_file_bytes(bytes);
    if (!q) return q.error();
    return dequantised(q.value());
}

Result<TrainNet, Error> TrainNet::read_file(const std::string& path) {
    auto bytes = read_network_file(path);
    if (!bytes.ok()) return bytes.error();
    auto net = from_file_bytes(bytes.value());
    if (!net) return Error::wrap("cannot read network " + path, net.error());
    return net;
}

std::optional<Error> TrainNet::write_file(const std::string& path) const {
    return replace_file(path, file_bytes(), "cannot write network " + path);
}

// Follows the same path as QuantisedNet::accumulate with floats and no narrowing. It depends on
// neither the side to move nor the bucket, which forward takes separately.
void TrainNet::accumulate(const Inputs& in, float (&acc)[2][NNUE_HIDDEN]) const {
    for (int j = 0; j < NNUE_HIDDEN; ++j) acc[0][j] = acc[1][j] = feature_bias[j];
    for (int i = 0; i < in.count; ++i) {
        const float* w = &feature_weights[std::size_t{in.features[0][i]} * NNUE_HIDDEN];
        const float* b = &feature_weights[std::size_t{in.features[1][i]} * NNUE_HIDDEN];
        for (int j = 0; j < NNUE_HIDDEN; ++j) {
            acc[0][j] += w[j];
            acc[1][j] += b[j];
        }
    }
}

float TrainNet::forward(const float (&acc)[2][NNUE_HIDDEN], Color side_to_move, int bucket) const {
    // Eight running sums, unit i on sum i % 8, added up at the end: one
    // vector's worth of independent additions where a single sum would wait
    // on each one before. The order is fixed, so the result is the same on
    // every build.
    constexpr int LANES = 8;
    static_assert(NNUE_HIDDEN % LANES == 0);
    const float* own = acc[side_to_move];
    const float* other = acc[1 - side_to_move];
    const float* w_own = &output_stm[std::size_t(bucket) * NNUE_HIDDEN];
    const float* w_other = &output_other[std::size_t(bucket) * NNUE_HIDDEN];
    float sums[LANES] = {};
    // Steps a whole block at a time without a remainder loop, which the assertion above on the
    // hidden size allows.
    for (int i = 0; i < NNUE_HIDDEN; i += LANES)
        for (int l = 0; l < LANES; ++l) {
            sums[l] += w_own[i + l] * activation(own[i + l]);
            sums[l] += w_other[i + l] * activation(other[i + l]);
        }
    float result = output_bias[bucket];
    for (float s : sums) result += s;
    return result;
}

float TrainNet::forward(const Record& r) const {
    const Inputs in = inputs_of(r);
    float acc[2][NNUE_HIDDEN];
    accumulate(in, acc);
    return forward(acc, r.side_to_move, in.bucket);
}

QuantisationError quantisation_error(const TrainNet& net, const QuantisedNet& q,
                                     std::span<const Record> records) {
    QuantisationError e;
    double sum = 0.0;
    for (const Record& r : records) {
        // Both scores are cut to whole numbers before the comparison, so a tiny difference across
        // a whole number counts as 1. Widening to int first keeps the difference of two 16-bit
        // scores, at most 65535, from overflowing.
        const int d = std::abs(int{q.score(r)} - int{scale_output(net.forward(r))});
        sum += d;
        e.largest = std::max(e.largest, d);
    }
    e.positions = records.size();
    // An empty span would divide zero by zero, so the mean then keeps its initial value.
    if (!records.empty()) e.mean = sum / static_cast<double>(records.size());
    return e;
}

}  // namespace tarvix::training
