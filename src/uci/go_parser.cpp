/*
 * Turns the words of "go" into a Limits in one pass. A keyword only sets which field is pending;
 * later words are parsed into that field until another keyword comes. The first word that fails to
 * parse ends the pass, and its error is returned instead of the limits.
 */
#include "uci/go_parser.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>

#include "chess/move.h"

namespace tarvix {

Result<Limits, Error> parse_go_limits(std::span<const std::string_view> args) {
    Limits limits;
    if (args.empty()) {
        // Only an empty list implies an infinite search; "go ponder" alone sets ponder and leaves
        // infinite as it was.
        limits.infinite = true;
        return limits;
    }
    enum class Key {
        None,
        Depth,
        Nodes,
        Wtime,
        Btime,
        Winc,
        Binc,
        Movestogo,
        Movetime,
        Mate,
        Searchmoves
    } pending = Key::None;
    static constexpr std::pair<std::string_view, Key> KEYWORDS[] = {
        {"depth", Key::Depth},         {"nodes", Key::Nodes},
        {"wtime", Key::Wtime},         {"btime", Key::Btime},
        {"winc", Key::Winc},           {"binc", Key::Binc},
        {"movestogo", Key::Movestogo}, {"movetime", Key::Movetime},
        {"mate", Key::Mate},           {"searchmoves", Key::Searchmoves},
    };

    // Parses `tok` with the type of `field` and stores it.
    std::optional<Error> error;
    // The field's value_type picks the integer type, so parse_int applies that field's own range.
    // A lambda can't return from the enclosing function, so a failure is left in `error` for the
    // check after the switch.
    auto store = [&](auto& field, std::string_view tok) {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        auto v = parse_int<T>(tok);
        if (v.ok()) {
            field = v.value();
        } else {
            error = LimitsParseError{v.error()}.to_error();
        }
    };

    for (std::string_view tok : args) {
        const auto kw = std::find_if(std::begin(KEYWORDS), std::end(KEYWORDS),
                                     [&](const auto& k) { return k.first == tok; });
        if (kw != std::end(KEYWORDS)) {
            // The keyword stays pending after its value: "depth 5 6" stores 5, then 6. A keyword
            // followed directly by another sets nothing, so "wtime btime 100" fills btime only.
            pending = kw->second;
            continue;
        }
        // Flags take no value and leave `pending` alone, so in "searchmoves e2e4 ponder d2d4" both
        // moves are collected.
        if (tok == "infinite") {
            limits.infinite = true;
            continue;
        }
        if (tok == "ponder") {
            limits.ponder = true;
            continue;
        }
        switch (pending) {
            // Words before the first keyword are skipped without an error.
            case Key::None:
                break;
            case Key::Depth:
                store(limits.depth, tok);
                break;
            case Key::Nodes:
                store(limits.nodes, tok);
                break;
            case Key::Wtime:
                store(limits.wtime, tok);
                break;
            case Key::Btime:
                store(limits.btime, tok);
                break;
            case Key::Winc:
                store(limits.winc, tok);
                break;
            case Key::Binc:
                store(limits.binc, tok);
                break;
            case Key::Movestogo:
                store(limits.movestogo, tok);
                break;
            case Key::Movetime:
                store(limits.movetime, tok);
                break;
            case Key::Mate:
                store(limits.mate, tok);
                break;
            case Key::Searchmoves: {
                // Every word up to the next keyword is one of the moves.
                auto m = parse_move(tok);
                if (!m.ok()) return m.error().to_error();
                limits.searchmoves.push_back(m.value());
                break;
            }
        }
        if (error) return *error;
    }
    return limits;
}

}  // namespace tarvix
