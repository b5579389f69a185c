/*
 * Checks the training data format at three levels: a record encoded and decoded in memory, a file
 * written by DataWriter and read back by read_data_file, and files that must be refused. The file
 * tests work in a ScratchDir and keep each writer in a block of its own, so that it is destroyed
 * before the file is read or opened again. Expected sizes follow from the layout, one header and
 * then records of RECORD_SIZE bytes each.
 */
#include "training/data_format.h"

#include <fstream>

#include "training_test_util.h"

namespace tarvix::training {
namespace {

using test::ScratchDir;

// Puts raw bytes in a file without going through DataWriter, for damaged or foreign content. By
// default an existing file is replaced; with append its bytes stay in front. The stream closes on
// return, so a reader can open the file straight away.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(DataFormat, RecordKeepsPlacementAndLabels) {
    for (const auto& text : test::TRAINING_FENS) {
        SCOPED_TRACE(text);
        const Position pos = test::training_fen(text);
        // A negative score beside a won result: the sign has to survive the encoding, and neither
        // label may be derived from the other.
        const Record r = make_record(pos, -1234, Outcome::Win);
        uint8_t bytes[RECORD_SIZE];
        encode_record(r, bytes);
        Record back;
        ASSERT_FALSE(decode_record(bytes, back).has_value());
        EXPECT_EQ(back, r);
        EXPECT_EQ(back.score, -1234);
        EXPECT_EQ(back.result, Outcome::Win);
        EXPECT_EQ(back.side_to_move, pos.side_to_move);
        EXPECT_EQ(back.fullmove, pos.fullmove);
        EXPECT_EQ(back.halfmove_clock, pos.halfmove_clock);
        EXPECT_EQ(back.castling, pos.castling);
        Piece board[64];
        // placement() gives only pieces, so the empty squares must be set first; comparing all 64
        // then shows an extra piece as well as a missing one.
        for (auto& p : board) p = NO_PIECE;
        for (const auto& pp : back.placement()) board[pp.square] = pp.piece;
        for (Square s = 0; s < 64; ++s) EXPECT_EQ(board[s], pos.mailbox[s]) << int(s);
    }
}

// The mirror of a position is the record of the mirrored position, labels
// kept; a position with castling rights has none.
TEST(DataFormat, MirrorAcrossTheFilesOnlyWithoutCastlingRights) {
    // Only the file changes, to 7 minus itself: the black king on f7 (file 5) goes to c7 (file 2),
    // while side to move, clocks and labels stay.
    const struct {
        const char* fen;
        const char* mirror;  // null: castling rights, no mirror
    } cases[] = {
        {"8/5k2/3p4/1p1Pp2p/pP2Pp1P/P4P1K/8/8 b - - 99 50",
         "8/2k5/4p3/p2pP1p1/P1pP2Pp/K1P4P/8/8 b - - 99 50"},
        {"rnbq1rk1/ppp1bppp/4pn2/3p4/2PP4/2N2N2/PP2PPPP/R2QKB1R w - - 4 6",
         "1kr1qbnr/pppb1ppp/2np4/4p3/4PP2/2N2N2/PPPP2PP/R1BKQ2R w - - 4 6"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const Record r = make_record(test::training_fen(c.fen), 321, Outcome::Loss);
        const std::optional<Record> m = mirrored_across_files(r);
        if (!c.mirror) {
            EXPECT_FALSE(m);
            continue;
        }
        ASSERT_TRUE(m);
        EXPECT_EQ(*m, make_record(test::training_fen(c.mirror), 321, Outcome::Loss));
        // Mirroring twice must give back the first record.
        EXPECT_EQ(mirrored_across_files(*m), r);
    }
}

TEST(DataFormat, FileRoundTripAcrossAppendingRuns) {
    ScratchDir dir;
    const std::string path = dir.file("data.tvd");
    const auto records = test::random_records(DataWriter::BLOCK_RECORDS + 300, 7);
    // The first run ends 100 records past a full block and calls no flush, so destroying the
    // writer has to save the rest. The second run adds the remaining 200.
    const std::size_t first_run = DataWriter::BLOCK_RECORDS + 100;  // more than one block
    {
        auto w = DataWriter::open_append(path);
        ASSERT_TRUE(w.ok()) << w.error().message;
        for (std::size_t i = 0; i < first_run; ++i) ASSERT_FALSE(w.value().add(records[i]).has_value());
    }
    {
        auto w = DataWriter::open_append(path);
        ASSERT_TRUE(w.ok()) << w.error().message;
        // The count includes records already in the file, not just those this writer added.
        EXPECT_EQ(w.value().record_count(), first_run);
        for (std::size_t i = first_run; i < records.size(); ++i)
            ASSERT_FALSE(w.value().add(records[i]).has_value());
        // An explicit flush returns its error, which a destructor could not.
        ASSERT_FALSE(w.value().flush().has_value());
    }
    // A second header written by the second run would show here as extra bytes.
    EXPECT_EQ(std::filesystem::file_size(path), DATA_HEADER_SIZE + records.size() * RECORD_SIZE);
    auto file = read_data_file(path);
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(file.value().records, records);
    EXPECT_EQ(file.value().trailing_bytes, 0u);
}

// A run killed in the middle of a block write leaves part of a record: the
// reader stops at the last whole record, and the next run cuts the rest off
// before it appends.
TEST(DataFormat, PartialLastRecordIsIgnoredThenTrimmed) {
    ScratchDir dir;
    const std::string path = dir.file("data.tvd");
    const auto records = test::random_records(20, 3);
    {
        auto w = DataWriter::open_append(path);
        ASSERT_TRUE(w.ok());
        for (int i = 0; i < 10; ++i) w.value().add(records[i]);
    }
    uint8_t bytes[RECORD_SIZE];
    encode_record(records[10], bytes);
    // The first 13 bytes of record 10, the very record the next run adds in full.
    write_bytes(path, std::vector<uint8_t>(bytes, bytes + 13), true);

    auto cut = read_data_file(path);
    ASSERT_TRUE(cut.ok()) << cut.error().message;
    EXPECT_EQ(cut.value().records, std::vector<Record>(records.begin(), records.begin() + 10));
    EXPECT_EQ(cut.value().trailing_bytes, 13u);

    {
        auto w = DataWriter::open_append(path);
        ASSERT_TRUE(w.ok());
        EXPECT_EQ(w.value().record_count(), 10u);
        for (int i = 10; i < 20; ++i) w.value().add(records[i]);
    }
    auto whole = read_data_file(path);
    ASSERT_TRUE(whole.ok());
    // Had the 13 bytes stayed, every later record would be decoded from the wrong offset.
    EXPECT_EQ(whole.value().records, records);
    EXPECT_EQ(whole.value().trailing_bytes, 0u);
}

TEST(DataFormat, RefusesFilesThatAreNotTrainingData) {
    ScratchDir dir;
    auto header = encode_header();
    std::vector<uint8_t> good(header.begin(), header.end());
    std::vector<uint8_t> other_magic = good;
    other_magic[0] = 'X';
    std::vector<uint8_t> other_version = good;
    other_version[8] = 9;
    std::vector<uint8_t> bad_piece = good;
    // The rest of the record is zero: bit 0 of the occupancy marks a1, and the piece codes start
    // after its 8 bytes.
    bad_piece.resize(DATA_HEADER_SIZE + RECORD_SIZE, 0);
    bad_piece[DATA_HEADER_SIZE] = 1;       // one piece on a1 ...
    bad_piece[DATA_HEADER_SIZE + 8] = 13;  // ... with code 13

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "too short for a header"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 10), "too short for a header"},
        {"magic", other_magic, "wrong magic"},
        {"version", other_version, "version 9"},
        {"piece", bad_piece, "record 0: invalid piece code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is also the file name; the check after the loop opens "magic" again.
        const std::string path = dir.file(c.name);
        write_bytes(path, c.bytes);
        auto r = read_data_file(path);
        ASSERT_FALSE(r.ok());
        // The message names the file, the first cause says what is wrong with it.
        EXPECT_NE(r.error().message.find(path), std::string::npos);
        ASSERT_FALSE(r.error().causes.empty());
        EXPECT_NE(r.error().causes[0].find(c.reason), std::string::npos) << r.error().causes[0];
    }
    // A writer never appends to a foreign file.
    const std::string foreign = dir.file("magic");
    EXPECT_FALSE(DataWriter::open_append(foreign).ok());
    EXPECT_FALSE(read_data_file(dir.file("missing")).ok());
    EXPECT_FALSE(read_data_file(dir.path.string()).ok());
    // The writer creates a missing file, as the tests above rely on, but not a missing directory.
    EXPECT_FALSE(DataWriter::open_append(dir.file("no-such-dir/data.tvd")).ok());
}

}  // namespace
}  // namespace tarvix::training
