// webshop-passwd: turns a password into the shopPasswordHash line of shop.conf.
// At a terminal the password is asked for twice without echo; otherwise the
// first line of standard input is taken. The line goes to standard output,
// everything else to standard error, so the output can go straight to a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "Account/password_hash.h"
#include "Console/command_line.h"
#include "Console/console.h"

namespace {

constexpr Program_Description kProgram = {
    "webshop-passwd",
    "Prints the shopPasswordHash line of shop.conf for a new password, asked\n"
    "for twice without echo at a terminal, or else the first line of standard\n"
    "input. See webshop-passwd(1).\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n",
};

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
  out << "shopPasswordHash = " << hash << '\n' << std::flush;
  if (!out) {
    return false;
  }
  return close(STDOUT_FILENO) == 0;
}

int run(const Console_Streams& console) {
  // A closed standard output is found before the password is asked for: the
  // descriptor could otherwise be handed to a file the program opens.
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    std::cerr << "webshop-passwd: cannot write the hash line: standard output is closed\n";
    return 1;
  }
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
    std::cerr << "webshop-passwd: " << refusal << "; nothing written\n";
    return 1;
  }
  if (hash.empty()) {
    std::cerr << "webshop-passwd: this system cannot make a password hash\n";
    return 1;
  }
  if (!writeHashLine(console.output, hash)) {
    std::cerr << "webshop-passwd: cannot write the hash line"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> status =
          answerCommandLine(argc, argv, kProgram, std::cout, std::cerr)) {
    return *status;
  }
  keepMemoryPrivate();
  Console console;
  return run(console.streams());
}
