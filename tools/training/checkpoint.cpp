/*
 * Turns the state of a training run into one block of bytes and back, and compares the settings of
 * two runs. Checkpoint::bytes writes the fields through a ByteWriter and fills in the checksum
 * last; from_bytes checks magic, version, checksum and shape before a ByteReader takes the
 * remaining fields back. The fields carry no tags or lengths, so both methods must list them in
 * the same order and widths, and a change to that list needs a new STATE_VERSION. write_file and
 * read_file join this to the disk.
 */
#include "training/checkpoint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/eval/nnue/format.h"
#include "training/replace_file.h"

namespace tarvix::training {

namespace {

constexpr std::array<uint8_t, 8> STATE_MAGIC = {'T', 'R', 'V', 'X', 'S', 'T', 'A', 'T'};
constexpr uint32_t STATE_VERSION = 2;
constexpr std::size_t BODY_AT = 16;  // magic, version, checksum

// Appends values in little-endian order.
class ByteWriter {
public:
    void u8(uint8_t v) { le(v, 1); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
    void floats(std::span<const float> values) {
        for (const float v : values) f32(v);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    // Takes the low n bytes of v, lowest first: le(0x1234, 2) appends 34 and then 12, whatever the
    // machine's own byte order.
    void le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

// Reads them back; past the end every read gives 0 and ok() turns false.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    uint64_t u64() { return le(8); }
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }
    void floats(std::span<float> values) {
        for (float& v : values) v = f32();
    }
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    // at_ never passes the end, so the subtraction can't wrap below zero. A read that doesn't fit
    // moves nothing, and ok_ never turns true again, which lets a caller read a whole list of
    // fields and test once.
    uint64_t le(int n) {
        if (bytes_.size() - at_ < static_cast<std::size_t>(n)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t{bytes_[at_ + i]} << (8 * i);
        at_ += n;
        return v;
    }
    std::span<const uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

void put_net(ByteWriter& w, const TrainNet& net) {
    w.floats(net.feature_weights);
    w.floats(net.feature_bias);
    w.floats(net.output_stm);
    w.floats(net.output_other);
    w.floats(net.output_bias);
}

// Reads as many floats as a fresh TrainNet has room for, not a number found in the data, so the
// shape must have been checked before.
TrainNet get_net(ByteReader& r) {
    TrainNet net;
    r.floats(net.feature_weights);
    r.floats(net.feature_bias);
    r.floats(net.output_stm);
    r.floats(net.output_other);
    r.floats(net.output_bias);
    return net;
}

}  // namespace

// h is all the state there is: passing the result for one part of the data into the call for the
// next gives the same value as a single call over both. With no records h comes back unchanged.
uint64_t fingerprint(std::span<const Record> records, uint64_t h) {
    auto mix = [&h](uint64_t x) {
        h ^= x + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ULL;
    };
    for (const Record& r : records) {
        uint64_t pieces[2];
        std::memcpy(pieces, r.pieces.data(), sizeof pieces);
        mix(r.occupancy);
        mix(pieces[0] ^ (pieces[1] << 1));
        // Score in bits 0 to 15, result from 16, side from 24. The unsigned casts keep a negative
        // score from spreading its sign: -1 gives 0xFFFF here, where a direct widening would set
        // the bits of the other two as well.
        mix(uint64_t{static_cast<uint16_t>(r.score)} | uint64_t{static_cast<uint8_t>(r.result)} << 16 |
            uint64_t{static_cast<uint8_t>(r.side_to_move)} << 24);
    }
    return h;
}

namespace {

// With 17 significant digits two different finite doubles never print alike, so the texts can
// stand in for the values; at the default 6, 0.001 and 0.0010000001 would look the same.
template <class T>
std::string text_of(T v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

}  // namespace

RunSettings RunSettings::of(const TrainConfig& config, uint64_t fingerprint, uint64_t train_positions,
                            uint64_t validation_positions) {
    RunSettings s;
    s.data_fingerprint = fingerprint;
    s.train_positions = train_positions;
    s.validation_positions = validation_positions;
    s.k = config.k;
    s.lambda = config.lambda;
    s.learning_rate = config.learning_rate;
    s.lr_gamma = config.lr_gamma;
    s.lr_step = config.lr_step;
    s.batch_size = config.batch_size;
    s.threads = config.threads;
    s.seed = config.seed;
    s.schedule = static_cast<uint32_t>(config.schedule);
    // Left at 0 for other schedules, so that a run saved with 10 epochs planned and resumed with
    // 20 still compares equal.
    if (config.schedule == Schedule::Cosine) {
        s.lr_final = config.lr_final;
        s.epochs = config.epochs;
    }
    return s;
}

std::optional<std::string> first_difference(const RunSettings& saved, const RunSettings& now) {
    // One row for each field of RunSettings; a new field needs a row here as well as its place in
    // bytes() and from_bytes(). The first differing row is the one reported, so data of another
    // size is named by its counts before the fingerprints are compared.
    const std::array<std::array<std::string, 3>, 17> fields = {{
        {"the training positions", text_of(saved.train_positions), text_of(now.train_positions)},
        {"the validation positions", text_of(saved.validation_positions), text_of(now.validation_positions)},
        {"the positions' fingerprint", text_of(saved.data_fingerprint), text_of(now.data_fingerprint)},
        {"K", text_of(saved.k), text_of(now.k)},
        {"lambda", text_of(saved.lambda), text_of(now.lambda)},
        {"the learning rate", text_of(saved.learning_rate), text_of(now.learning_rate)},
        {"the learning rate's factor", text_of(saved.lr_gamma), text_of(now.lr_gamma)},
        {"the epochs between its drops", text_of(saved.lr_step), text_of(now.lr_step)},
        {"the batch", text_of(saved.batch_size), text_of(now.batch_size)},
        {"the threads", text_of(saved.threads), text_of(now.threads)},
        {"the seed", text_of(saved.seed), text_of(now.seed)},
        {"the schedule (0 steps, 1 cosine)", text_of(saved.schedule), text_of(now.schedule)},
        {"the cosine's last rate", text_of(saved.lr_final), text_of(now.lr_final)},
        {"the epochs of the cosine", text_of(saved.epochs), text_of(now.epochs)},
        {"the reading window", text_of(saved.window), text_of(now.window)},
        {"the score filter", text_of(saved.max_score), text_of(now.max_score)},
        {"the mirrored positions", text_of(saved.mirror), text_of(now.mirror)},
    }};
    for (const auto& [name, was, is] : fields)
        if (was != is) return name + ": " + was + " in the saved run, " + is + " now";
    return std::nullopt;
}

std::vector<uint8_t> Checkpoint::bytes() const {
    ByteWriter w;
    w.bytes().assign(STATE_MAGIC.begin(), STATE_MAGIC.end());
    w.u32(STATE_VERSION);
    w.u32(0);  // checksum, below
    w.u32(NNUE_HIDDEN);
    w.u16(static_cast<uint16_t>(nnue::ACTIVATION));
    w.u8(static_cast<uint8_t>(nnue::KING_BUCKETS));
    w.u8(nnue::MIRRORED ? 1 : 0);
    w.u8(static_cast<uint8_t>(nnue::OUTPUT_BUCKETS));
    const RunSettings& s = settings;
    w.u64(s.data_fingerprint);
    w.u64(s.train_positions);
    w.u64(s.validation_positions);
    w.f64(s.k);
    w.f64(s.lambda);
    w.f64(s.learning_rate);
    w.f64(s.lr_gamma);
    // Signed values go out as their 32-bit pattern, -1 as 0xFFFFFFFF, and the cast in from_bytes
    // brings the sign back.
    w.u32(static_cast<uint32_t>(s.lr_step));
    w.u32(static_cast<uint32_t>(s.batch_size));
    w.u32(static_cast<uint32_t>(s.threads));
    w.u64(s.seed);
    w.u32(s.schedule);
    w.f64(s.lr_final);
    w.u32(static_cast<uint32_t>(s.epochs));
    w.u64(s.window);
    w.u32(static_cast<uint32_t>(s.max_score));
    w.u32(s.mirror);
    w.u32(static_cast<uint32_t>(epochs_done));
    w.f64(best_loss);
    put_net(w, net);
    put_net(w, best_net);
    w.u64(adam.step);
    w.floats(adam.m_w);
    w.floats(adam.v_w);
    w.floats(adam.m_b);
    w.floats(adam.v_b);
    for (const auto* moments : {&adam.m_s, &adam.v_s, &adam.m_o, &adam.v_o}) w.floats(*moments);
    w.floats(adam.m_ob);
    w.floats(adam.v_ob);
    std::vector<uint8_t>& out = w.bytes();
    // Only now is the body complete. The sum replaces the zero at bytes 12 to 15, low byte first
    // as ByteReader::u32 expects: 0x11223344 is stored as 44 33 22 11.
    const uint32_t crc = nnue::crc32(std::span(out).subspan(BODY_AT));
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(crc >> (8 * i));
    // out refers to the writer's buffer, so a plain return would copy it, both networks and the
    // moments included.
    return std::move(out);
}

Result<Checkpoint, Error> Checkpoint::from_bytes(std::span<const uint8_t> bytes) {
    // The length is tested first: it keeps the comparison and the two reads from head inside the
    // data.
    if (bytes.size() < BODY_AT || !std::equal(STATE_MAGIC.begin(), STATE_MAGIC.end(), bytes.begin()))
        return Error("not a training state");
    ByteReader head(bytes.subspan(STATE_MAGIC.size()));
    const uint32_t version = head.u32();
    const uint32_t crc = head.u32();
    // Asked before the checksum, so that a state of another format is reported by its version and
    // not as damaged.
    if (version != STATE_VERSION)
        return Error("training state of format version " + std::to_string(version) + " (this build reads " +
                     std::to_string(STATE_VERSION) + ")");
    if (crc != nnue::crc32(bytes.subspan(BODY_AT)))
        return Error("training state damaged (checksum mismatch)");

    ByteReader r(bytes.subspan(BODY_AT));
    const uint32_t hidden = r.u32();
    const uint16_t activation = r.u16();
    const uint8_t king_buckets = r.u8(), mirrored = r.u8(), output_buckets = r.u8();
    if (hidden != NNUE_HIDDEN || activation != static_cast<uint16_t>(nnue::ACTIVATION) ||
        king_buckets != nnue::KING_BUCKETS || mirrored != (nnue::MIRRORED ? 1 : 0) ||
        output_buckets != nnue::OUTPUT_BUCKETS)
        return Error("training state of another shape: " + std::to_string(hidden) + " hidden units, " +
                     nnue::name_of(static_cast<nnue::Activation>(activation)) + ", " +
                     std::to_string(king_buckets) + " king buckets" + (mirrored ? " mirrored" : "") + ", " +
                     std::to_string(output_buckets) + " output buckets (this build: " + nnue::shape_name() +
                     ")");
    Checkpoint c;
    RunSettings& s = c.settings;
    s.data_fingerprint = r.u64();
    s.train_positions = r.u64();
    s.validation_positions = r.u64();
    s.k = r.f64();
    s.lambda = r.f64();
    s.learning_rate = r.f64();
    s.lr_gamma = r.f64();
    s.lr_step = static_cast<int32_t>(r.u32());
    s.batch_size = static_cast<int32_t>(r.u32());
    s.threads = static_cast<int32_t>(r.u32());
    s.seed = r.u64();
    s.schedule = r.u32();
    s.lr_final = r.f64();
    s.epochs = static_cast<int32_t>(r.u32());
    s.window = r.u64();
    s.max_score = static_cast<int32_t>(r.u32());
    s.mirror = r.u32();
    c.epochs_done = static_cast<int32_t>(r.u32());
    c.best_loss = r.f64();
    // Both networks take up the same number of bytes, so swapping these two lines would pass the
    // size check below and go on training from the wrong one.
    c.net = get_net(r);
    c.best_net = get_net(r);
    c.adam.step = r.u64();
    r.floats(c.adam.m_w);
    r.floats(c.adam.v_w);
    r.floats(c.adam.m_b);
    r.floats(c.adam.v_b);
    for (auto* moments : {&c.adam.m_s, &c.adam.v_s, &c.adam.m_o, &c.adam.v_o}) r.floats(*moments);
    r.floats(c.adam.m_ob);
    r.floats(c.adam.v_ob);
    // Too few bytes clear ok(), too many leave at_end() false. A matching checksum doesn't settle
    // this, as it can hold for a body of any length.
    if (!r.ok() || !r.at_end()) return Error("training state of the wrong size");
    return c;
}

std::optional<Error> Checkpoint::write_file(const std::string& path) const {
    return replace_file(path, bytes(), "cannot write training state " + path);
}

Result<Checkpoint, Error> Checkpoint::read_file(const std::string& path) {
    const std::string what = "cannot read training state " + path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error(what, {std::strerror(errno)});
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. An empty file gives an empty vector, which from_bytes turns down for its
    // length.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto c = from_bytes(bytes);
    if (!c) return Error::wrap(what, c.error());
    return c;
}

}  // namespace tarvix::training
