// The engine as a GUI sees it: the built binary run as a child process with
// piped standard input, output and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "uci/lines.h"
#include "uci/uci.h"
#include "uci/uci_answer.h"

namespace {

struct ProcessRun {
    std::string out, err;
    int status = -1;  // exit status, or -1 when killed by a signal
};

// Runs `argv` (the program first) with `input` on standard input. With
// `close_stdout` the reading end of standard output is closed at once, as a
// GUI that went away would.
ProcessRun run_process(std::vector<std::string> argv, const std::string& input, bool close_stdout = false) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) ADD_FAILURE() << "pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (close_stdout) close(out[0]);

    // Feed the input and drain both outputs together, so that no pipe fills.
    signal(SIGPIPE, SIG_IGN);
    ProcessRun run;
    std::size_t written = 0;
    int in_fd = in[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = close_stdout ? -1 : out[0], err_fd = err[0];
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3] = {{in_fd, POLLOUT, 0}, {out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (poll(fds, 3, 30000) <= 0) {
            ADD_FAILURE() << "engine hangs";
            kill(pid, SIGKILL);
            break;
        }
        if (in_fd >= 0 && fds[0].revents) {
            const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        for (auto [idx, fd, text] : {std::tuple{1, &out_fd, &run.out}, std::tuple{2, &err_fd, &run.err}}) {
            if (*fd < 0 || !fds[idx].revents) continue;
            char buf[65536];
            const ssize_t n = read(*fd, buf, sizeof buf);
            if (n > 0) {
                text->append(buf, static_cast<std::size_t>(n));
            } else {
                close(*fd);
                *fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

ProcessRun engine(const std::string& input, std::vector<std::string> args = {}, bool close_stdout = false) {
    args.insert(args.begin(), TARVIX_BINARY);
    return run_process(std::move(args), input, close_stdout);
}

const std::string ID = tarvix::engine_name() + "\n";

TEST(EngineProcessTest, HandshakeAndEndOfInput) {
    const ProcessRun r = engine("uci\n");
    EXPECT_EQ(r.out, ID + tarvix::test::UCI_ANSWER + "Exiting...\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Each bad line is reported on standard error and, for a GUI that shows none,
// as an "info string"; a word of a megabyte is quoted by its first 200
// characters.
TEST(EngineProcessTest, BadLinesAreReportedAndTheLoopGoesOn) {
    const std::string long_word(1 << 20, 'x');  // lines may be of any length
    const ProcessRun r = engine(
        "Quit\r\n"
        "\xFF\xFE garbage\n"
        " \t \r\n"
        "\r\n"
        "go perft x\n" +
        long_word +
        "\n"
        "position startpos moves e2e5\n"
        "\t isready  extra \r\n"
        "quit\n"
        "isready\n");
    const std::string quoted = long_word.substr(0, 200) + "\xE2\x80\xA6";
    const std::string reports[] = {"Unknown command: Quit", "Error: input line is not valid UTF-8",
                                   "Error: invalid digit found in string", "Unknown command: " + quoted,
                                   "Error: illegal move: e2e5"};
    std::string out = ID, err;
    for (const std::string& report : reports) {
        out += "info string " + std::string(report.rfind("Error: ", 0) == 0 ? "" : "Error: ") + report + "\n";
        err += report + "\n";
    }
    EXPECT_EQ(r.out, out + "readyok\nExiting...\n");
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 0);
}

TEST(EngineProcessTest, OneShotPerftDoesNotReadInput) {
    const ProcessRun r = engine("isready\n", {"go", "perft", "3"});
    ASSERT_EQ(r.out.rfind(ID + "a2a3: 380\na2a4: 420\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\ng1h3: 400\n\nNodes: 8902, Time: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("readyok"), std::string::npos);
    EXPECT_EQ(r.out.find("Exiting"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

// The program's own arguments answer without reading input or starting the
// engine: --version prints the name "id name" gives, --help the usage and
// every command of the loop, each with status 0; a word after either is a
// mistake, refused with status 1.
TEST(EngineProcessTest, VersionAndHelpAnswerAndExitZero) {
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"--version"}, ID, "", 0},
        {{"--version", "now"}, "", "Error: --version takes no arguments\n", 1},
        {{"--help", "go"}, "", "Error: --help takes no arguments\n", 1},
    };
    for (const auto& c : cases) {
        const ProcessRun r = engine("isready\n", c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.err, c.err) << c.args.size();
        EXPECT_EQ(r.status, c.status) << c.args.size();
    }

    const ProcessRun r = engine("isready\n", {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(tarvix::engine_name() + ", a chess engine that speaks UCI\n", 0), 0u) << r.out;
    for (const char* usage : {"\n  tarvix --help ", "\n  tarvix --version ", "\n  tarvix <command> "})
        EXPECT_NE(r.out.find(usage), std::string::npos) << usage << "\n" << r.out;
    // The commands section: one line per command word, the table's words in
    // its order, and continuation lines without a word.
    const std::size_t section = r.out.find("\nCommands:\n");
    ASSERT_NE(section, std::string::npos) << r.out;
    std::vector<std::string> listed;
    std::size_t at = section + std::strlen("\nCommands:\n");
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
        const std::string line = r.out.substr(at, end - at);
        if (line.size() > 2 && line[2] != ' ') listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    const std::vector<std::string_view> words = tarvix::command_words();
    EXPECT_EQ(listed, std::vector<std::string>(words.begin(), words.end())) << r.out;
}

TEST(EngineProcessTest, OneShotExitStatuses) {
    // An unknown command is a failed command: in the loop a message and the
    // next line, in one-shot mode status 1.
    ProcessRun r = engine("", {"frobnicate", "now"});
    EXPECT_EQ(r.out, ID);
    EXPECT_EQ(r.err, "Unknown command: frobnicate\n");
    EXPECT_EQ(r.status, 1);

    r = engine("", {"go", "perft"});
    EXPECT_EQ(r.out, ID);
    EXPECT_EQ(r.err, "Error: No depth provided\n");
    EXPECT_EQ(r.status, 1);

    r = engine("", {"position", "startpos", "moves", "e2e"});
    EXPECT_EQ(r.err, "Error: expected 4 or 5 characters, found 3\n");
    EXPECT_EQ(r.status, 1);
}

// Nothing can send "stop" to a one-shot command: a "go" with a limit searches
// to it and answers, and one that only "stop" could end is refused.
TEST(EngineProcessTest, OneShotGoSearchesToItsLimit) {
    const struct {
        std::vector<std::string> args;
        const char* last_info;  // the start of the last line before "bestmove"
        const char* bestmove;   // nullptr: any move
    } searched[] = {
        {{"go depth 6"}, "info depth 6 ", nullptr},
        {{"go", "depth", "4", "searchmoves", "h2h4", "a2a3"}, "info depth 4 ", nullptr},
        {{"go nodes 3000 searchmoves b1c3"}, "info depth ", "bestmove b1c3"},
        {{"go movetime 50"}, "info depth ", nullptr},
        {{"go wtime 200 btime 200"}, "info depth ", nullptr},
        {{"position fen 6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"}, nullptr, nullptr},
    };
    for (const auto& c : searched) {
        const ProcessRun r = engine("", c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        if (!c.last_info) continue;
        // The identification, the iterations, "bestmove"; no "Exiting...".
        const std::size_t move_at = r.out.rfind("\nbestmove ");
        ASSERT_NE(move_at, std::string::npos) << r.out;
        const std::string move = r.out.substr(move_at + 1);
        EXPECT_EQ(move.find('\n'), move.size() - 1) << r.out;
        if (c.bestmove) {
            EXPECT_EQ(move, std::string(c.bestmove) + "\n");
        }
        const std::size_t last = r.out.rfind('\n', move_at - 1);
        EXPECT_EQ(r.out.compare(last + 1, std::strlen(c.last_info), c.last_info), 0) << r.out;
        EXPECT_EQ(r.out.rfind(ID + "info depth 1 ", 0), 0u) << r.out;
    }
    const std::string refused =
        "Error: a one-shot go needs a limit (depth, nodes, movetime, a clock or mate): nothing could stop "
        "it\n";
    for (const char* go :
         {"go", "go infinite", "go infinite depth 3", "go ponder movetime 10", "go searchmoves e2e4"}) {
        const ProcessRun r = engine("", {go});
        EXPECT_EQ(r.out, ID) << go;
        EXPECT_EQ(r.err, refused) << go;
        EXPECT_EQ(r.status, 1) << go;
    }
}

TEST(EngineProcessTest, AnInputThatCannotBeReadEndsWithStatus1) {
    const ProcessRun r = run_process({"/bin/sh", "-c", std::string("exec ") + TARVIX_BINARY + " < /"}, "");
    EXPECT_EQ(r.out, ID);  // no "Exiting..."
    EXPECT_EQ(r.err, "Error: Error reading input\n\nCaused by:\n    Is a directory\n");
    EXPECT_EQ(r.status, 1);
}

TEST(EngineProcessTest, AClosedOutputEndsTheEngineQuietly) {
    std::string input;
    for (int i = 0; i < 1000; ++i) input += "uci\nisready\n";
    const ProcessRun r = engine(input, {}, /*close_stdout=*/true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

#if !defined(__SANITIZE_ADDRESS__)
// Sanitizer runtimes reserve far more address space than this limit allows, so
// this runs in the plain build only.
TEST(EngineProcessTest, ATableThatCannotBeAllocatedKeepsTheOldOne) {
    const ProcessRun r =
        run_process({"/bin/sh", "-c", std::string("ulimit -v 400000 && exec ") + TARVIX_BINARY},
                    "setoption name Hash value 4096\nisready\ngo perft 1\n");
    EXPECT_EQ(r.err,
              "Error: Failed to allocate a transposition table of 4096 MiB; the previous table is kept\n");
    // Told to the GUI too, which shows no standard error.
    EXPECT_NE(r.out.find("info string Error: Failed to allocate a transposition table of 4096 MiB; the "
                         "previous table is kept\nreadyok\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Nodes: 20,"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}
#endif

}  // namespace
