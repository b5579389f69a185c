/*
 * Builds one SVG picture as a string from a resolved game and its review: White's winning chance
 * as a curve over the plies, the marked moves as dots on it, and a legend of counts. Data flows
 * one way, from the review's chances through two scaling lambdas to pixel coordinates, and nothing
 * is stored between calls. Elements are appended in painting order, so the dark plot comes first,
 * then the light area, the curve and the dots over them. A second walk replays the moves from the
 * start position, because the labels need the position before each move.
 */
#include "analysis/graph.h"

#include <algorithm>
#include <cstdio>

#include "chess/san.h"

namespace tarvix {

namespace {

constexpr double WIDTH = 760, HEIGHT = 330;
constexpr double LEFT = 52, RIGHT = 20, TOP = 62, BOTTOM = 48;
// The plot is 760 - 52 - 20 = 688 wide and 330 - 62 - 48 = 220 high, so it spans x 52 to 740 and y
// 62 to 282.
constexpr double PLOT_W = WIDTH - LEFT - RIGHT, PLOT_H = HEIGHT - TOP - BOTTOM;

// One decimal for coordinates and percentages alike: 171.96 gives "172.0". SVG needs a point as
// the decimal separator, which snprintf takes from the C locale in force.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Escapes character by character, so the "&" of an entity just written is not escaped again. Names
// and tags come from the PGN file and must pass through here before they enter the markup.
std::string xml(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The colours online analysis marks the classes with.
std::string_view class_colour(MoveClass c) {
    switch (c) {
        case MoveClass::Inaccuracy:
            return "#56b4e9";
        case MoveClass::Mistake:
            return "#e69f00";
        case MoveClass::Blunder:
            return "#db3031";
        // Good moves get no dot and no legend entry, so this value only completes the switch.
        case MoveClass::Good:
            break;
    }
    return "none";
}

}  // namespace

// The review must be the one review_game made for this game: losses and classes run in parallel,
// and white_chance holds one more entry than they do.
std::string game_graph_svg(const PgnGame& game, const GameReview& review) {
    const std::size_t positions = review.white_chance.size();
    // A single position would otherwise divide by zero; with a span of 1 it lands on the left
    // edge.
    const double span = positions > 1 ? static_cast<double>(positions - 1) : 1.0;
    const auto x = [&](std::size_t p) { return LEFT + PLOT_W * static_cast<double>(p) / span; };
    // SVG's y grows downwards, hence the inversion: chance 1.0 is at 62, 0.5 at 172 and 0.0 at
    // 282.
    const auto y = [&](double chance) { return TOP + PLOT_H * (1.0 - chance); };

    std::string title = game.players() + ", " + game.result;
    std::string subtitle;
    for (const std::string_view tag : {"Event", "Site", "Date"}) {
        const std::string_view v = game.tag(tag);
        if (v.empty() || v.find_first_not_of("?.") == std::string_view::npos) continue;
        if (!subtitle.empty()) subtitle += ", ";
        subtitle += v;
    }
    if (!subtitle.empty()) subtitle += ". ";
    subtitle += "Accuracy: White " + num(review.white.accuracy()) + ", Black " + num(review.black.accuracy());

    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(WIDTH) + "\" height=\"" + num(HEIGHT) +
         "\" viewBox=\"0 0 " + num(WIDTH) + " " + num(HEIGHT) + "\" font-family=\"sans-serif\">\n";
    s += "<title>" + xml(title) + "</title>\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + num(LEFT) + "\" y=\"24\" font-size=\"17\" font-weight=\"bold\">" + xml(title) +
         "</text>\n";
    s += "<text x=\"" + num(LEFT) + "\" y=\"44\" font-size=\"12\" fill=\"#444\">" + xml(subtitle) +
         "</text>\n";

    // Black's share of the chances above the line, White's below it.
    s += "<rect x=\"" + num(LEFT) + "\" y=\"" + num(TOP) + "\" width=\"" + num(PLOT_W) + "\" height=\"" +
         num(PLOT_H) + "\" fill=\"#4a4a4a\"/>\n";
    // With no positions, positions - 1 below would wrap around, being unsigned.
    if (positions > 0) {
        // The area starts on the 0% line, follows the same points as the curve, drops back to the
        // 0% line at the last position and closes.
        std::string area = "M";
        area += num(x(0));
        area += ',';
        area += num(y(0.0));
        std::string line;
        for (std::size_t p = 0; p < positions; ++p) {
            const std::string point = num(x(p)) + "," + num(y(review.white_chance[p]));
            area += " L" + point;
            line += (p == 0 ? "M" : " L") + point;
        }
        area += " L" + num(x(positions - 1)) + "," + num(y(0.0)) + " Z";
        s += "<path d=\"" + area + "\" fill=\"#ececec\"/>\n";
        s += "<path d=\"" + line + "\" fill=\"none\" stroke=\"#d59020\" stroke-width=\"1.5\"/>\n";
    }
    s += "<line x1=\"" + num(LEFT) + "\" y1=\"" + num(y(0.5)) + "\" x2=\"" + num(LEFT + PLOT_W) + "\" y2=\"" +
         num(y(0.5)) + "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";

    // The chance axis, and the move numbers below the plot: the position
    // before White's move n, every few moves.
    for (const int pct : {0, 25, 50, 75, 100}) {
        s += "<text x=\"" + num(LEFT - 6) + "\" y=\"" + num(y(pct / 100.0) + 4) +
             "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(pct) + "%</text>\n";
    }
    // The text is turned about its own anchor, (14, 172), so it reads upwards, centred on the
    // plot's height.
    s += "<text x=\"14\" y=\"" + num(TOP + PLOT_H / 2) +
         "\" font-size=\"11\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + num(TOP + PLOT_H / 2) +
         ")\">White's winning chance</text>\n";
    // Plies count from White's first move as 0, so a game starting with Black to move at move 10
    // begins at ply 2 * 9 + 1 = 19.
    const int first_ply = 2 * (game.start.fullmove - 1) + (game.start.side_to_move == Black ? 1 : 0);
    const int last_ply = first_ply + static_cast<int>(positions) - 1;
    const int moves_shown = std::max(1, last_ply / 2 - first_ply / 2);
    int step = 1;
    // Takes the first step that leaves at most 12 intervals, or 500 if none does. For 81 positions
    // from move 1, moves_shown is 40: 40 / 1 and 40 / 2 are too many, 40 / 5 = 8 fits, so moves 1,
    // 5, 10 and so on are labelled.
    for (const int candidate : {1, 2, 5, 10, 20, 50, 100, 200, 500}) {
        step = candidate;
        if (moves_shown / candidate <= 12) break;
    }
    for (int move = 1; 2 * (move - 1) <= last_ply; ++move) {
        const int ply = 2 * (move - 1);
        // Skipping plies before the start also keeps the subtraction below from going negative
        // ahead of its unsigned cast.
        if (ply < first_ply || (move % step != 0 && move != 1)) continue;
        const double px = x(static_cast<std::size_t>(ply - first_ply));
        s += "<line x1=\"" + num(px) + "\" y1=\"" + num(TOP + PLOT_H) + "\" x2=\"" + num(px) + "\" y2=\"" +
             num(TOP + PLOT_H + 4) + "\" stroke=\"#444\"/>\n";
        s += "<text x=\"" + num(px) + "\" y=\"" + num(TOP + PLOT_H + 16) +
             "\" font-size=\"11\" text-anchor=\"middle\">" + std::to_string(move) + "</text>\n";
    }
    // Each marked move where it left the game, with its text on hover.
    Position pos = game.start;
    NoAccumulator none;
    // Move i leads from position i to position i + 1, so its dot sits at i + 1.
    for (std::size_t i = 0; i < review.classes.size() && i < game.main.moves.size(); ++i) {
        const Move m = game.main.moves[i].move;
        const MoveClass c = review.classes[i];
        if (c != MoveClass::Good) {
            // Built before the move is made, since the move number, the side and the SAN all
            // depend on that position. A loss of 0.25 reads "25.0%", in points of the chance axis.
            const std::string label = std::to_string(pos.fullmove) +
                                      (pos.side_to_move == White ? ". " : "... ") + san_of(pos, m) + ": " +
                                      std::string(class_name(c)) + ", " + num(100.0 * review.losses[i]) +
                                      "% of the winning chance lost";
            s += "<circle cx=\"" + num(x(i + 1)) + "\" cy=\"" + num(y(review.white_chance[i + 1])) +
                 "\" r=\"4.5\" fill=\"" + std::string(class_colour(c)) +
                 "\" stroke=\"#000\" stroke-width=\"0.8\"><title>" + xml(label) + "</title></circle>\n";
        }
        // Good moves must be played too, or the later labels would come from the wrong position.
        pos.make_move_with(m, none);
    }

    // The legend, with each side's counts.
    double lx = LEFT + PLOT_W;
    for (const MoveClass c : {MoveClass::Blunder, MoveClass::Mistake, MoveClass::Inaccuracy}) {
        const int white = c == MoveClass::Blunder   ? review.white.blunders
                          : c == MoveClass::Mistake ? review.white.mistakes
                                                    : review.white.inaccuracies;
        const int black = c == MoveClass::Blunder   ? review.black.blunders
                          : c == MoveClass::Mistake ? review.black.mistakes
                                                    : review.black.inaccuracies;
        const std::string text =
            std::string(class_name(c)) + " " + std::to_string(white) + "/" + std::to_string(black);
        // Entries are laid from the right edge leftwards, with widths estimated at 7 units a
        // character plus 22 for the dot and gap: an eleven-character text takes 99, moving lx from
        // 740 to 641.
        lx -= 7.0 * static_cast<double>(text.size()) + 22;
        s += "<circle cx=\"" + num(lx + 5) + "\" cy=\"" + num(HEIGHT - 14) + "\" r=\"4.5\" fill=\"" +
             std::string(class_colour(c)) + "\" stroke=\"#000\" stroke-width=\"0.8\"/>\n";
        s += "<text x=\"" + num(lx + 13) + "\" y=\"" + num(HEIGHT - 10) + "\" font-size=\"11\">" + xml(text) +
             "</text>\n";
    }
    // Here lx is the left edge of the leftmost entry, so the caption ends just before it.
    s += "<text x=\"" + num(lx - 8) + "\" y=\"" + num(HEIGHT - 10) +
         "\" font-size=\"11\" text-anchor=\"end\" fill=\"#444\">White/Black:</text>\n";
    s += "</svg>\n";
    return s;
}

}  // namespace tarvix
