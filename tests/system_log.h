// Test helpers for what the built programs send to the system log: a socket
// that stands in for /dev/log, and a child's own /dev in which it is found
// (or any other file or folder of a child's own, mounted over the system's).
#ifndef WEBSHOP_TESTS_SYSTEM_LOG_H
#define WEBSHOP_TESTS_SYSTEM_LOG_H

#include <filesystem>
#include <string>
#include <vector>

// The exit status of a child that could not get a mount of its own.
inline constexpr int kNoNamespace = 77;

// In a child after fork: enters a mount namespace of its own in which
// `devFolder` is /dev, so that syslog(3) writes to the socket there. A
// process that may not make one (not root) first enters a user namespace of
// its own in which it keeps its user and group ids. False when the system
// refuses either.
bool useDevFolder(const std::filesystem::path& devFolder);

// The same for any `source` mounted over `target` (a file over a file).
bool bindInOwnNamespace(const std::filesystem::path& source, const std::filesystem::path& target);

// In a child after fork: enters a user namespace of its own in which it is
// root (its user and group mapped to 0, as `unshare -U -r` does). The
// programs make themselves non-dumpable, and so keep their /proc files from
// other processes of their user; in that namespace the program owns its own
// /proc files, and the test, whose user owns the namespace, holds the right
// to read them. Root holds both rights already and enters none. False when
// the system refuses.
bool enterOwnUserNamespace();

// A socket standing in for the system log's /dev/log.
class Log_Listener {
 public:
  explicit Log_Listener(const std::filesystem::path& path);
  ~Log_Listener();
  Log_Listener(const Log_Listener&) = delete;
  Log_Listener& operator=(const Log_Listener&) = delete;

  bool listening() const { return fd >= 0; }

  // The messages received so far.
  std::vector<std::string> messages() const;

 private:
  int fd = -1;
};

#endif  // WEBSHOP_TESTS_SYSTEM_LOG_H
