// webshop-passwd: turns a password into the shopPasswordHash line of shop.conf.
// At a terminal the password is asked for twice without echo; otherwise the
// first line of standard input is taken. The line goes to standard output,
// everything else to standard error, so the output can go straight to a file.
// With --update FILE it replaces the hash line of that file in place instead.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "Account/password_hash.h"
#include "Console/command_line.h"
#include "Console/console.h"
#include "Settings/hash_line_update.h"
#include "Settings/shop_settings.h"
#include "Text/visible_text.h"

namespace {

constexpr Program_Description kProgram = {
    "webshop-passwd",
    "Prints the shopPasswordHash line of shop.conf for a new password, asked\n"
    "for twice without echo at a terminal, or else the first line of standard\n"
    "input. See webshop-passwd(1).\n"
    "\n"
    "  --update FILE\n"
    "             put the new line in place of FILE's shopPasswordHash line,\n"
    "             keeping the file's owner, group and mode\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n",
    // Answered here, as it takes the file's name: the usage line shows it.
    "--update FILE",
};

constexpr std::string_view kUpdate = "--update";

// crypt(3) takes a password of at most this many bytes (its limit of 512
// counts the terminating NUL).
constexpr std::size_t kLongestPassword = 511;

// Reads one password. At a terminal, input that ends at the prompt leaves
// the cursor behind it, so a line break comes first; a line from a pipe or a
// file loses the CR of a CR LF line end.
bool readPassword(const Console_Streams& console, bool atTerminal, const char* prompt,
                  std::string& password) {
  if (!readHiddenLine(console.input, console.inputFd, std::cerr, STDERR_FILENO,
                      atTerminal ? prompt : "", password)) {
    if (atTerminal) {
      std::cerr << '\n';
    }
    return false;
  }
  if (!atTerminal && !password.empty() && password.back() == '\r') {
    password.pop_back();
  }
  return true;
}

// Writes the settings line for `hash` to `out`, standard output; false, with
// errno set, when standard output did not take all of it or could not be
// closed.
bool writeHashLine(std::ostream& out, const std::string& hash) {
  errno = 0;
  out << Shop_Settings::passwordHashLine(hash) << '\n' << std::flush;
  if (!out) {
    return false;
  }
  return close(STDOUT_FILENO) == 0;
}

// Asks for the new password and returns its hash; nothing, with the reason
// on standard error followed by `unchanged`, when there is none to use.
std::optional<std::string> newPasswordHash(const Console_Streams& console, const char* unchanged) {
  const bool atTerminal = isatty(STDIN_FILENO) == 1;
  std::string password;
  std::string again;
  const char* refusal = nullptr;
  if (!readPassword(console, atTerminal, "New password > ", password) || password.empty()) {
    refusal = "no password given";
  } else if (password.find('\0') != std::string::npos) {
    // crypt(3) would hash only the part before it, and the shop refuses it.
    refusal = "a password cannot hold a NUL byte";
  } else if (password.size() > kLongestPassword) {
    refusal = "a password can be at most 511 bytes long, the most crypt(3) takes";
  } else if (atTerminal && !readPassword(console, atTerminal, "Type it again > ", again)) {
    refusal = "the password was not typed again";
  } else if (atTerminal && again != password) {
    refusal = "the two passwords differ";
  }
  const std::string hash = refusal == nullptr ? newHash(password) : "";
  wipe(password);
  wipe(again);
  if (refusal != nullptr) {
    std::cerr << "webshop-passwd: " << refusal << "; " << unchanged << '\n';
    return std::nullopt;
  }
  if (hash.empty()) {
    std::cerr << "webshop-passwd: this system cannot make a password hash\n";
    return std::nullopt;
  }
  return hash;
}

int printHashLine(const Console_Streams& console) {
  // A closed standard output is found before the password is asked for: the
  // descriptor could otherwise be handed to a file the program opens.
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    std::cerr << "webshop-passwd: cannot write the hash line: standard output is closed\n";
    return 1;
  }
  const std::optional<std::string> hash = newPasswordHash(console, "nothing written");
  if (!hash) {
    return 1;
  }
  if (!writeHashLine(console.output, *hash)) {
    std::cerr << "webshop-passwd: cannot write the hash line"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
    return 1;
  }
  return 0;
}

// --update: what would keep the file from being written back as it was is
// told before the password is asked for.
int updateHashLine(const Console_Streams& console, const std::string& path) {
  // No file this program makes may take the place of a closed standard
  // output, where a stray write would land in it.
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1 && open("/dev/null", O_WRONLY) != STDOUT_FILENO) {
    std::cerr << "webshop-passwd: standard output is closed and cannot be filled\n";
    return 1;
  }
  const std::string named = "webshop-passwd: " + visible(path) + ": ";
  Hash_Line_Update update(path);
  if (!update.refusal().empty()) {
    std::cerr << named << update.refusal() << "; nothing changed\n";
    return 1;
  }
  const std::optional<std::string> hash = newPasswordHash(console, "nothing changed");
  if (!hash) {
    return 1;
  }
  const bool written = update.write(*hash);
  if (!written || !update.refusal().empty()) {
    std::cerr << named << update.refusal() << (written ? "" : "; nothing changed") << '\n';
    return 1;
  }
  std::cerr << named << "the password hash is replaced\n";
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  // answerCommandLine lets the usage line's "--update FILE" through as
  // one argument; it is no argument of ours.
  const bool usageWords = argc == 2 && argv[1] == std::string_view(kProgram.option);
  if ((argc >= 2 && argv[1] == kUpdate) || usageWords) {
    if (argc != 3) {
      std::cerr << kProgram.name << ": "
                << (usageWords  ? "unexpected argument '" + quoteForDiagnostic(argv[1]) + "'"
                    : argc == 2 ? std::string("--update needs the file to update")
                                : "unexpected argument '" + quoteForDiagnostic(argv[3]) + "'")
                << "; usage: " << kProgram.name << " [--help | --version | " << kProgram.option
                << "]\n";
      return 2;
    }
    keepMemoryPrivate();
    Console console;
    return updateHashLine(console.streams(), argv[2]);
  }
  if (const std::optional<int> status =
          answerCommandLine(argc, argv, kProgram, std::cout, std::cerr)) {
    return *status;
  }
  keepMemoryPrivate();
  Console console;
  return printHashLine(console.streams());
}
