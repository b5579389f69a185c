// The protocol's line output on standard output and standard error: whole
// lines as one unit, so lines of the command loop and of a search thread
// never mix, and a capture for tests that drive the commands in-process.
#pragma once

#include <string>
#include <string_view>

namespace tarvix {

// Writes `line` and a line feed to standard output as one unit, under the one
// standard-output lock, so lines of the command loop and of a search thread
// never mix. The line reaches the reader at once (no buffering). If standard
// output has been closed the reader is gone and the process ends quietly with
// status 0.
void print_line(std::string_view line);

// Writes `text` (complete lines, each ending in a line feed) to standard error
// as one unit. Failures are ignored: there is nobody left to tell.
void print_error(std::string_view text);

// Tests drive the commands in-process: while a capture is installed the two
// functions above append to these strings instead of writing (nullptr
// restores the real streams).
void set_output_capture(std::string* out, std::string* err);

}  // namespace tarvix
