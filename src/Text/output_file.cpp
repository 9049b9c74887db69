#include "Text/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "Text/visible_text.h"

namespace {

// The folder part of `path` ("." when it has none) and its last name.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat& left, const struct stat& right) {
  return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
}

// Whether writing `target` would write `kept`: the same file, through any
// link; or, while neither exists, the same name in the same folder.
bool isSamePlace(const std::string& target, const std::string& kept) {
  struct stat targetFile {};
  struct stat keptFile {};
  const bool targetExists = ::stat(target.c_str(), &targetFile) == 0;
  const bool keptExists = ::stat(kept.c_str(), &keptFile) == 0;
  if (targetExists || keptExists) {
    return targetExists && keptExists && sameFile(targetFile, keptFile);
  }
  struct stat targetFolder {};
  struct stat keptFolder {};
  return nameOf(target) == nameOf(kept) && ::stat(folderOf(target).c_str(), &targetFolder) == 0 &&
         ::stat(folderOf(kept).c_str(), &keptFolder) == 0 && sameFile(targetFolder, keptFolder);
}

// Moves `from` to `to` unless `to` exists, in one step where the file
// system can; else by a link, which fails as surely when `to` exists.
int moveToNewName(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return -1;
  }
  if (::link(from.c_str(), to.c_str()) != 0) {
    return -1;
  }
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

Output_File::Output_File(std::string target, const std::vector<std::string>& keep,
                         Existing existing, mode_t mode)
    : target(std::move(target)), keep(keep), existing(existing) {
  if (!mayReplaceTarget()) {
    return;
  }
  // A name of its own beside the target, hidden, that no other run takes.
  std::random_device random;
  const std::string stem = folderOf(this->target) + "/." + nameOf(this->target) + ".";
  constexpr int kAttempts = 64;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    std::string tag;
    for (unsigned bits = random(); tag.size() < 8; bits >>= 4) {
      tag += "0123456789abcdef"[bits & 0xFU];
    }
    temporary = stem + tag + ".new";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    temporary.clear();
    fail(errno);
  }
}

Output_File::~Output_File() {
  if (fd >= 0) {
    ::close(fd);
  }
  if (!temporary.empty()) {
    ::unlink(temporary.c_str());
  }
}

Output_File::Refusal Output_File::refusal() const { return why; }

const std::string& Output_File::reason() const { return words; }

const std::string& Output_File::temporaryPath() const { return temporary; }

void Output_File::fail(int error) {
  why = Refusal::failed;
  words = std::strerror(error);
}

bool Output_File::mayReplaceTarget() {
  for (const std::string& kept : keep) {
    if (isSamePlace(target, kept)) {
      why = Refusal::shopFile;
      words = "is the shop's own " + visible(kept) + ", which is never written over";
      return false;
    }
  }
  struct stat there {};
  if (existing == Existing::refuse && ::lstat(target.c_str(), &there) == 0) {
    why = Refusal::existing;
    words = "exists already";
    return false;
  }
  return true;
}

bool Output_File::write(std::string_view bytes) {
  while (why == Refusal::none && !bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno != EINTR) {
      fail(errno);
    } else if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  return why == Refusal::none;
}

bool Output_File::commit() {
  if (why != Refusal::none) {
    return false;
  }
  if (::fsync(fd) != 0 || ::close(std::exchange(fd, -1)) != 0) {
    fail(errno);
    return false;
  }
  // Checked again: the target may have changed since the file was begun.
  if (!mayReplaceTarget()) {
    return false;
  }
  const int moved = existing == Existing::replace ? std::rename(temporary.c_str(), target.c_str())
                                                  : moveToNewName(temporary, target);
  if (moved != 0) {
    if (errno == EEXIST) {
      why = Refusal::existing;
      words = "exists already";
    } else {
      fail(errno);
    }
    return false;
  }
  temporary.clear();
  // The new name lasts only once the folder that holds it is synced.
  const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::fsync(folder) != 0) {
    fail(errno);
    if (folder >= 0) {
      ::close(folder);
    }
    return false;
  }
  ::close(folder);
  return true;
}
