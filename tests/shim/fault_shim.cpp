// A fault shim for the book tests, loaded into a program under test with
// LD_PRELOAD. It changes nothing unless its environment variables say so:
//   WEBSHOP_SHIM_CLOCK=SECONDS  the wall clock (time, clock_gettime of the
//                               real-time clocks, gettimeofday) stands at
//                               SECONDS since 1970, UTC
//   WEBSHOP_SHIM_FAIL=CALL:SUFFIX:N[:COUNT]
//                               the Nth call (from 1) of CALL (fsync,
//                               fdatasync or pwrite) on a file whose path
//                               ends with SUFFIX, and the COUNT - 1 calls
//                               after it (1 when not given), fail with EIO
//                               without doing anything
// Each call is passed on to the C library's own function otherwise.
#include <dlfcn.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool clockSet(time_t& seconds) {
  const char* setting = std::getenv("WEBSHOP_SHIM_CLOCK");
  if (setting == nullptr || *setting == '\0') {
    return false;
  }
  seconds = static_cast<time_t>(std::strtoll(setting, nullptr, 10));
  return true;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// True when this call of `call` on `fd` is one to fail.
bool failThisCall(const char* call, int fd) {
  const char* setting = std::getenv("WEBSHOP_SHIM_FAIL");
  if (setting == nullptr) {
    return false;
  }
  const char* colon = std::strchr(setting, ':');
  if (colon == nullptr ||
      std::strncmp(setting, call, static_cast<std::size_t>(colon - setting)) != 0 ||
      std::strlen(call) != static_cast<std::size_t>(colon - setting)) {
    return false;
  }
  const char* suffix = colon + 1;
  const char* nth = std::strchr(suffix, ':');
  if (nth == nullptr) {
    return false;
  }
  const std::size_t suffixLength = static_cast<std::size_t>(nth - suffix);
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0 || static_cast<std::size_t>(length) < suffixLength ||
      std::strncmp(path + length - suffixLength, suffix, suffixLength) != 0) {
    return false;
  }
  char* end = nullptr;
  const long first = std::strtol(nth + 1, &end, 10);
  const long count = *end == ':' ? std::strtol(end + 1, nullptr, 10) : 1;
  static long seen = 0;  // calls of the named kind on the named file so far
  ++seen;
  return seen >= first && seen < first + count;
}

}  // namespace

extern "C" {

time_t time(time_t* out) {
  time_t seconds = 0;
  if (!clockSet(seconds)) {
    static const auto real = next<time_t (*)(time_t*)>("time");
    return real(out);
  }
  if (out != nullptr) {
    *out = seconds;
  }
  return seconds;
}

int clock_gettime(clockid_t clock, struct timespec* out) {
  time_t seconds = 0;
  if ((clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) && clockSet(seconds)) {
    out->tv_sec = seconds;
    out->tv_nsec = 0;
    return 0;
  }
  static const auto real = next<int (*)(clockid_t, struct timespec*)>("clock_gettime");
  return real(clock, out);
}

int gettimeofday(struct timeval* out, void* zone) {
  time_t seconds = 0;
  if (clockSet(seconds)) {
    out->tv_sec = seconds;
    out->tv_usec = 0;
    return 0;
  }
  static const auto real = next<int (*)(struct timeval*, void*)>("gettimeofday");
  return real(out, zone);
}

int fsync(int fd) {
  if (failThisCall("fsync", fd)) {
    errno = EIO;
    return -1;
  }
  static const auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  if (failThisCall("fdatasync", fd)) {
    errno = EIO;
    return -1;
  }
  static const auto real = next<int (*)(int)>("fdatasync");
  return real(fd);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  if (failThisCall("pwrite", fd)) {
    errno = EIO;
    return -1;
  }
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return real(fd, data, size, offset);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  return pwrite64(fd, data, size, offset);
}

}  // extern "C"
