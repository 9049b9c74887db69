/*
 * Replaces the password hash line of a settings file by building a whole new file beside it and
 * renaming that over the old one. Construction runs look(), which leaves a snapshot of the file in
 * `seen` or a reason in `why`; write() runs look() again and goes on only when the two snapshots
 * agree. Once `why` is set, later calls of write() return false at once. A successful write()
 * leaves `seen` describing the old inode, so a second one on the same object finds the file
 * changed and refuses.
 */
#include "Settings/hash_line_update.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "Settings/shop_settings.h"

namespace {

// The extended attribute that holds a file's access control list.
constexpr char kAccessList[] = "system.posix_acl_access";

// Reads errno, so it must run before any other call that may change it.
std::string reason() { return std::strerror(errno); }

// An open file descriptor, closed with the object unless closed before.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd; }
  // Closes it; 0, or -1 with errno set.
  int close() { return fd < 0 ? 0 : ::close(std::exchange(fd, -1)); }

 private:
  // Negative when nothing is open, after a failed open or an earlier close(), so the destructor
  // never closes a number twice.
  int fd;
};

// write() may take fewer bytes than offered: of 5000 bytes it may take 4096, and the next round
// then offers the 904 left from offset 4096.
bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// An id without an entry in the user database is told as its number.
std::string userName(uid_t user) {
  const passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string groupName(gid_t group) {
  const struct group* entry = getgrgid(group);
  return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// True when this process, not root, may give a file `group`: its own group
// or one of its supplementary groups.
bool isInGroup(gid_t group) {
  if (group == getegid()) {
    return true;
  }
  // A size of 0 asks only how many groups there are; the second call fills the list. If either
  // fails, the loop has nothing to run over and the answer is false.
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  const int listed = groups.empty() ? 0 : getgroups(count, groups.data());
  for (int at = 0; at < listed; ++at) {
    if (groups[static_cast<std::size_t>(at)] == group) {
      return true;
    }
  }
  return false;
}

}  // namespace

Hash_Line_Update::Hash_Line_Update(std::string path) : path(std::move(path)) {
  const std::size_t slash = this->path.rfind('/');
  // "shop.conf" gives ".", "/shop.conf" gives "/" and "/etc/shop.conf" gives "/etc". The parameter
  // of the same name has been moved from, hence this->path.
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : this->path.substr(0, slash);
  look(seen, why);
}

const std::string& Hash_Line_Update::refusal() const { return why; }

// On false, `now` may hold the text but not the stat fields, which are set only after the last
// check has passed.
bool Hash_Line_Update::look(Seen& now, std::string& fault) const {
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) {
    fault = "cannot be read (" + reason() + ")";
    return false;
  }
  if (S_ISLNK(link.st_mode)) {
    fault =
        "is a symbolic link, which a new file in its place would not be; name the file it leads to";
    return false;
  }
  if (!S_ISREG(link.st_mode)) {
    fault = "is not a regular file";
    return false;
  }
  if (link.st_nlink > 1) {
    fault = "has other names (hard links), which a new file in its place would not have";
    return false;
  }
  // O_NOFOLLOW and O_NONBLOCK cover a change since lstat(): a symbolic link put there makes the
  // open fail, and a FIFO does not make it wait for a writer.
  Descriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened {};
  if (file.get() < 0 || fstat(file.get(), &opened) != 0) {
    fault = "cannot be read (" + reason() + ")";
    return false;
  }
  // Device and inode together identify a file, so the type and link count checked by path hold for
  // the descriptor only if both match.
  if (opened.st_dev != link.st_dev || opened.st_ino != link.st_ino) {
    fault = "was replaced while it was read; run this again";
    return false;
  }
  if (static_cast<std::size_t>(opened.st_size) > kLargestSettingsFile) {
    fault = "is larger than 1 MiB, which no settings file is";
    return false;
  }
  now.text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      fault = "cannot be read (" + reason() + ")";
      return false;
    }
    if (count == 0) {
      break;
    }
    now.text.append(buffer, static_cast<std::size_t>(count));
    // The file may grow after fstat(), so the bytes really read are counted too: 1048576 pass, one
    // more is refused.
    if (now.text.size() > kLargestSettingsFile) {
      fault = "is larger than 1 MiB, which no settings file is";
      return false;
    }
  }
  // With size 0 the call only reports the attribute's length, so any result from 0 up means that
  // it exists.
  if (fgetxattr(file.get(), kAccessList, nullptr, 0) >= 0) {
    fault = "has an access control list, which a new file in its place would not have";
    return false;
  }
  if (geteuid() != 0 && opened.st_uid != geteuid()) {
    fault = "belongs to " + userName(opened.st_uid) +
            ", and only root can give a new file in its place that owner; run this as root";
    return false;
  }
  if (geteuid() != 0 && !isInGroup(opened.st_gid)) {
    fault = "has the group " + groupName(opened.st_gid) +
            ", which this user cannot give a new file in its place; run this as root";
    return false;
  }
  // rename() asks for rights on the folder, not on the file it replaces, so without this check a
  // read-only file would be replaced. AT_EACCESS tests the effective user, the one the later calls
  // act as.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    fault = "may not be written by this user (" + reason() + ")";
    return false;
  }
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    fault = "is in a folder where this user may make no new file (" + reason() + ")";
    return false;
  }
  // Only the check for exactly one hash line matters here; the resulting text is dropped.
  if (!Shop_Settings::withPasswordHash(now.text, "", fault)) {
    return false;
  }
  now.device = opened.st_dev;
  now.inode = opened.st_ino;
  now.owner = opened.st_uid;
  now.group = opened.st_gid;
  // Drops the file type and keeps the permission, set-ID and sticky bits: 0100640 becomes 0640.
  now.mode = opened.st_mode & 07777;
  return true;
}

bool Hash_Line_Update::write(const std::string& hash) {
  if (!why.empty()) {
    return false;
  }
  Seen now;
  if (!look(now, why)) {
    return false;
  }
  if (now.text != seen.text || now.device != seen.device || now.inode != seen.inode ||
      now.owner != seen.owner || now.group != seen.group || now.mode != seen.mode) {
    why = "was changed while the password was asked for; run this again";
    return false;
  }
  const std::optional<std::string> text = Shop_Settings::withPasswordHash(now.text, hash, why);
  if (!text) {
    return false;
  }
  const std::size_t slash = path.rfind('/');
  // The same folder keeps both names on one file system, which rename() needs to swap them in one
  // step.
  std::string temporary =
      folder + "/." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  // mkostemp() writes the chosen name over the X's, so it needs a writable, null-terminated
  // buffer. It creates the file with mode 0600, so others cannot read the hash before the final
  // mode is set.
  Descriptor file(mkostemp(name.data(), O_CLOEXEC));
  if (file.get() < 0) {
    why = "cannot have a new file beside it in " + folder + " (" + reason() + ")";
    return false;
  }
  temporary = name.data();
  // The owner first: a change of owner clears the set-user-ID and
  // set-group-ID bits that the mode may hold.
  const char* failed = nullptr;
  // The first step to fail ends the chain, leaving its errno for the message. The sync comes
  // before the rename so that a crash cannot leave the settings name on a file whose contents
  // never reached the disk.
  if (!writeAll(file.get(), *text)) {
    failed = "cannot write the new file ";
  } else if (fchown(file.get(), now.owner, now.group) != 0) {
    failed = "cannot give its owner and group to the new file ";
  } else if (fchmod(file.get(), now.mode) != 0) {
    failed = "cannot give its mode to the new file ";
  } else if (fsync(file.get()) != 0) {
    failed = "cannot sync the new file ";
  } else if (file.close() != 0) {
    failed = "cannot close the new file ";
  } else if (rename(temporary.c_str(), path.c_str()) != 0) {
    failed = "cannot put in its place the new file ";
  }
  if (failed != nullptr) {
    // Taken before unlink(), which may change errno.
    const std::string cause = reason();
    unlink(temporary.c_str());
    why = failed + temporary + " (" + cause + ")";
    return false;
  }
  Descriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename has already happened, so a failure here sets `why` yet still returns true; callers
  // must look at refusal() after success too.
  if (directory.get() < 0 || fsync(directory.get()) != 0) {
    why = "holds the new hash, but its folder could not be synced (" + reason() +
          "); run sync before the machine stops";
  }
  return true;
}
