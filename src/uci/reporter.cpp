/*
 * Passes each search event to its line builder and prints the result at once, on the calling
 * thread.
 */
#include "uci/reporter.h"

#include <string>

#include "uci/lines.h"
#include "uci/output.h"

namespace tarvix {

void UciReporter::iteration(const IterationReport& report) { print_line(info_line(report)); }

void UciReporter::current_move(int32_t depth, Move move, int number) {
    print_line(current_move_line(depth, move, number));
}

void UciReporter::best_move(Move best, Move ponder) { print_line(bestmove_line(best, ponder)); }

void UciReporter::trouble(std::string_view message) {
    // print_error adds no line feed, unlike print_line, so it is appended here.
    print_error(std::string(message) + "\n");
    print_line(info_string_line(message));
}

void UciReporter::note(std::string_view text) {
    // Relaxed order is enough: the flag guards no other data.
    if (debug_.load(std::memory_order_relaxed)) print_line(info_string_line(text));
}

}  // namespace tarvix
