// The command line of the shop's programs: they take no arguments but
// --help and --version, which are answered at once, and an option of the
// program's own (the shop's --check), which the program answers.
#ifndef WEBSHOP_CONSOLE_COMMAND_LINE_H
#define WEBSHOP_CONSOLE_COMMAND_LINE_H

#include <optional>
#include <ostream>

// What a program tells about itself.
struct Program_Description {
  const char* name;  // the program's name, as typed: "webshop"
  const char* help;  // what --help shows after the usage line
  // The program's own option ("--check"), or nullptr for none.
  const char* option = nullptr;
};

// Reads the arguments after the program's name. With none, or with the
// program's own option alone, returns nothing: the program is to run (and
// tells the two apart by `argc`). "--help" alone writes the usage line and the help
// to `out`, "--version" alone the name and version; either returns 0, or 1
// with a line on `diagnostics` when `out` could not take it. Anything else
// is refused with one usage line on `diagnostics`, and returns 2.
std::optional<int> answerCommandLine(int argc, const char* const argv[],
                                     const Program_Description& program, std::ostream& out,
                                     std::ostream& diagnostics);

#endif  // WEBSHOP_CONSOLE_COMMAND_LINE_H
