#include "engine/book.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "chess/position/fen.h"
#include "chess/text.h"

namespace tarvix {

Result<std::vector<std::string>, Error> read_book(const std::string& path) {
    const std::string what = "cannot read opening book " + path;
    std::ifstream in(path);
    if (!in) return Error(what, {std::strerror(errno)});
    std::vector<std::string> fens;
    std::string line;
    std::size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        if (Fen::parse(line).ok()) {
            fens.push_back(line);
            continue;
        }
        // EPD: the four position fields, then operations.
        const auto fields = split_white_space(line);
        if (fields.size() >= 4) {
            std::string fen;
            for (int i = 0; i < 4; ++i) fen += std::string(fields[i]) + " ";
            fen += "0 1";
            if (Fen::parse(fen).ok()) {
                fens.push_back(fen);
                continue;
            }
        }
        return Error(what, {"line " + std::to_string(number) + " is not a FEN: " + line.substr(0, 80)});
    }
    if (in.bad()) return Error(what, {std::strerror(errno)});
    if (fens.empty()) return Error(what, {"it holds no positions"});
    return fens;
}

}  // namespace tarvix
