// The program's arguments, read in one place: an argument of the program's
// own ("--help", "--version"), which answers and exits before the engine is
// built; otherwise a command line run once (run_one_shot); none at all, the
// command loop a GUI talks to. A sub-command of the program joins the table
// of arguments.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvix {

// Runs the program on its arguments (those after its name); returns its exit
// status.
int run_program(std::span<const std::string> args);

// What "--help" prints: the usage, the program's own arguments and the
// commands with a line each.
std::string help_text();

}  // namespace tarvix
