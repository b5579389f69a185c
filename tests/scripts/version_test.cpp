// scripts/version.sh, which both builds run to name the engine: the VERSION
// file's text alone in a tree without git (an archive), with the commit's
// short hash in a checkout, and alone again at the release's own tag; and
// the header it writes, rewritten only when the version changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../chess/test_util.h"

namespace tarvix {
namespace {

// The standard output of `command` run by the shell, without its last line
// feed; "" when it fails.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) return "";
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A tree of the script and a VERSION file, as an archive unpacks it.
struct Tree {
    test::ScratchDir dir;
    explicit Tree(const std::string& version) {
        std::filesystem::create_directories(dir.path / "scripts");
        std::filesystem::copy_file(std::string(TARVIX_TEST_DATA) + "/../scripts/version.sh",
                                   dir.path / "scripts" / "version.sh");
        std::ofstream(dir.file("VERSION")) << version << "\n";
    }
    std::string run(const std::string& args = "") const {
        return output_of("sh '" + dir.file("scripts/version.sh") + "' " + args + " 2>/dev/null");
    }
    std::string git(const std::string& args) const {
        // Whatever the user's own settings: no signing, a name to commit by.
        return output_of("git -C '" + dir.path.string() +
                         "' -c user.name=t -c user.email=t@t -c commit.gpgsign=false -c tag.gpgsign=false " +
                         args + " 2>/dev/null");
    }
};

TEST(VersionScript, NamesTheFileTheCommitOrTheTag) {
    const Tree tree("2.1-dev");
    EXPECT_EQ(tree.run(), "2.1-dev");
    if (output_of("git --version 2>/dev/null").empty()) GTEST_SKIP() << "git is not installed";
    tree.git("init -q");
    tree.git("add -A");
    tree.git("commit -q -m first");
    const std::string first = tree.git("rev-parse --short=7 HEAD");
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(tree.run(), "2.1-dev-" + first);

    // A release: VERSION says 2.1 and its commit is tagged v2.1. Another tag
    // is no release of this version; the next commit is past the release.
    std::ofstream(tree.dir.file("VERSION")) << "2.1\n";
    tree.git("commit -q -am release");
    tree.git("tag v2.0");
    EXPECT_EQ(tree.run(), "2.1-" + tree.git("rev-parse --short=7 HEAD"));
    tree.git("tag v2.1");
    EXPECT_EQ(tree.run(), "2.1");
    std::ofstream(tree.dir.file("VERSION")) << "2.2-dev\n";
    tree.git("commit -q -am next");
    EXPECT_EQ(tree.run(), "2.2-dev-" + tree.git("rev-parse --short=7 HEAD"));
}

// The header is written when its text changes and left alone otherwise, so
// that a build recompiles the source that includes it only for a new version.
TEST(VersionScript, RewritesTheHeaderOnlyWhenTheVersionChanges) {
    const Tree tree("2.1-dev");
    const std::string header = tree.dir.file("generated/tarvix_version.h");
    const auto read = [&] {
        std::ifstream in(header);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto inode_and_time = [&] {
        struct stat st {};
        ::stat(header.c_str(), &st);
        return std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    };
    tree.run("'" + header + "'");
    EXPECT_EQ(read(),
              "// Written by scripts/version.sh at build time; do not edit.\n"
              "#define TARVIX_VERSION \"2.1-dev\"\n");
    const std::string written = inode_and_time();
    tree.run("'" + header + "'");
    EXPECT_EQ(inode_and_time(), written);
    std::ofstream(tree.dir.file("VERSION")) << "2.1\n";
    tree.run("'" + header + "'");
    EXPECT_NE(read().find("#define TARVIX_VERSION \"2.1\"\n"), std::string::npos) << read();
}

}  // namespace
}  // namespace tarvix
