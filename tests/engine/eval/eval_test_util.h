// Positions and legal moves for the evaluation tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "chess/movegen.h"
#include "chess/position.h"
#include "chess/position/fen.h"

namespace tarvix::test {

// A bad FEN is recorded as a failure without stopping the test: the caller goes on with a default
// Position, and value() is not called on an error.
inline Position parse_fen(const std::string& text) {
    auto r = Fen::parse(text);
    if (!r) ADD_FAILURE() << "bad FEN " << text << ": " << r.error().message();
    return r ? r.value() : Position{};
}

// The moves are all collected before returning, so a caller may make and unmake them on the same
// position while looping. The none move marks the generator's end.
inline std::vector<Move> legal_moves(const Position& pos) {
    std::vector<Move> moves;
    MoveGen gen(pos);
    for (Move m = gen.next(); !m.is_none(); m = gen.next()) moves.push_back(m);
    return moves;
}

// Ranks mirrored, colours swapped, the other side to move.
inline std::string colour_flipped_fen(const std::string& fen) {
    // The text must have all six FEN fields, as they are read by index below.
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < fen.size();) {
        const std::size_t end = fen.find(' ', i);
        fields.push_back(fen.substr(i, end - i));
        // After the last field `end` is npos, and npos + 1 would wrap to 0 and start over; hence
        // the jump to the end of the text.
        i = end == std::string::npos ? fen.size() : end + 1;
    }
    std::vector<std::string> ranks;
    for (std::size_t i = 0; i <= fields[0].size();) {
        // Clamping npos to the length lets the last rank end the loop in the same way.
        const std::size_t end = std::min(fields[0].find('/', i), fields[0].size());
        ranks.push_back(fields[0].substr(i, end - i));
        i = end + 1;
    }
    auto swap_case = [](std::string s) {
        for (char& c : s) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
        return s;
    };
    std::string board;
    // Ranks change order but files stay: 4k3/8/8/8/8/8/8/4K2R becomes 4k2r/8/8/8/8/8/8/4K3.
    for (auto it = ranks.rbegin(); it != ranks.rend(); ++it) {
        if (!board.empty()) board += '/';
        board += swap_case(*it);
    }
    std::string castling;
    if (fields[2] == "-") {
        castling = "-";
    } else {
        const std::string swapped = swap_case(fields[2]);
        // Going through KQkq restores the usual order after the swap: "Kq" becomes "kQ", then
        // "Qk". Rights must be given in these letters, not as rook files.
        for (char c : std::string("KQkq"))
            if (swapped.find(c) != std::string::npos) castling += c;
    }
    std::string ep = fields[3];
    // Rank 3 becomes 6 and 6 becomes 3; the file stays.
    if (ep != "-") ep[1] = static_cast<char>('1' + ('8' - ep[1]));
    return board + " " + (fields[1] == "w" ? "b" : "w") + " " + castling + " " + ep + " " + fields[4] + " " +
           fields[5];
}

// Files mirrored (a to h), the same side to move; for positions without
// castling rights, which chess cannot tell from their mirror.
inline std::string file_mirrored_fen(const std::string& fen) {
    const std::size_t board_end = fen.find(' ');
    std::string board, rank;
    for (std::size_t i = 0; i <= board_end; ++i) {
        // The blank after the board closes the last rank as a slash does the others. Runs of empty
        // squares are single digits, so reversing the characters is enough: R3K3 becomes 3K3R.
        if (i == board_end || fen[i] == '/') {
            board += std::string(rank.rbegin(), rank.rend()) + (i == board_end ? "" : "/");
            rank.clear();
        } else {
            rank += fen[i];
        }
    }
    // The en-passant square (the fourth field), mirrored too.
    std::string rest = fen.substr(board_end);
    // `rest` starts with a blank, so the search from 1 finds the one after the side to move and
    // the next the one after castling. In " w - d6 0 1" these are 2 and 4, the square starts at 5,
    // and d6 becomes e6.
    const std::size_t ep = rest.find(' ', rest.find(' ', 1) + 1) + 1;
    if (rest[ep] >= 'a' && rest[ep] <= 'h') rest[ep] = static_cast<char>('h' - (rest[ep] - 'a'));
    return board + rest;
}

}  // namespace tarvix::test
