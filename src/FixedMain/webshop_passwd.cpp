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

// Reads one password, prompting on standard error; false at the end of input.
bool askPassword(const char* prompt, std::string& password) {
  return readHiddenLine(std::cin, std::cerr, prompt, password);
}

int run() {
  const bool atTerminal = isatty(STDIN_FILENO) == 1;
  std::string password;
  if (!askPassword(atTerminal ? "New password > " : "", password) || password.empty()) {
    std::cerr << "webshop-passwd: no password given; nothing written\n";
    wipe(password);
    return 1;
  }
  if (atTerminal) {
    std::string again;
    const bool same = askPassword("Type it again > ", again) && again == password;
    wipe(again);
    if (!same) {
      std::cerr << "webshop-passwd: the two passwords differ; nothing written\n";
      wipe(password);
      return 1;
    }
  }
  const std::string hash = newHash(password);
  wipe(password);
  if (hash.empty()) {
    std::cerr << "webshop-passwd: this system cannot make a password hash\n";
    return 1;
  }
  std::cout << "shopPasswordHash = " << hash << '\n';
  return 0;
}

}  // namespace

int main() {
  Console console;
  return run();
}
