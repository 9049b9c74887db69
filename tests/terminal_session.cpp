/*
 * Runs a command on a pseudo-terminal of its own, so that a test can type to it and read its
 * screen. The constructor forks, and the child prepares its surroundings before it becomes the
 * command. Output read from the master side gathers in `pending`, which readUntil hands out piece
 * by piece and endsOnItsOwn also fills. Either way of waiting marks the child as reaped, which the
 * destructor relies on.
 */
#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "system_log.h"

Terminal_Session::Terminal_Session(const std::vector<std::string>& command, const Work_Dir& dir,
                                   int ignoredSignal, const std::filesystem::path& devFolder) {
  std::vector<char*> arguments;
  for (const std::string& word : command) {
    arguments.push_back(const_cast<char*>(word.c_str()));
  }
  arguments.push_back(nullptr);
  pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (ignoredSignal != 0) {
      // An ignored signal stays ignored across execv, so the command starts with it ignored.
      signal(ignoredSignal, SIG_IGN);
    }
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
    }
    if (!devFolder.empty() && !useDevFolder(devFolder)) {
      _exit(kNoNamespace);
    }
    // A shell started here reads no start-up file and shows a known prompt.
    unsetenv("ENV");
    setenv("PS1", "shell$ ", 1);
    if (chdir(dir.path().c_str()) == 0) {
      execv(arguments[0], arguments.data());
    }
    // Reached only if chdir or execv failed; _exit keeps the forked copy from running the test
    // program's exit handlers.
    _exit(127);
  }
}

Terminal_Session::~Terminal_Session() {
  // Once reaped, the pid may belong to another process, so it must not be killed.
  if (pid > 0 && !reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) {
    close(master);
  }
}

std::string Terminal_Session::readUntil(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pending.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) {
      continue;
    }
    char chunk[4096];
    const ssize_t count = read(master, chunk, sizeof chunk);
    // On Linux the read fails with EIO once the terminal's other side is closed.
    if (count <= 0) {
      break;
    }
    pending.append(chunk, static_cast<std::size_t>(count));
  }
  const std::size_t end = pending.find(text);
  // With "ab$ cd" pending and "$ " sought, "ab$ " is returned and "cd" stays; after a timeout
  // everything is returned.
  const std::size_t taken = end == std::string::npos ? pending.size() : end + text.size();
  std::string screen = pending.substr(0, taken);
  pending.erase(0, taken);
  return screen;
}

void Terminal_Session::type(const std::string& keys) const {
  ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

bool Terminal_Session::echoes() const {
  termios settings{};
  return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

int Terminal_Session::wait() {
  int status = 0;
  waitpid(pid, &status, 0);
  reaped = true;
  return status;
}

bool Terminal_Session::endsOnItsOwn(int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      return true;
    }
    pollfd ready{master, POLLIN, 0};
    char chunk[4096];
    // Reading on keeps a child from blocking on a full terminal before it can exit.
    if (poll(&ready, 1, 10) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t count = read(master, chunk, sizeof chunk);
      if (count > 0) {
        pending.append(chunk, static_cast<std::size_t>(count));
      }
    }
  }
  return false;
}
