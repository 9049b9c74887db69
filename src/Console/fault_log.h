// Where the shop reports the faults it meets while serving (a checkout the
// book could not record): standard error, unless that is the customer's own
// screen, which shows only the dialogue's words; the reasons then go to the
// system log, where the shop's owner reads them.
#ifndef WEBSHOP_CONSOLE_FAULT_LOG_H
#define WEBSHOP_CONSOLE_FAULT_LOG_H

#include <ostream>
#include <string>

class Fault_Log {
 public:
  // Writes each fault as one line to `diagnostics`.
  explicit Fault_Log(std::ostream& diagnostics);

  // Sends each fault to syslog(3) as "webshop[PID]", facility user, level err.
  static Fault_Log systemLog();

  // The log of this console: the system log when the shop runs at a door
  // (isAtDoor, told by SSH_CONNECTION or SSH_CLIENT whether sshd started
  // it), else standard error.
  static Fault_Log ofConsole();

  // True when descriptor `diagnostics` is the same terminal as `input`: a
  // customer at a kiosk or over ssh would read what is written there.
  static bool isCustomersScreen(int input, int diagnostics);

  // True when the customer would read what is written to `diagnostics`:
  // it is the terminal typed at (isCustomersScreen), or sshd started the
  // shop (`overSsh`) and `diagnostics` is a pipe or socket, as sshd hands a
  // command run without a terminal (`ssh -T`, a ForceCommand's door), whose
  // standard error the customer's ssh shows on their screen.
  static bool isAtDoor(int input, int diagnostics, bool overSsh);

  // True when sshd's variables of a session (`connection`, `client`: the
  // values of SSH_CONNECTION and SSH_CLIENT, nullptr when unset) say that
  // sshd started the shop.
  static bool isSshSession(const char* connection, const char* client);

  // Reports one fault: `reason` is one line without its line break, and holds
  // no password (the book's reasons name it without one).
  void report(const std::string& reason) const;

 private:
  explicit Fault_Log(std::ostream* diagnostics);

  std::ostream* stream;  // nullptr for the system log
};

#endif  // WEBSHOP_CONSOLE_FAULT_LOG_H
