// webshop-passwd: turns a password into the shopPasswordHash line of shop.conf.
// At a terminal the password is asked for twice without echo; otherwise the
// first line of standard input is taken. The line goes to standard output,
// everything else to standard error, so the output can go straight to a file.
#include <unistd.h>

#include <iostream>
#include <string>

#include "FixedMain/console.h"
#include "FixedMain/password_hash.h"

namespace {

int run() {
  const bool atTerminal = isatty(STDIN_FILENO) == 1;
  std::string password;
  std::string again;
  const char* refusal = nullptr;
  if (!readHiddenLine(std::cin, std::cerr, atTerminal ? "New password > " : "", password) ||
      password.empty()) {
    refusal = "no password given";
  } else if (password.find('\0') != std::string::npos) {
    // crypt(3) would hash only the part before it, and the shop refuses it.
    refusal = "a password cannot hold a NUL byte";
  } else if (atTerminal && !(readHiddenLine(std::cin, std::cerr, "Type it again > ", again) &&
                             again == password)) {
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
  std::cout << "shopPasswordHash = " << hash << '\n';
  return 0;
}

}  // namespace

int main() {
  keepMemoryPrivate();
  Console console;
  return run();
}
