#include "Console/fault_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "Text/visible_text.h"

Fault_Log::Fault_Log(std::ostream& diagnostics) : stream(&diagnostics) {}

Fault_Log::Fault_Log(std::ostream* diagnostics) : stream(diagnostics) {}

Fault_Log Fault_Log::systemLog() { return Fault_Log(nullptr); }

Fault_Log Fault_Log::ofConsole() {
  const bool overSsh = isSshSession(std::getenv("SSH_CONNECTION"), std::getenv("SSH_CLIENT"));
  return isAtDoor(STDIN_FILENO, STDERR_FILENO, overSsh) ? systemLog() : Fault_Log(std::cerr);
}

bool Fault_Log::isAtDoor(int input, int diagnostics, bool overSsh) {
  if (isCustomersScreen(input, diagnostics)) {
    return true;
  }
  struct stat shown {};
  // A file or the null device the owner sent standard error to is theirs.
  return overSsh && fstat(diagnostics, &shown) == 0 &&
         (S_ISFIFO(shown.st_mode) || S_ISSOCK(shown.st_mode));
}

bool Fault_Log::isSshSession(const char* connection, const char* client) {
  return (connection != nullptr && *connection != '\0') || (client != nullptr && *client != '\0');
}

bool Fault_Log::isCustomersScreen(int input, int diagnostics) {
  if (isatty(input) != 1 || isatty(diagnostics) != 1) {
    return false;
  }
  struct stat typed {};
  struct stat shown {};
  return fstat(input, &typed) == 0 && fstat(diagnostics, &shown) == 0 &&
         typed.st_rdev == shown.st_rdev;
}

void Fault_Log::report(const std::string& reason) const {
  // A reason names the book as shop.conf does, control bytes and all.
  const std::string shown = visible(reason);
  if (stream != nullptr) {
    *stream << shown << '\n';
    return;
  }
  // Opened for each report, which is rare, and closed again, so that the
  // failed-login reports keep their own facility.
  openlog("webshop", LOG_PID, LOG_USER);
  syslog(LOG_USER | LOG_ERR, "%s", shown.c_str());
  closelog();
}
