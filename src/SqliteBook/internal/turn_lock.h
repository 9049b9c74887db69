// Turn_Lock: the line in which the shops of one SQLite book take turns to
// check out, kept by the operating system's locks on two bytes of the
// book's file, far past anything SQLite locks or stores. SQLite's own lock
// still decides who writes; this only keeps the shops in line for it, where
// waiting on SQLite's lock means taking naps of its choosing.
#ifndef WEBSHOP_SQLITEBOOK_TURN_LOCK_H
#define WEBSHOP_SQLITEBOOK_TURN_LOCK_H

#include <sys/types.h>

#include <chrono>
#include <string>

class Turn_Lock {
 public:
  // The byte whose lock is the turn, and the byte whose lock makes its
  // holder the head of the line: past SQLite's locks (at 1 GiB) and past
  // any book's size.
  static constexpr off_t kTurnByte = static_cast<off_t>(1) << 40;  // 1 TiB
  static constexpr off_t kQueueByte = kTurnByte + 1;

  // The line of the book file at `path`; without the file (or its rights)
  // take() always fails.
  explicit Turn_Lock(const std::string& path);
  // The process's locks of SQLite on the file go with the first of its
  // descriptors that is closed, so the book closes this one last, after
  // SQLite's connection.
  ~Turn_Lock();
  Turn_Lock(const Turn_Lock&) = delete;
  Turn_Lock& operator=(const Turn_Lock&) = delete;

  // Waits until `giveUp` for the turn. False when it did not come in time,
  // or the lock cannot be used (the checkout then waits on SQLite's lock).
  // Touches no signal and no timer of the process.
  bool take(std::chrono::steady_clock::time_point giveUp);

  // Lets the next shop in line have the turn, if this one holds it.
  void release();

 private:
  // Tries for the lock on `byte` once; false with errno when it is not had.
  bool tryLock(off_t byte) const;
  void unlock(off_t byte) const;

  // Tries for the lock on `byte` again and again, napping `nap` between
  // tries, until it is had (true) or `giveUp` passes, or the lock cannot
  // be used (false).
  bool waitForLock(off_t byte, std::chrono::steady_clock::time_point giveUp,
                   std::chrono::microseconds nap) const;

  int fd;
  bool held = false;
};

#endif  // WEBSHOP_SQLITEBOOK_TURN_LOCK_H
