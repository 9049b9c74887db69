// Test helper: runs the built webshop in a fresh working directory, as a
// person would start it there, and collects what it wrote.
#ifndef WEBSHOP_TESTS_SHOP_PROCESS_H
#define WEBSHOP_TESTS_SHOP_PROCESS_H

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A user, other than the test's own, to run a program as.
struct Run_As {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Who to run a program as so that file modes bind it: no one else (empty)
// when the test does not run as root; when it does, root writes a file
// whatever its mode, so the unprivileged user nobody. Empty with `whyNot`
// set when the test runs as root and cannot run a program as nobody here.
std::optional<Run_As> userBoundByFileModes(std::string& whyNot);

// In a child after fork: drops every supplementary group and becomes
// `user`; false when the system refuses.
bool becomeUser(const Run_As& user);

// A scratch working directory, removed with everything in it at the end.
class Work_Dir {
 public:
  Work_Dir();
  ~Work_Dir();
  Work_Dir(const Work_Dir&) = delete;
  Work_Dir& operator=(const Work_Dir&) = delete;

  const std::filesystem::path& path() const { return dir; }

  // Writes `content` to the file `name` in the directory.
  void write(const std::string& name, const std::string& content) const;

  // Copies a file of tests/fixtures into the directory as `name`.
  void copyFixture(const std::string& fixture, const std::string& name) const;

  // Gives the directory and everything in it to `user`, so that a program
  // run as that user can use it; nothing when `user` is empty.
  void handTo(const std::optional<Run_As>& user) const;

 private:
  std::filesystem::path dir;
};

struct Shop_Run {
  std::string output;       // standard output
  std::string diagnostics;  // standard error
  int status = -1;          // exit status, or -1 when the program did not exit normally
};

// Runs `program` in `dir` with `input` as its whole standard input.
Shop_Run runProgram(const std::string& program, const Work_Dir& dir, const std::string& input);

// The same, with `arguments` on the program's command line, and run as
// `user` when one is given (through setpriv).
Shop_Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const Work_Dir& dir, const std::string& input,
                    const std::optional<Run_As>& user = std::nullopt);

// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

// True when `text` is a UTC time in the book's form, "2026-12-22T18:09:00Z".
bool isUtcTime(const std::string& text);

// Paths of the built programs and of the test sources.
std::string shopBinary();
std::string passwdBinary();
std::string ordersBinary();
std::filesystem::path testsDir();

#endif  // WEBSHOP_TESTS_SHOP_PROCESS_H
