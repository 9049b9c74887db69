/*
 * Moves a child process into namespaces of its own, where it can mount over system paths or be
 * root, and collects datagrams from a Unix socket. Both namespace functions fill the id maps
 * through one /proc writer.
 */
#include "system_log.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace {

// Writes `text` to the file at `path` (a /proc file of this process).
bool writeProcFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  // Closing flushes the buffer, so a write the kernel refuses shows in the state returned below.
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

bool useDevFolder(const std::filesystem::path& devFolder) {
  return bindInOwnNamespace(devFolder, "/dev");
}

bool bindInOwnNamespace(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (unshare(CLONE_NEWNS) != 0) {
    // Read before unshare: in a new user namespace without maps, both calls return the overflow
    // id.
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    // An unprivileged process may write gid_map only after setgroups is denied.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
        !writeProcFile("/proc/self/gid_map", gid + " " + gid + " 1\n")) {
      return false;
    }
  }
  // Private propagation comes first, or the bind mount could spread to the parent's namespace.
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool enterOwnUserNamespace() {
  if (geteuid() == 0) {
    return true;
  }
  const std::string uid = std::to_string(getuid());
  const std::string gid = std::to_string(getgid());
  return unshare(CLONE_NEWUSER) == 0 && writeProcFile("/proc/self/setgroups", "deny") &&
         writeProcFile("/proc/self/uid_map", "0 " + uid + " 1\n") &&
         writeProcFile("/proc/self/gid_map", "0 " + gid + " 1\n");
}

Log_Listener::Log_Listener(const std::filesystem::path& path) {
  fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
}

Log_Listener::~Log_Listener() {
  if (fd >= 0) {
    close(fd);
  }
}

std::vector<std::string> Log_Listener::messages() const {
  std::vector<std::string> received;
  char message[2048];
  // Reading removes messages, so a later call returns only newer ones. The socket does not block:
  // on an empty queue recv returns -1, which ends the loop.
  for (ssize_t count = 0; (count = recv(fd, message, sizeof message, 0)) > 0;) {
    received.emplace_back(message, static_cast<std::size_t>(count));
  }
  return received;
}
