// Test helper: runs the built webshop in a fresh working directory, as a
// person would start it there, and collects what it wrote.
#ifndef WEBSHOP_TESTS_SHOP_PROCESS_H
#define WEBSHOP_TESTS_SHOP_PROCESS_H

#include <filesystem>
#include <string>
#include <vector>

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

// The same, with `arguments` on the program's command line.
Shop_Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const Work_Dir& dir, const std::string& input);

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
