// The fault shim (shim/fault_shim.cpp) where LD_PRELOAD can name it, for
// the book tests that load it into the programs they run.
#ifndef WEBSHOP_TESTS_PRELOADABLE_SHIM_H
#define WEBSHOP_TESTS_PRELOADABLE_SHIM_H

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// The fault shim at a path that LD_PRELOAD can hold, which it would split
// at a space or a colon in the clone's path: a link to the built shim in a
// new folder of /tmp (not of TMPDIR, whose path may hold them too).
class Preloadable_Shim {
 public:
  Preloadable_Shim() {
    char name[] = "/tmp/webshop-shim-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      throw std::runtime_error("cannot make a folder in /tmp for the fault shim");
    }
    dir = name;
    using std::filesystem::perms;
    std::filesystem::permissions(dir, perms::owner_all | perms::group_read | perms::group_exec |
                                          perms::others_read | perms::others_exec);
    std::filesystem::create_symlink(FAULT_SHIM, dir / "fault_shim.so");
  }
  ~Preloadable_Shim() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  Preloadable_Shim(const Preloadable_Shim&) = delete;
  Preloadable_Shim& operator=(const Preloadable_Shim&) = delete;

  std::string path() const { return (dir / "fault_shim.so").string(); }

 private:
  std::filesystem::path dir;
};

#endif  // WEBSHOP_TESTS_PRELOADABLE_SHIM_H
