// The protocol's input: standard input cut into lines of any length, and a
// line cut at Unicode white space into its command word and arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix {

// A line cut at Unicode white space: the command word and its arguments,
// views into the line (so that a command may take the text between two of
// them as it was sent). No word when the line is blank.
struct Command {
    std::optional<std::string> word;
    std::vector<std::string_view> args;
};
Command tokenize(std::string_view line);

// The text of `line` from the start of `first` to the end of `last`, both
// arguments of one tokenized line: what was sent there, spaces kept.
std::string_view text_between(std::string_view first, std::string_view last);

// Standard input cut into lines, each with its line feed (the last one may
// lack it).
class LineReader {
public:
    enum class Status { Line, End, Failed };

    // The next line into `line`; on Failed, `error` holds the errno.
    Status next(std::string& line, int& error);

private:
    std::string buffer_;
    std::size_t start_ = 0;
    bool end_of_input_ = false;
};

}  // namespace tarvix
