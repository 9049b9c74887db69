/*
 * Sorts the arguments into three outcomes: no value lets the program run, 0 or 1 means the
 * question was answered, 2 means refusal. Refusals are settled before anything goes to `out`, so
 * past them only --help or --version remains.
 */
#include "Console/command_line.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "Text/visible_text.h"

namespace {

constexpr char kVersion[] = WEBSHOP_VERSION;
// The usage line's arguments: " [--help | --version]", with the program's
// own option beside them.
std::string usageArguments(const Program_Description& program) {
  std::string arguments = " [--help | --version";
  if (program.option != nullptr) {
    arguments = arguments + " | " + program.option;
  }
  return arguments + "]";
}

}  // namespace

std::optional<int> answerCommandLine(int argc, const char* const argv[],
                                     const Program_Description& program, std::ostream& out,
                                     std::ostream& diagnostics) {
  if (argc <= 1) {
    return std::nullopt;
  }
  const std::string_view first = argv[1];
  if (argc == 2 && program.option != nullptr && first == program.option) {
    return std::nullopt;
  }
  const bool help = first == "--help";
  if (argc > 2 || (!help && first != "--version")) {
    const bool known =
        help || first == "--version" || (program.option != nullptr && first == program.option);
    // Names the first word that does not fit: "--help now" blames "now", since --help is known,
    // while "now --help" blames "now" as the first word.
    const char* unexpected = argc > 2 && known ? argv[2] : argv[1];
    diagnostics << program.name << ": unexpected argument '" << quoteForDiagnostic(unexpected)
                << "'; usage: " << program.name << usageArguments(program) << '\n';
    return 2;
  }
  if (help) {
    out << "Usage: " << program.name << usageArguments(program) << '\n' << program.help;
  } else {
    out << program.name << ' ' << kVersion << '\n';
  }
  // Buffered text may fail only at the flush, so success is judged there. Clearing errno keeps an
  // older error out of the message; if it stays 0, no cause is shown.
  errno = 0;
  if (!out.flush()) {
    diagnostics << program.name << ": cannot write to standard output"
                << (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string())
                << '\n';
    return 1;
  }
  return 0;
}
