// Test helper: a program running on the slave side of a pseudo-terminal,
// whose master side the test holds, as a terminal emulator would.
#ifndef WEBSHOP_TESTS_TERMINAL_SESSION_H
#define WEBSHOP_TESTS_TERMINAL_SESSION_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shop_process.h"

class Terminal_Session {
 public:
  // Starts `command` in `dir` with the terminal as its standard input,
  // output and error. `ignoredSignal`, when not 0, is ignored by the program
  // from its start, as nohup does with SIGHUP. The program may write core
  // files as large as the system allows, so that one it should not write
  // shows. With `devFolder` set, the program runs with that folder as its
  // /dev (useDevFolder), or ends at once with status kNoNamespace.
  Terminal_Session(const std::vector<std::string>& command, const Work_Dir& dir,
                   int ignoredSignal = 0, const std::filesystem::path& devFolder = {});
  Terminal_Session(const std::string& program, const Work_Dir& dir, int ignoredSignal = 0)
      : Terminal_Session(std::vector<std::string>{program}, dir, ignoredSignal) {}
  ~Terminal_Session();
  Terminal_Session(const Terminal_Session&) = delete;
  Terminal_Session& operator=(const Terminal_Session&) = delete;

  bool started() const { return pid > 0 && master >= 0; }

  // Reads the screen until `text` has appeared; returns what was read since
  // the last call, or what there was when ten seconds passed without it.
  std::string readUntil(const std::string& text);

  // Types `keys` at the terminal (a failure of the test when it cannot).
  void type(const std::string& keys) const;

  // Whether the terminal echoes typed characters now.
  bool echoes() const;

  // Waits for the program to end; its raw wait status.
  int wait();

  // Waits up to ten seconds for the program to end by itself; true, with its
  // raw wait status in `status`, when it did. The screen is read meanwhile.
  bool endsOnItsOwn(int& status);

  pid_t process() const { return pid; }

 private:
  int master = -1;
  pid_t pid = -1;
  bool reaped = false;
  std::string pending;
};

#endif  // WEBSHOP_TESTS_TERMINAL_SESSION_H
