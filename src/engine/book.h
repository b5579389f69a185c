// Opening books as plain text: one position per line, as a FEN or as an EPD
// record (the four position fields, then operations such as `id "x";`).
// Read by genfens and by the training-data generator.
#pragma once

#include <string>
#include <vector>

#include "chess/error.h"

namespace tarvix {

// The positions of the book at `path` as FEN texts, in file order. An EPD
// line becomes its four position fields with the clocks "0 1"; blank lines
// and lines starting with '#' are skipped, a carriage return before the line
// feed is dropped. A file that cannot be read, a line that is neither FEN nor
// EPD, and a book without positions are errors naming the file (and the line).
Result<std::vector<std::string>, Error> read_book(const std::string& path);

}  // namespace tarvix
