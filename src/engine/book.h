// Opening books as plain text: one position per line, as a FEN or as an EPD
// record (the four position fields, then operations such as `id "x";`).
// Read by genfens and by the training-data generator.
//
// A book is read line by line with a bound on a line's length and on the
// memory its positions take, so that a file that is no book (a device, a
// binary, a file of one endless line) is refused instead of eating the
// machine; a book of some two and a half million positions still fits.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "chess/error.h"

namespace tarvix {

// The longest line a book may have, its line feed not counted.
constexpr std::size_t MAX_BOOK_LINE = 4096;
// The most memory the positions of a book may take, as kept in memory.
constexpr std::size_t MAX_BOOK_BYTES = std::size_t{256} << 20;

// The positions of the book at `path` as FEN texts, in file order. An EPD
// line becomes its four position fields with the clocks "0 1"; blank lines
// and lines starting with '#' are skipped, a carriage return before the line
// feed is dropped. What is not a regular file, a file that cannot be read, a
// line that is too long or neither FEN nor EPD, a book beyond MAX_BOOK_BYTES
// and a book without positions are errors naming the file (and the line).
// `stopped`, when given, is asked now and then; once it says yes, reading
// ends with an error saying so.
Result<std::vector<std::string>, Error> read_book(const std::string& path,
                                                  const std::function<bool()>& stopped = {});

}  // namespace tarvix
