#include "uci/go_parser.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "chess/move.h"
#include "chess/text.h"

namespace tarvix {

namespace {

// `tok` as a number of type T, clamped to T's range: beyond 64 bits it is
// still a number, only far out of range. An error only when it is no number.
template <class T>
Result<T, ParseIntError> clamped_number(std::string_view tok) {
    using Range = std::numeric_limits<T>;
    const auto v = parse_int<int64_t>(tok);
    if (!v.ok()) {
        if (v.error().kind == IntErrorKind::PosOverflow) return Range::max();
        if (v.error().kind == IntErrorKind::NegOverflow) return Range::min();
        return v.error();
    }
    if (std::cmp_less(v.value(), Range::min())) return Range::min();
    if (std::cmp_greater(v.value(), Range::max())) return Range::max();
    return static_cast<T>(v.value());
}

}  // namespace

GoRequest parse_go_limits(std::span<const std::string_view> args) {
    GoRequest request;
    Limits& limits = request.limits;
    if (args.empty()) {
        limits.infinite = true;
        return request;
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
    std::string_view keyword;  // the word of `pending`
    bool has_value = true;     // `pending` has had a value

    // A limit keyword whose value never came (the next word is a keyword,
    // or the line ends) is left out, and said so.
    const auto close_pending = [&] {
        if (!has_value && pending != Key::Searchmoves)
            request.left_out.emplace_back("Invalid limit: " + std::string(keyword) +
                                          " has no value and is left out");
    };
    // Parses `tok` with the type of `field` and stores it; a word that is
    // no number leaves the field as it was.
    const auto store = [&](auto& field, std::string_view tok) {
        using T = typename std::remove_reference_t<decltype(field)>::value_type;
        const auto v = clamped_number<T>(tok);
        if (v.ok()) {
            field = v.value();
        } else {
            request.left_out.emplace_back(
                "Invalid limit: " + std::string(keyword) + " " + echo(tok) + " is left out",
                std::vector<std::string>{v.error().message()});
        }
    };

    for (std::string_view tok : args) {
        const auto kw = std::find_if(std::begin(KEYWORDS), std::end(KEYWORDS),
                                     [&](const auto& k) { return k.first == tok; });
        if (kw != std::end(KEYWORDS)) {
            close_pending();
            pending = kw->second;
            keyword = kw->first;
            has_value = false;
            continue;
        }
        if (tok == "infinite") {
            limits.infinite = true;
            continue;
        }
        if (tok == "ponder") {
            limits.ponder = true;
            continue;
        }
        has_value = true;
        switch (pending) {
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
                // No time at all is the least there is: answer at once.
                if (limits.movetime && *limits.movetime < 0) limits.movetime = 0;
                break;
            case Key::Mate:
                store(limits.mate, tok);
                break;
            case Key::Searchmoves: {
                // Every word up to the next keyword is one of the moves.
                auto m = parse_move(tok);
                if (m.ok()) {
                    limits.searchmoves.push_back(m.value());
                } else {
                    request.left_out.push_back(
                        Error::wrap("searchmoves: " + echo(tok) + " is left out", m.error().to_error()));
                }
                break;
            }
        }
    }
    close_pending();
    return request;
}

}  // namespace tarvix
