// The pipeline end to end on a small scale: the generator writes a few
// hundred positions, the trainer trains a few steps on them, and the network
// file it writes loads in the engine and scores positions as the trainer's
// integer reference does; the quantiser converts a float network.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "engine/eval/nnue.h"
#include "training/data_format.h"
#include "training/network.h"
#include "training_test_util.h"

namespace tarvix::training {
namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ToolRun run_tool(const test::ScratchDir& dir, const std::string& binary, const std::string& args) {
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    const int raw = std::system((binary + " " + args + " >" + out + " 2>" + err).c_str());
    return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

TEST(Pipeline, GenerateTrainLoadAndEvaluate) {
    test::ScratchDir dir;
    const std::string data = dir.file("gen0.tvd");
    const std::string net_path = dir.file("gen0.nnue");

    ToolRun gen =
        run_tool(dir, TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 300 --threads 2 --seed 3");
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find("done: games"), std::string::npos) << gen.out;
    // A second run with a higher target appends to the same file.
    gen = run_tool(dir, TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 400 --threads 2 --seed 3");
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find("300 positions at start"), std::string::npos) << gen.out;
    auto file = read_data_file(data);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().records.size(), 400u);

    const ToolRun train = run_tool(dir, TARVIX_TRAIN_BINARY,
                                   "--data " + data + " --output " + net_path +
                                       " --epochs 2 --batch 64 --threads 2 --fit-k --lambda 0.8");
    ASSERT_EQ(train.status, 0) << train.err;
    EXPECT_NE(train.out.find("fitted K"), std::string::npos) << train.out;
    EXPECT_NE(train.out.find("epoch 2: "), std::string::npos) << train.out;
    // The losses per epoch beside the network, for the plots: a header, the
    // starting validation loss and one row per epoch.
    std::ifstream curve(net_path + ".csv");
    std::vector<std::string> rows;
    for (std::string row; std::getline(curve, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "epoch,learning_rate,train_loss,validation_loss,seconds");
    EXPECT_EQ(rows[1].rfind("0,,,0.", 0), 0u) << rows[1];
    EXPECT_EQ(rows[3].rfind("2,", 0), 0u) << rows[3];

    std::ifstream in(net_path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), NNUE_FILE_SIZE);
    auto engine = PerspectiveNet::load_from(bytes);
    ASSERT_TRUE(engine.ok());
    auto trained = QuantisedNet::from_file_bytes(bytes);
    ASSERT_TRUE(trained.ok());
    for (const auto& text : test::TRAINING_FENS) {
        const Position pos = test::training_fen(text);
        NNUEAccumulator acc(*engine.value(), pos);
        EXPECT_EQ(acc.evaluate(pos), trained.value().score(make_record(pos, 0, Outcome::Draw))) << text;
    }
    // How far the written integers are from the trained floats.
    EXPECT_NE(train.out.find("quantised: "), std::string::npos) << train.out;
    EXPECT_NE(train.out.find(" units from the float network on average, "), std::string::npos) << train.out;
}

// With --chunk the positions go to numbered files of that size; a chunk
// being written is a .part until full, and a run cut off in the middle of
// one (here: killed, its buffer lost and half a record left) goes on
// appending to it. The trainer reads the chunks as one data set, from
// their folder.
TEST(Pipeline, ChunkedGenerationResumesTheChunkUnderWay) {
    test::ScratchDir dir;
    const std::string prefix = dir.file("chunks/gen");
    std::filesystem::create_directories(dir.path / "chunks");
    const std::string args = " --chunk 150 --threads 2 --seed 9 --output " + prefix;
    ToolRun gen = run_tool(dir, TARVIX_DATAGEN_BINARY, "--positions 400" + args);
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find("0 chunks of 150 positions (0 in all) at start, target 400"), std::string::npos)
        << gen.out;
    const std::string names[] = {prefix + "-0000.tvd", prefix + "-0001.tvd", prefix + "-0002.tvd"};
    const uint64_t sizes[] = {150, 150, 100};
    for (int i = 0; i < 3; ++i) {
        auto file = read_data_file(names[i]);
        ASSERT_TRUE(file.ok()) << names[i];
        EXPECT_EQ(file.value().records.size(), sizes[i]) << names[i];
    }
    EXPECT_FALSE(std::filesystem::exists(prefix + "-0003.tvd"));
    // One line per chunk in the log, with its time and threads.
    std::ifstream log(prefix + ".log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind(names[2] + ": 100 positions, 100 of them in ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" s on 2 threads ("), std::string::npos) << lines[2];

    // The last chunk cut off: 40 whole records and part of the next one.
    const std::string part = names[2] + ".part";
    std::filesystem::rename(names[2], part);
    std::filesystem::resize_file(part, DATA_HEADER_SIZE + 40 * RECORD_SIZE + 7);
    gen = run_tool(dir, TARVIX_DATAGEN_BINARY, "--positions 500" + args);
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find("2 chunks of 150 positions (300 in all) at start"), std::string::npos) << gen.out;
    EXPECT_NE(gen.out.find(part + ": 40 positions at start, target 150"), std::string::npos) << gen.out;
    EXPECT_FALSE(std::filesystem::exists(part));
    auto resumed = read_data_file(names[2]);
    ASSERT_TRUE(resumed.ok());
    EXPECT_EQ(resumed.value().records.size(), 150u);
    auto last = read_data_file(prefix + "-0003.tvd");
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value().records.size(), 50u);
    // Asked again, there is nothing left to do.
    gen = run_tool(dir, TARVIX_DATAGEN_BINARY, "--positions 500" + args);
    ASSERT_EQ(gen.status, 0) << gen.err;
    EXPECT_NE(gen.out.find("4 chunks of 150 positions (500 in all) at start"), std::string::npos) << gen.out;

    const ToolRun train = run_tool(dir, TARVIX_TRAIN_BINARY,
                                   "--data " + (dir.path / "chunks").string() + " --output " +
                                       dir.file("net.nnue") + " --epochs 1 --batch 64 --threads 2");
    ASSERT_EQ(train.status, 0) << train.err;
    EXPECT_NE(train.out.find("training a " + nnue::shape_name() + " network on "), std::string::npos)
        << train.out;
    for (const auto& name : names) EXPECT_NE(train.out.find(name + ": "), std::string::npos) << train.out;
}

// A run cut off after an epoch and started again with --resume ends with the
// network, the state and the losses of one that ran through; a resume under
// other settings is refused and leaves the state as it was.
TEST(Pipeline, AResumedRunEndsAsAnUninterruptedOne) {
    test::ScratchDir dir;
    const std::string data = dir.file("data.tvd");
    {
        auto w = DataWriter::open_append(data);
        ASSERT_TRUE(w.ok());
        for (const auto& r : test::random_records(2000, 12, 5)) w.value().add(r);
    }
    const std::string whole = dir.file("whole.nnue"), parts = dir.file("parts.nnue");
    const std::string settings =
        " --data " + data + " --batch 64 --threads 3 --fit-k --lr 0.01 --lr-step 1 --window 300 --resume";
    auto train = [&](const std::string& net, int epochs) {
        return run_tool(dir, TARVIX_TRAIN_BINARY,
                        "--output " + net + " --epochs " + std::to_string(epochs) + settings);
    };
    ToolRun run = train(whole, 3);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("no training state"), std::string::npos) << run.out;
    run = train(parts, 1);
    ASSERT_EQ(run.status, 0) << run.err;
    // Rows written after the state was (by a run killed between the two)
    // must not stay.
    std::ofstream(parts + ".csv", std::ios::app) << "2,0.003,0.1,0.1,1.0\n";
    run = train(parts, 3);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("resumed from " + parts + ".state after epoch 1"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("epoch 1:"), std::string::npos) << run.out;
    EXPECT_EQ(slurp(parts), slurp(whole));
    EXPECT_EQ(slurp(parts + ".state"), slurp(whole + ".state"));
    // The losses, without the seconds each epoch took.
    auto losses = [](const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> rows;
        for (std::string row; std::getline(in, row);) rows.push_back(row.substr(0, row.rfind(',')));
        return rows;
    };
    EXPECT_EQ(losses(parts + ".csv").size(), 5u);
    EXPECT_EQ(losses(parts + ".csv"), losses(whole + ".csv"));

    const std::string state = slurp(parts + ".state");
    run = run_tool(dir, TARVIX_TRAIN_BINARY, "--output " + parts + " --epochs 4" + settings + " --seed 2");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the state of another run: the"), std::string::npos) << run.err;
    EXPECT_EQ(slurp(parts + ".state"), state);
    EXPECT_EQ(slurp(parts), slurp(whole));
}

// A float network of the format before integer inference, quantised: the file
// written is the quantised network of the same floats, and the tool says how
// far its scores are from the float network's. That format held 64-unit
// rectifier networks only: a build of another shape refuses them.
TEST(Pipeline, QuantiseAFloatNetwork) {
    test::ScratchDir dir;
    const std::string data = dir.file("data.tvd");
    {
        auto w = DataWriter::open_append(data);
        ASSERT_TRUE(w.ok());
        for (const auto& r : test::random_records(300, 4)) w.value().add(r);
    }
    const TrainNet net = TrainNet::random(8);
    const std::string old_net = dir.file("old.nnue"), new_net = dir.file("new.nnue");
    {
        const auto bytes = test::float_network_file(net);
        std::ofstream(old_net, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const ToolRun run = run_tool(dir, TARVIX_QUANTISE_BINARY,
                                 "--input " + old_net + " --output " + new_net + " --data " + data);
    if (NNUE_HIDDEN != 64 || nnue::ACTIVATION != nnue::Activation::Relu || nnue::KING_INPUTS ||
        nnue::OUTPUT_BUCKETS != 1) {
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find("network of another shape: version 1"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(new_net));
        return;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("0 hidden units rescaled, 0 weights clipped"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("over 300 positions"), std::string::npos) << run.out;
    std::ifstream in(new_net, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, net.file_bytes());
    EXPECT_TRUE(PerspectiveNet::load_from(bytes).ok());
}

// Bad input: a clear message on standard error and a non-zero status.
TEST(Pipeline, ToolsRefuseBadInput) {
    test::ScratchDir dir;
    const std::string data = dir.file("data.tvd");
    {
        auto w = DataWriter::open_append(data);
        ASSERT_TRUE(w.ok());
        for (const auto& r : test::random_records(50, 1)) w.value().add(r);
    }
    const std::string foreign = dir.file("foreign.tvd");
    std::ofstream(foreign) << "this is not training data at all";
    // A network file of the right size without this build's header.
    const std::string foreign_net = dir.file("foreign.nnue");
    std::ofstream(foreign_net, std::ios::binary) << std::string(NNUE_FILE_SIZE, '\0');
    const std::string out = " --output " + dir.file("net.nnue");

    struct Case {
        const char* binary;
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {TARVIX_TRAIN_BINARY, "--data " + dir.file("missing.tvd") + out, "cannot read training data"},
        {TARVIX_TRAIN_BINARY, "--data " + foreign + out, "wrong magic"},
        {TARVIX_TRAIN_BINARY, "--data " + data + " --output " + dir.file("no/such/dir/net.nnue"),
         "cannot write network"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --epochs 0", "--epochs must be"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --lambda 1.5", "--lambda must be"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --batch ten", "--batch must be"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --max-score -1", "--max-score must be"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --max-score 0", "scored within --max-score"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --k 300 --fit-k", "not both"},
        {TARVIX_TRAIN_BINARY, "--data " + data, "no output network"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --frobnicate", "unknown option"},
        {TARVIX_TRAIN_BINARY, "--data " + data + out + " --init " + foreign_net,
         "not a Tarvix network file (wrong magic)"},
        {TARVIX_QUANTISE_BINARY, "--output " + dir.file("q.nnue"), "no network to read"},
        {TARVIX_QUANTISE_BINARY, "--input " + foreign_net, "no network to write"},
        {TARVIX_QUANTISE_BINARY, "--input " + dir.file("missing.nnue") + " --output " + dir.file("q.nnue"),
         "cannot read network"},
        {TARVIX_QUANTISE_BINARY, "--input " + foreign_net + " --output " + dir.file("q.nnue"),
         "not a Tarvix network file (wrong magic)"},
        {TARVIX_DATAGEN_BINARY, "--output " + foreign + " --positions 10", "wrong magic"},
        {TARVIX_DATAGEN_BINARY, "--output " + dir.file("no/such/dir/x.tvd") + " --positions 10",
         "cannot write training data"},
        {TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 0", "--positions must be"},
        {TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 10 --threads 0", "--threads must be"},
        {TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 10 --labeller magic",
         "--labeller must be"},
        {TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 10 --book " + dir.file("none.epd"),
         "cannot read opening book"},
        {TARVIX_DATAGEN_BINARY, "--output " + data, "no target size"},
        {TARVIX_DATAGEN_BINARY, "--output " + data + " --positions 10 --labeller search --net " + foreign_net,
         "not a Tarvix network file (wrong magic)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run_tool(dir, c.binary, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The refused runs left the good data file as it was.
    auto file = read_data_file(data);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().records.size(), 50u);
}

}  // namespace
}  // namespace tarvix::training
