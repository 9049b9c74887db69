// The door a shop is reached through: the machine and the line a customer
// comes in on (a kiosk's console, the ssh door), which tillName's escapes
// name so that each door of one machine records a till of its own.
#ifndef WEBSHOP_SETTINGS_DOOR_H
#define WEBSHOP_SETTINGS_DOOR_H

#include <optional>
#include <string>

// The environment variable in which a door tells its name (the ssh door's
// drop-in sets it to "ssh"); \l gives it in place of the terminal line.
inline constexpr char kDoorVariable[] = "WEBSHOP_DOOR";

// What \l gives when the door names itself nowhere and standard input is
// no terminal (a pipe, a file).
inline constexpr char kNoTerminalLine[] = "notty";

struct Door {
  // The machine's host name: what \n gives.
  std::string hostName;
  // The door's line: what \l gives.
  std::string line;

  // This process's door: the host name, and as the line the value of
  // kDoorVariable when it is set and not empty, else the terminal that
  // standard input is on, without "/dev/" (tty1, ttyS0, pts/3), else
  // kNoTerminalLine. A pseudo-terminal's number changes with each session,
  // which is why a door reached through one names itself instead.
  static Door ofThisProcess();

  // The till's name that a tillName value gives at this door: the value
  // with \l replaced by the line, \n by the host name and \\ by a
  // backslash. Nothing when a backslash starts no such escape, or when the
  // name is not printable text (Shop_Settings' rule) of at most
  // kLongestTillName bytes; then `refusal` says why, as the words that
  // follow "tillName " in a message.
  std::optional<std::string> tillName(const std::string& value, std::string& refusal) const;
};

#endif  // WEBSHOP_SETTINGS_DOOR_H
