// Opening books: FEN and EPD lines in, FEN texts out; anything else refused
// with the file and the line named.
#include "engine/book.h"

#include <gtest/gtest.h>

#include <fstream>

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

    struct Case {
        const char* name;
        const char* text;  // nullptr: no such file
        const char* cause;
    } cases[] = {
        {"pgn.epd", "[Event \"?\"]\n1. e4 e5\n", "line 1 is not a FEN: [Event \"?\"]"},
        {"late.epd", "4k3/8/8/8/8/8/8/4K3 w - - 0 1\n4k3/8/8/8/8/8/8/4K3 x - -\n", "line 2 is not a FEN"},
        {"empty.epd", "# nothing\n\n", "it holds no positions"},
        {"missing.epd", nullptr, "No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.text) std::ofstream(path) << c.text;
        auto refused = read_book(path);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error().message, "cannot read opening book " + path);
        ASSERT_EQ(refused.error().causes.size(), 1u) << c.name;
        EXPECT_EQ(refused.error().causes[0].rfind(c.cause, 0), 0u) << refused.error().causes[0];
    }
    // A directory opens but cannot be read.
    EXPECT_FALSE(read_book(dir.path.string()).ok());
}

}  // namespace
}  // namespace tarvix
