// Opening books: FEN and EPD lines in, FEN texts out; anything else refused
// with the file and the line named.
#include "engine/book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "../chess/test_util.h"

namespace tarvix {
namespace {

TEST(Book, TakesFenAndEpdAndRefusesOtherText) {
    test::ScratchDir dir;
    const std::string good = dir.file("book.epd");
    {
        std::ofstream out(good);
        out << "# openings\n\n"
            << "r1bq1rk1/ppp2ppp/5n2/2bp4/2NPP3/2P5/PP3PPP/RNBQK2R w KQ - 0 9\n"
            << "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 id \"e4\"; c0 \"x\";\r\n";
    }
    auto book = read_book(good);
    ASSERT_TRUE(book.ok()) << format_error_report(book.error());
    EXPECT_EQ(book.value(),
              (std::vector<std::string>{"r1bq1rk1/ppp2ppp/5n2/2bp4/2NPP3/2P5/PP3PPP/RNBQK2R w KQ - 0 9",
                                        "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"}));

    const std::string position = "4k3/8/8/8/8/8/8/4K3 w - - 0 1\n";
    const std::string longest =
        position.substr(0, position.size() - 1) + std::string(MAX_BOOK_LINE - 29, ' ');
    ASSERT_EQ(longest.size(), MAX_BOOK_LINE);
    std::ofstream(dir.file("longest.epd")) << longest;
    EXPECT_TRUE(read_book(dir.file("longest.epd")).ok());
    ASSERT_EQ(::mkfifo(dir.file("fifo.epd").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::optional<std::string> text;  // none: write nothing
        const char* cause;
    } cases[] = {
        {"pgn.epd", "[Event \"?\"]\n1. e4 e5\n", "line 1 is not a FEN: [Event \"?\"]"},
        {"late.epd", position + "4k3/8/8/8/8/8/8/4K3 x - -\n", "line 2 is not a FEN"},
        {"empty.epd", "# nothing\n\n", "it holds no positions"},
        {"missing.epd", std::nullopt, "No such file or directory"},
        // A binary file or one endless line is refused at the first line too
        // long, not read whole.
        {"long.epd", position + longest + " \n" + position, "line 2 is longer than 4096 bytes"},
        {"zeros.epd", std::string(1 << 20, '\0'), "line 1 is longer than 4096 bytes"},
        // What is no regular file is refused before anything is read: a
        // device never ends, and a FIFO would wait for a writer.
        {"fifo.epd", std::nullopt, "not a regular file"},
        {"/dev/zero", std::nullopt, "not a regular file"},
        {"", std::nullopt, "not a regular file"},  // the folder
    };
    for (const auto& c : cases) {
        const std::string path = c.name.rfind('/', 0) == 0 ? c.name : dir.file(c.name);
        if (c.text) std::ofstream(path) << *c.text;
        auto refused = read_book(path);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error().message, "cannot read opening book " + path);
        ASSERT_EQ(refused.error().causes.size(), 1u) << c.name;
        EXPECT_EQ(refused.error().causes[0].rfind(c.cause, 0), 0u) << refused.error().causes[0];
    }
    // Asked to stop, the reader gives up.
    auto stopped = read_book(good, [] { return true; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().causes, std::vector<std::string>{"stopped"});
}

}  // namespace
}  // namespace tarvix
