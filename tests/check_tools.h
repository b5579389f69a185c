// The outside tools some tests check the engine's files with: Debian's
// pgn-extract and node with the chessops package (tools/chessops, installed
// by `npm ci --prefix tools/chessops`). A test that needs a missing one is
// skipped with a note on a developer's machine; CI installs them and sets
// TARVIX_REQUIRE_CHECK_TOOLS, under which a missing tool fails the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tarvix::test {

// The program's path, from PATH or Debian's games folder.
inline std::optional<std::string> find_program(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/games";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec) && access(p.c_str(), X_OK) == 0) return p.string();
    }
    return std::nullopt;
}

inline std::string chessops_folder() { return std::string(TARVIX_TEST_DATA) + "/../tools/chessops"; }

inline bool chessops_installed() {
    return find_program("node") &&
           std::filesystem::exists(chessops_folder() + "/node_modules/chessops/package.json");
}

// What a command printed and how it ended.
struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not exit
    std::string out;
    std::string err;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs `command` by the shell, its output kept in files of `scratch`.
inline CommandResult run_command(const std::string& command, const std::filesystem::path& scratch) {
    const std::string out = (scratch / "command.out").string(), err = (scratch / "command.err").string();
    const int raw = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    CommandResult r;
    if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace tarvix::test

// Skips the test, or fails it under TARVIX_REQUIRE_CHECK_TOOLS, when a tool
// is missing.
#define TARVIX_NEED_TOOL(available, what)                                                                  \
    do {                                                                                                   \
        if (!(available)) {                                                                                \
            if (std::getenv("TARVIX_REQUIRE_CHECK_TOOLS")) FAIL() << (what) << " is not installed";        \
            GTEST_SKIP() << (what) << " is not installed: the check is skipped (CI installs it, .ci/run)"; \
        }                                                                                                  \
    } while (false)
