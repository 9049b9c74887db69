#include "SqliteBook/internal/turn_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

// The line has a head: the one shop that holds the queue's byte tries for
// the turn again and again instead of sleeping, so that it has the turn the
// moment the shop before it lets go, without the tens of microseconds that
// waking a sleeping process takes. The others nap between looks at the
// queue's byte; naps much shorter than a turn (a commit's work, a tenth of
// a millisecond or more) let one of them take the head's place while the
// shop in its turn is still at work. No wait blocks in the system: a
// blocking lock would need the process's alarm to end it in time.
namespace {

// A turn is a commit's work: well under a millisecond. Past a long turn (a
// slow disk, a stopped shop), the head naps for the turn like the rest.
constexpr auto kLongestSpin = std::chrono::milliseconds(2);
// Between a waiter's looks at the queue: a fraction of a turn.
constexpr auto kQueueNap = std::chrono::microseconds(50);
// Between the looks at the turn of a head past kLongestSpin, or of a
// machine of one processor, where trying again and again takes the
// processor from the shop in its turn.
constexpr auto kTurnNap = std::chrono::microseconds(100);

// Trying again and again pays only where another processor runs the shop
// in its turn meanwhile.
bool spins() {
  static const bool several = sysconf(_SC_NPROCESSORS_ONLN) > 1;
  return several;
}

struct flock region(short type, off_t byte) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// The lock is another's (try again); any other failure means it cannot be used.
bool heldByAnother() { return errno == EAGAIN || errno == EACCES; }

}  // namespace

Turn_Lock::Turn_Lock(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}

Turn_Lock::~Turn_Lock() {
  if (fd >= 0) {
    close(fd);
  }
}

bool Turn_Lock::take(std::chrono::steady_clock::time_point giveUp) {
  if (fd < 0) {
    return false;
  }
  if (tryLock(kTurnByte)) {
    held = true;
    return true;
  }
  if (!heldByAnother()) {
    return false;
  }
  if (!spins()) {
    held = waitForLock(kTurnByte, giveUp, kTurnNap);
    return held;
  }
  if (!waitForLock(kQueueByte, giveUp, kQueueNap)) {
    return false;
  }
  // At the head of the line: one shop before it, in its turn.
  const auto spinEnds = std::min(giveUp, std::chrono::steady_clock::now() + kLongestSpin);
  while (!(held = tryLock(kTurnByte)) && heldByAnother() &&
         std::chrono::steady_clock::now() < spinEnds) {
  }
  if (!held && heldByAnother()) {
    held = waitForLock(kTurnByte, giveUp, kTurnNap);
  }
  unlock(kQueueByte);
  return held;
}

void Turn_Lock::release() {
  if (held) {
    unlock(kTurnByte);
    held = false;
  }
}

bool Turn_Lock::tryLock(off_t byte) const {
  struct flock lock = region(F_WRLCK, byte);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void Turn_Lock::unlock(off_t byte) const {
  struct flock lock = region(F_UNLCK, byte);
  fcntl(fd, F_OFD_SETLK, &lock);
}

bool Turn_Lock::waitForLock(off_t byte, std::chrono::steady_clock::time_point giveUp,
                            std::chrono::microseconds nap) const {
  for (;;) {
    if (tryLock(byte)) {
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!heldByAnother() || now >= giveUp) {
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, giveUp - now));
  }
}
