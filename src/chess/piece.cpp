/*
 * Turns numbers and letters into roles and coloured pieces. An index outside the six roles stops
 * the program, whereas text that is not exactly one known letter comes back as an error holding
 * that text, so the caller can report it.
 */
#include "chess/piece.h"

namespace tarvix {

Role role_from_index(unsigned index) {
    if (index >= 6) fatal("assertion failed: role < 6");
    return static_cast<Role>(index);
}

Result<Role, ParseRoleError> parse_role(std::string_view text) {
    if (text.size() == 1) {
        switch (text[0]) {
            case 'p':
            case 'P':
                return Pawn;
            case 'n':
            case 'N':
                return Knight;
            case 'b':
            case 'B':
                return Bishop;
            case 'r':
            case 'R':
                return Rook;
            case 'q':
            case 'Q':
                return Queen;
            case 'k':
            case 'K':
                return King;
            default:
                break;
        }
    }
    return ParseRoleError{std::string(text)};
}

Result<Piece, ParsePieceError> parse_piece(std::string_view text) {
    if (text.size() == 1) {
        const char c = text[0];
        const char* letters = "PNBRQK";
        for (int r = 0; r < 6; ++r) {
            if (c == letters[r]) return make_piece(White, static_cast<Role>(r));
            // The lower-case letter lies 32 above the upper-case one in ASCII: 'n' (110) is 'N'
            // (78) + 32, so it matches at r = 1 and gives a black knight.
            if (c == letters[r] + ('a' - 'A')) return make_piece(Black, static_cast<Role>(r));
        }
    }
    return ParsePieceError{std::string(text)};
}

}  // namespace tarvix
