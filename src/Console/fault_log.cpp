#include "Console/fault_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <iostream>

Fault_Log::Fault_Log(std::ostream& diagnostics) : stream(&diagnostics) {}

Fault_Log::Fault_Log(std::ostream* diagnostics) : stream(diagnostics) {}

Fault_Log Fault_Log::systemLog() { return Fault_Log(nullptr); }

Fault_Log Fault_Log::ofConsole() {
  return isCustomersScreen(STDIN_FILENO, STDERR_FILENO) ? systemLog() : Fault_Log(std::cerr);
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
  if (stream != nullptr) {
    *stream << reason << '\n';
    return;
  }
  // Opened for each report, which is rare, and closed again, so that the
  // failed-login reports keep their own facility.
  openlog("webshop", LOG_PID, LOG_USER);
  syslog(LOG_USER | LOG_ERR, "%s", reason.c_str());
  closelog();
}
