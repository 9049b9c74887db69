/*
 * Turns a refused login into one line of text and hands it to syslog. reportFailedLogin takes the
 * origin from the process itself, the terminal on standard input and SSH_CLIENT, and
 * failedLoginMessage builds the line from its arguments alone. The log is opened and closed again
 * around each report, so no connection is held between logins.
 */
#include "Account/auth_log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "Text/visible_text.h"

namespace {

// The system log, open under the shop's name and process id for as long as
// this lives.
class System_Log {
 public:
  System_Log() { openlog("webshop", LOG_PID, LOG_AUTHPRIV); }
  ~System_Log() { closelog(); }
  System_Log(const System_Log&) = delete;
  System_Log& operator=(const System_Log&) = delete;

  void notice(const std::string& message) const {
    // The message is an argument of a fixed format, so a '%' in a typed user name is not read as a
    // conversion.
    syslog(LOG_AUTHPRIV | LOG_NOTICE, "%s", message.c_str());
  }
};

// The name of the terminal on standard input, or "" when it is none.
std::string consoleTerminal() {
  const char* name = isatty(STDIN_FILENO) == 1 ? ttyname(STDIN_FILENO) : nullptr;
  return name == nullptr ? "" : name;
}

}  // namespace

std::string failedLoginMessage(const std::string& username, bool accountName,
                               const std::string& terminal, const char* sshClient) {
  std::string message = "failed login";
  if (!terminal.empty()) {
    message += " on " + quoteForDiagnostic(terminal);
  }
  // Split at white space: "A B C" gives address A and port B and leaves C unread. With nullptr or
  // blanks `address` stays empty, which the fallback below tests.
  std::istringstream client(sshClient == nullptr ? "" : sshClient);
  std::string address;
  std::string port;
  if (client >> address) {
    message += " from " + quoteForDiagnostic(address);
    if (client >> port) {
      message += " port " + quoteForDiagnostic(port);
    }
  }
  if (terminal.empty() && address.empty()) {
    message += " on standard input";
  }
  message += accountName ? " for user '" + quoteForDiagnostic(username) + "'"
                         : std::string(" for an unknown user name");
  return message;
}

void reportFailedLogin(const std::string& username, bool accountName) {
  const System_Log log;
  log.notice(
      failedLoginMessage(username, accountName, consoleTerminal(), std::getenv("SSH_CLIENT")));
}
