#include "Text/text_file.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// What a file that is not a regular file is, for the refusal.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "a special file";
}

// Whether group `group` is user `owner`'s private group, which no one else
// is in: the group of the owner's name and primary group id, with no member
// listed, and the primary group of no other user.
bool isPrivateGroupOf(uid_t owner, gid_t group) {
  const passwd* user = ::getpwuid(owner);
  if (user == nullptr || user->pw_gid != group) {
    return false;
  }
  const std::string ownerName = user->pw_name;
  const ::group* entry = ::getgrgid(group);
  if (entry == nullptr || ownerName != entry->gr_name ||
      (entry->gr_mem != nullptr && entry->gr_mem[0] != nullptr)) {
    return false;
  }
  bool alone = true;
  ::setpwent();
  for (const passwd* other = ::getpwent(); other != nullptr && alone; other = ::getpwent()) {
    alone = other->pw_gid != group || other->pw_uid == owner;
  }
  ::endpwent();
  return alone;
}

}  // namespace

Text_File::Text_File(const std::string& path) {
  setg(buffer.data(), buffer.data(), buffer.data());
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. The kind
  // of file is then asked of what was opened, so that nothing can be
  // swapped in between the question and the reading.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) {
    missing = errno == ENOENT;
    why = std::strerror(errno);
    return;
  }
  struct stat status {};
  if (::fstat(opened, &status) != 0) {
    why = std::strerror(errno);
    ::close(opened);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    why = std::string(kindOf(status.st_mode)) + ", not a regular file";
    ::close(opened);
    return;
  }
  fd = opened;
  writableByOthers =
      (status.st_mode & S_IWOTH) != 0 ||
      ((status.st_mode & S_IWGRP) != 0 && !isPrivateGroupOf(status.st_uid, status.st_gid));
  ownedByAnother = status.st_uid != 0 && status.st_uid != ::geteuid();
}

Text_File::~Text_File() {
  if (fd >= 0) {
    ::close(fd);
  }
}

bool Text_File::isOpen() const { return fd >= 0; }

bool Text_File::isMissing() const { return missing; }

const std::string& Text_File::fault() const { return why; }

bool Text_File::isWritableByOthers() const { return writableByOthers; }

bool Text_File::isOwnedByAnother() const { return ownedByAnother; }

Text_File::int_type Text_File::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  // After a failed read the file is not read further.
  if (fd < 0 || !why.empty()) {
    return traits_type::eof();
  }
  ssize_t count = 0;
  do {
    count = ::read(fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  if (count <= 0) {
    if (count < 0) {
      why = std::strerror(errno);
    }
    return traits_type::eof();
  }
  setg(buffer.data(), buffer.data(), buffer.data() + count);
  return traits_type::to_int_type(*gptr());
}
