#include "SqliteBook/internal/book_in_use.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// SQLite's lock bytes in the book file: its pending, reserved and shared
// bytes, from 1 GiB on.
constexpr off_t kLockBytesStart = static_cast<off_t>(1) << 30;
constexpr off_t kLockBytesLength = 512;

// True when a lock lies on `length` bytes from `start` of the file at
// `path` (0: to its end) that a write lock of this open file would meet.
bool isLocked(const std::string& path, off_t start, off_t length) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  const bool locked = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return locked;
}

}  // namespace

bool sqliteBookIsOpen(const std::string& path) {
  return isLocked(path, kLockBytesStart, kLockBytesLength) || isLocked(path + "-shm", 0, 0);
}
