/*
 * Runs one child process behind two pipes and lets a test talk to it step by step. The constructor
 * forks and keeps the parent's ends; type() writes to one, and readSome() reads the other, adding
 * each chunk to the full transcript and to the current reply. readUntil(), finish() and kill()
 * repeat readSome() until their own condition holds. The last two also reap the child and set pid
 * to -1, which tells the destructor that nothing is left to kill.
 */
#include "shop_dialogue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Long enough for a slow, busy machine under the sanitizers; a hang ends here.
constexpr int kSilenceTimeoutMs = 60000;

}  // namespace

Shop_Dialogue::Shop_Dialogue(const std::string& program, const Work_Dir& dir,
                             const std::optional<Run_As>& user) {
  // Several dialogues may share a directory.
  static int dialogues = 0;
  errorFile = (dir.path() / (".err-" + std::to_string(++dialogues))).string();
  // A program that died must fail the test, not end it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int input[2];
  int output[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid = fork();
  if (pid < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (pid == 0) {
    if (dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0 ||
        dup2(error, STDERR_FILENO) < 0 || chdir(dir.path().c_str()) != 0 ||
        (user && !becomeUser(*user))) {
      // _exit skips the exit handlers and stdio buffers that the child copied from the test.
      _exit(127);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop the child's ends: while it held output[1] itself, reading output[0] would
  // not reach end of file.
  close(input[0]);
  close(output[1]);
  close(error);
  toProgram = input[1];
  fromProgram = output[0];
}

Shop_Dialogue::~Shop_Dialogue() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  closeInput();
  if (fromProgram >= 0) {
    close(fromProgram);
  }
  unlink(errorFile.c_str());
}

bool Shop_Dialogue::type(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(toProgram, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  return true;
}

bool Shop_Dialogue::readSome(int timeoutMs) {
  for (;;) {
    pollfd ready{fromProgram, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMs);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled != 1) {
      return false;
    }
    char chunk[4096];
    const ssize_t count = read(fromProgram, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    all.append(chunk, static_cast<std::size_t>(count));
    recent.append(chunk, static_cast<std::size_t>(count));
    return true;
  }
}

bool Shop_Dialogue::readUntil(const std::string& end) {
  recent.clear();
  // The size test comes first because the subtraction would wrap around for a shorter reply. With
  // end "> " and reply "Name> ", the comparison starts at 6 - 2 = 4.
  while (recent.size() < end.size() ||
         recent.compare(recent.size() - end.size(), end.size(), end) != 0) {
    if (!readSome(kSilenceTimeoutMs)) {
      return false;
    }
  }
  return true;
}

int Shop_Dialogue::finish() {
  closeInput();
  recent.clear();
  // Output is drained before waitpid, since a child blocked on a full pipe could not exit.
  while (readSome(kSilenceTimeoutMs)) {
  }
  int status = 0;
  const pid_t ended = waitpid(pid, &status, 0);
  pid = -1;
  return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Shop_Dialogue::kill() {
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
  closeInput();
  while (readSome(0)) {
  }
}

std::string Shop_Dialogue::diagnostics() const { return readFile(errorFile); }

void Shop_Dialogue::closeInput() {
  if (toProgram >= 0) {
    close(toProgram);
    toProgram = -1;
  }
}
