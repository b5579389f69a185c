#include "training/datagen.h"

#include <fstream>

#include "chess/movegen.h"
#include "engine/eval/nnue.h"
#include "training_test_util.h"

namespace tarvix::training {
namespace {

// A game white wins: every kept position carries a score and a result that
// favour white when white is to move and disfavour the side to move when
// black is, which is what the labels' "side to move's point of view" means.
TEST(Datagen, WonGameLabelsFavourTheWinnerForBothSidesToMove) {
    test::training_fen(START_FEN);  // tables
    const std::vector<std::string> book = {"4k3/8/8/8/8/8/8/QR2K3 w - - 0 1",
                                           "3k4/8/8/8/8/8/8/1QR1K3 b - - 0 1"};
    GenConfig config;
    config.book_plies = 0;
    config.min_ply = 0;
    config.max_opening_score = 32000;
    config.psqt_depth = 3;
    std::atomic<bool> stop(false);
    GamePlayer player(config, nullptr, &book, 5);
    int white_to_move = 0, black_to_move = 0;
    for (int g = 0; g < 4; ++g) {
        const GameRecord game = player.play(stop);
        EXPECT_EQ(game.white_result, Outcome::Win);
        EXPECT_TRUE(game.end == GameEnd::Checkmate || game.end == GameEnd::AdjudicatedWin) << int(game.end);
        for (const Record& r : game.positions) {
            if (r.side_to_move == White) {
                ++white_to_move;
                EXPECT_EQ(r.result, Outcome::Win);
                EXPECT_GT(r.score, 0);
            } else {
                ++black_to_move;
                EXPECT_EQ(r.result, Outcome::Loss);
                EXPECT_LT(r.score, 0);
            }
        }
    }
    EXPECT_GT(white_to_move, 0);
    EXPECT_GT(black_to_move, 0);
}

TEST(Datagen, AssignResultsFlipsForBlackToMove) {
    std::vector<Record> records(2);
    records[1].side_to_move = Black;
    for (Outcome white : {Outcome::Win, Outcome::Draw, Outcome::Loss}) {
        assign_results(records, white);
        EXPECT_EQ(records[0].result, white);
        EXPECT_EQ(records[1].result, flip(white));
    }
}

TEST(Datagen, KeepsOnlyQuietPositionsWithOrdinaryScores) {
    const GenConfig config;  // min_ply 16
    const Position quiet =
        test::training_fen("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3");
    const Position check =
        test::training_fen("rnbqkbnr/ppp2ppp/3p4/1B2p3/4P3/8/PPPP1PPP/RNBQK1NR b KQkq - 1 3");
    const Move develop = test::training_move("f1c4");
    const Move take = test::training_move("f3e5");
    struct Case {
        const char* name;
        const Position& pos;
        Choice choice;
        int ply;
        bool kept;
    };
    const Case cases[] = {
        {"quiet", quiet, {develop, 35, 0}, 20, true},
        {"early", quiet, {develop, 35, 0}, 15, false},
        {"capture", quiet, {take, 120, 0}, 20, false},
        {"mate score", quiet, {develop, 31990, 0}, 20, false},
        {"mated score", quiet, {develop, -31990, 0}, 20, false},
        {"big but no mate", quiet, {develop, 5000, 0}, 20, true},
        {"in check", check, {test::training_move("c7c6"), -50, 0}, 20, false},
        {"promotion",
         test::training_fen("8/4P3/8/8/8/k7/8/K7 w - - 0 60"),
         {test::training_move("e7e8q"), 900, 0},
         100,
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_position(c.pos, c.choice, c.ply, config), c.kept) << c.name;
}

TEST(Datagen, RuleEndings) {
    struct Case {
        const char* fen;
        std::optional<GameEnd> end;
    };
    const Case cases[] = {
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", GameEnd::Checkmate},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", GameEnd::Stalemate},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 100 80", GameEnd::FiftyMoves},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 80", GameEnd::InsufficientMaterial},
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 80", GameEnd::InsufficientMaterial},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 99 80", std::nullopt},
        {START_FEN, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rule_ending(test::training_fen(c.fen)), c.end) << c.fen;

    Position pos = test::training_fen(START_FEN);
    NoAccumulator none;
    int moves = 0;
    for (int round = 0; round < 2; ++round) {
        for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) {
            EXPECT_FALSE(rule_ending(pos).has_value()) << moves;
            pos.make_move_with(test::training_move(m), none);
            ++moves;
        }
    }
    EXPECT_EQ(rule_ending(pos), GameEnd::Repetition);  // the start position for the third time
}

TEST(Datagen, PiecesquareSearchFindsMateAndMaterial) {
    Position mate = test::training_fen("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1");
    const Choice m = psqt_search(mate, 2);
    EXPECT_EQ(m.best, test::training_move("a1a8"));
    EXPECT_GT(m.score, MATE_BOUND);
    Position hanging = test::training_fen("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1");
    const std::string before = "4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1";
    const Choice q = psqt_search(hanging, 1);
    EXPECT_EQ(q.best, test::training_move("d2d5"));
    EXPECT_GT(q.score, 1000);
    EXPECT_EQ(hanging.hash, test::training_fen(before).hash);  // searched and restored
}

}  // namespace
}  // namespace tarvix::training

namespace tarvix::training {
namespace {

// Self-play with the engine's search: a short game under a small node limit
// gives quiet positions whose labels agree in sign with the game's result
// when the score is already decisive. A side that scores a win can still
// throw it away in a game this fast, so over a few games only most of them
// must agree; a label with the wrong side's sign would make all or half of
// them disagree.
TEST(Datagen, EngineSearchLabellerPlaysAGame) {
    auto net = PerspectiveNet::load();
    ASSERT_TRUE(net.ok());
    GenConfig config;
    config.labeller = Labeller::Search;
    config.nodes = 1000;
    config.min_ply = 0;
    config.max_plies = 120;
    std::atomic<bool> stop(false);
    GamePlayer player(config, net.value().get(), nullptr, 9);
    int decisive = 0, agreeing = 0;
    for (int g = 0; g < 4; ++g) {
        const GameRecord game = player.play(stop);
        EXPECT_NE(game.end, GameEnd::Stopped);
        ASSERT_FALSE(game.positions.empty());
        for (const Record& r : game.positions) {
            EXPECT_LT(std::abs(int{r.score}), MATE_BOUND);
            if (game.white_result != Outcome::Draw && std::abs(int{r.score}) >= config.win_score) {
                ++decisive;
                agreeing += (r.score > 0) == (r.result == Outcome::Win);
            }
        }
    }
    EXPECT_GT(player.nodes(), 0u);
    EXPECT_GT(decisive, 0);
    EXPECT_GE(agreeing * 4, decisive * 3) << agreeing << " of " << decisive;
}

}  // namespace
}  // namespace tarvix::training
