#include "analysis/annotate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "chess/movegen.h"
#include "chess/san.h"
#include "chess/score.h"
#include "engine/eval/wdl.h"

namespace tarvix {

namespace {

// The longest better line shown beside a mistake, in plies.
constexpr std::size_t BETTER_LINE_PLIES = 10;

// The side to move's winning chance where the game may be over.
double chance_of(const PositionEval& e) {
    switch (e.end) {
        case GameEnd::Checkmate:
            return 0.0;
        case GameEnd::Stalemate:
        case GameEnd::DrawnByRule:
            return 0.5;
        case GameEnd::None:
            break;
    }
    return winning_chance(e.score, e.material);
}

std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string counted(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// How this command's own comments start, so that a second analysis of its
// output replaces the first.
constexpr std::string_view SUMMARY_PREFIX = "Analysed by Tarvix";
constexpr std::string_view TABLEBASE_PREFIX = "Tablebase: ";

// The tables' verdict on a position, from White's side.
std::string tablebase_text(const PositionEval& e) {
    const TablebaseWdl wdl = *e.tablebase;
    const bool white_wins = (wdl > TablebaseWdl::Draw) == (e.side_to_move == White);
    const std::string winner = white_wins ? "White" : "Black";
    switch (wdl) {
        case TablebaseWdl::Win:
        case TablebaseWdl::Loss:
            return std::string(TABLEBASE_PREFIX) + winner + " wins.";
        case TablebaseWdl::CursedWin:
        case TablebaseWdl::BlessedLoss:
            return std::string(TABLEBASE_PREFIX) + winner + "'s win, drawn by the fifty-move rule.";
        case TablebaseWdl::Draw:
            break;
    }
    return std::string(TABLEBASE_PREFIX) + "drawn.";
}

// "(0.76 -> 0.00) Mistake. O-O was best.", maybe with a verdict of the
// tables after it.
bool is_our_judgement(std::string_view text) {
    if (!text.starts_with("(")) return false;
    const std::size_t arrow = text.find(" -> "), close = text.find(") "), best = text.find(" was best.");
    return arrow != std::string_view::npos && close != std::string_view::npos &&
           best != std::string_view::npos && arrow < close && close < best;
}

// The comment without the "[%eval ...]" commands of an earlier analysis,
// its white space (line breaks of the file included) one space each.
std::string without_eval(std::string_view comment) {
    std::string out;
    for (std::size_t i = 0; i < comment.size();) {
        if (comment.substr(i).starts_with("[%eval")) {
            const std::size_t close = comment.find(']', i);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        const char c = comment[i++];
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!space) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The best line from `pos`, as a variation: its moves as long as they are
// legal, at most BETTER_LINE_PLIES.
PgnVariation better_line(Position pos, const std::vector<Move>& line) {
    PgnVariation v;
    NoAccumulator none;
    for (const Move m : line) {
        if (v.moves.size() == BETTER_LINE_PLIES || !is_legal_move(pos, m)) break;
        PgnMove pm;
        pm.san = san_of(pos, m);
        pm.move = m;
        v.moves.push_back(std::move(pm));
        pos.make_move_with(m, none);
    }
    return v;
}

}  // namespace

GameReview review_game(const PgnGame& game, const std::vector<PositionEval>& evals) {
    GameReview r;
    for (const PositionEval& e : evals) {
        const double c = chance_of(e);
        r.white_chance.push_back(e.side_to_move == White ? c : 1.0 - c);
    }
    for (std::size_t i = 0; i + 1 < evals.size() && i < game.main.moves.size(); ++i) {
        const PositionEval& before = evals[i];
        const double best = chance_of(before);
        const double played = game.main.moves[i].move == before.best ? best : 1.0 - chance_of(evals[i + 1]);
        const double loss = std::max(0.0, best - played);
        r.losses.push_back(loss);
        r.classes.push_back(classify(loss));
        (before.side_to_move == White ? r.white : r.black).add(loss);
    }
    return r;
}

std::string eval_text(const PositionEval& e) {
    if (e.end == GameEnd::Checkmate) return "";
    if (e.end != GameEnd::None) return "0.00";
    const int sign = e.side_to_move == White ? 1 : -1;
    if (const std::optional<int> moves = mate_in_moves(e.score))
        return std::string("#").append(std::to_string(sign * *moves));
    const int cp = sign * normalised_score(e.score, e.material);
    return fixed(cp / 100.0, 2);
}

std::string side_summary_text(std::string_view side, const SideSummary& s) {
    return std::string(side) + ": accuracy " + fixed(s.accuracy(), 1) + ", " +
           counted(s.inaccuracies, "inaccuracy", "inaccuracies") + ", " +
           counted(s.mistakes, "mistake", "mistakes") + ", " + counted(s.blunders, "blunder", "blunders") +
           ".";
}

void annotate_game(PgnGame& game, const std::vector<PositionEval>& evals, const GameReview& review,
                   std::string_view budget) {
    NoAccumulator none;
    Position pos = game.start;
    for (std::size_t i = 0; i < game.main.moves.size() && i + 1 < evals.size(); ++i) {
        PgnMove& move = game.main.moves[i];
        const PositionEval& before = evals[i];
        const PositionEval& after = evals[i + 1];

        // What an earlier analysis by this command wrote gives way to this
        // one: its judgement, with the better line it put first, and its
        // tables' verdicts.
        std::vector<std::string> kept;
        bool judged_before = false;
        for (const std::string& c : move.comments) {
            std::string text = without_eval(c);
            if (is_our_judgement(text)) {
                judged_before = true;
            } else if (!text.empty() && !text.starts_with(TABLEBASE_PREFIX)) {
                kept.push_back(std::move(text));
            }
        }
        move.comments = std::move(kept);
        if (judged_before && !move.variations.empty()) move.variations.erase(move.variations.begin());

        std::string ours;
        const auto add = [&](const std::string& part) {
            if (part.empty()) return;
            if (!ours.empty()) ours += ' ';
            ours += part;
        };
        if (const std::string eval = eval_text(after); !eval.empty()) add("[%eval " + eval + "]");

        const MoveClass cls = review.classes[i];
        if (cls != MoveClass::Good) {
            // The class replaces any judgement of the move the file had.
            std::erase_if(move.nags, [](int nag) { return nag >= NAG_GOOD && nag <= NAG_INACCURACY; });
            move.nags.insert(move.nags.begin(), class_nag(cls));
            std::string judgement = "(";
            judgement += eval_text(before);
            judgement += " -> ";
            judgement += eval_text(after);
            judgement += ") ";
            judgement += class_name(cls);
            judgement += ". ";
            judgement += san_of(pos, before.best);
            judgement += " was best.";
            add(judgement);
            PgnVariation line = better_line(pos, before.line);
            if (!line.moves.empty()) move.variations.insert(move.variations.begin(), std::move(line));
        }
        // The endgame tables: where they first decide the game, and where a
        // move changes their verdict.
        if (after.tablebase &&
            (!before.tablebase || *before.tablebase != TablebaseWdl(-static_cast<int>(*after.tablebase))))
            add(tablebase_text(after));
        if (!ours.empty()) move.comments.push_back(ours);
        pos.make_move_with(move.move, none);
    }

    std::erase_if(game.main.comments, [](const std::string& c) { return c.starts_with(SUMMARY_PREFIX); });
    std::string summary = std::string(SUMMARY_PREFIX) + ", " + std::string(budget) + " per position. " +
                          side_summary_text("White", review.white) + " " +
                          side_summary_text("Black", review.black);
    if (!evals.empty() && evals.front().tablebase) summary += " " + tablebase_text(evals.front());
    game.main.comments.push_back(summary);
    // The file's own annotator keeps the credit; the accuracies are ours.
    if (game.tag("Annotator").empty()) game.set_tag("Annotator", "Tarvix");
    game.set_tag("WhiteAccuracy", fixed(review.white.accuracy(), 1));
    game.set_tag("BlackAccuracy", fixed(review.black.accuracy(), 1));
}

}  // namespace tarvix
