#include "Console/console.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "Text/bounded_line.h"

Console_Output::Console_Output(int fd) : fd(fd), buffer() {
  setp(buffer.data(), buffer.data() + buffer.size());
}

Console_Output::int_type Console_Output::overflow(int_type c) {
  if (!writeOut()) {
    return traits_type::eof();
  }
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    sputc(traits_type::to_char_type(c));
  }
  return traits_type::not_eof(c);
}

int Console_Output::sync() { return writeOut() ? 0 : -1; }

bool Console_Output::writeOut() {
  const char* next = pbase();
  bool written = true;
  while (next < pptr()) {
    const ssize_t count = ::write(fd, next, static_cast<std::size_t>(pptr() - next));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      written = false;
      break;
    }
    next += count;
  }
  setp(buffer.data(), buffer.data() + buffer.size());
  return written;
}

Console_Input::Console_Input(int fd, std::streambuf* waitingOutput)
    : fd(fd), waitingOutput(waitingOutput), buffer() {
  setg(buffer.data(), buffer.data(), buffer.data());
}

void Console_Input::wipeTaken() {
  explicit_bzero(buffer.data(), static_cast<std::size_t>(gptr() - buffer.data()));
  explicit_bzero(egptr(), static_cast<std::size_t>(buffer.data() + buffer.size() - egptr()));
}

Console_Input::int_type Console_Input::underflow() {
  if (gptr() < egptr()) {
    return traits_type::to_int_type(*gptr());
  }
  if (waitingOutput != nullptr) {
    waitingOutput->pubsync();
  }
  ssize_t count = 0;
  do {
    count = ::read(fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  if (count <= 0) {
    return traits_type::eof();
  }
  setg(buffer.data(), buffer.data(), buffer.data() + count);
  return traits_type::to_int_type(*gptr());
}

Console::Console()
    : outputBuffer(STDOUT_FILENO),
      // The input buffer flushes the output before it waits; a tie would
      // flush before every read instead, one write per prompt and more.
      inputBuffer(STDIN_FILENO, &outputBuffer),
      output(&outputBuffer),
      input(&inputBuffer),
      outputIsTerminal(::isatty(STDOUT_FILENO) == 1) {}

Console::~Console() { output.flush(); }

Console_Streams Console::streams() {
  return Console_Streams{input, output, STDIN_FILENO, STDOUT_FILENO, outputIsTerminal};
}

namespace {

// What the signal handlers share with the hidden prompt, all of it lock-free
// atomics, which a handler may use. The terminal settings to put back and
// those of the hidden prompt are written before terminalFd names the
// terminal, and left alone until it is -1 again.
struct termios savedTerminal;
struct termios silentTerminal;
std::atomic<int> terminalFd{-1};
// The prompt, shown again when the program is continued after a stop, and
// the descriptor it goes to (-1 when none).
std::atomic<const char*> promptText{nullptr};
std::atomic<std::size_t> promptLength{0};
std::atomic<int> promptFd{-1};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// Signals whose default action does not end the process. SIGKILL and SIGSTOP
// cannot be caught; Ctrl-Z (SIGTSTP) is handled on its own, and SIGTTIN and
// SIGTTOU keep their default stop.
constexpr int kHarmlessSignals[] = {SIGKILL,  SIGSTOP, SIGCHLD, SIGCONT, SIGURG,
                                    SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU};

bool endsTheProcess(int signalNumber) {
  for (const int harmless : kHarmlessSignals) {
    if (signalNumber == harmless) {
      return false;
    }
  }
  return true;
}

// Installed with SA_RESETHAND, so the signal's default action is back in
// place when this runs; the raised signal is delivered once it returns.
extern "C" void restoreEchoAndDie(int signalNumber) {
  const int terminal = terminalFd;
  if (terminal >= 0) {
    tcsetattr(terminal, TCSANOW, &savedTerminal);
  }
  if (std::raise(signalNumber) != 0) {
    _exit(128 + signalNumber);
  }
}

// Ctrl-Z at the prompt: the shell gets its terminal back with echo on, as a
// shell that does not restore the terminal itself needs. When the program is
// continued, echo goes off again and the prompt is shown again, as whatever
// was typed before the stop is gone.
extern "C" void restoreEchoAndStop(int signalNumber) {
  const int savedErrno = errno;
  const int terminal = terminalFd;
  if (terminal >= 0) {
    tcsetattr(terminal, TCSANOW, &savedTerminal);
  }
  struct sigaction stop {};
  struct sigaction handler {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signalNumber, &stop, &handler);
  // The signal is blocked while this runs: it stops the program once
  // unblocked, and the program carries on from there when continued.
  static_cast<void>(std::raise(signalNumber));
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, signalNumber);
  sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
  sigaction(signalNumber, &handler, nullptr);
  if (terminal >= 0) {
    tcsetattr(terminal, TCSANOW, &silentTerminal);
    const int screen = promptFd;
    const char* const text = promptText;
    if (screen >= 0 && text != nullptr) {
      const ssize_t ignored = ::write(screen, text, promptLength);
      static_cast<void>(ignored);
    }
  }
  errno = savedErrno;
}

// Turns echo off on a terminal for its lifetime, restoring the terminal
// however the program leaves the scope: a signal that ends the program puts
// it back first, and a stop puts it back until the program is continued.
// `prompt` is written to `screenFd` again after a stop.
class Echo_Off {
 public:
  Echo_Off(int fd, const char* prompt, int screenFd) {
    if (tcgetattr(fd, &savedTerminal) != 0) {
      return;
    }
    silentTerminal = savedTerminal;
    silentTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    promptLength = std::strlen(prompt);
    promptText = prompt;
    promptFd = screenFd;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      if (endsTheProcess(signalNumber)) {
        take(signalNumber, restoreEchoAndDie, SA_RESETHAND);
      }
    }
    take(SIGTSTP, restoreEchoAndStop, 0);
    terminalFd = fd;
    tcsetattr(fd, TCSANOW, &silentTerminal);
  }

  ~Echo_Off() {
    const int terminal = terminalFd;
    if (terminal < 0) {
      return;
    }
    tcsetattr(terminal, TCSANOW, &savedTerminal);
    terminalFd = -1;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
      if (taken[signalNumber]) {
        sigaction(signalNumber, &previousHandlers[signalNumber], nullptr);
      }
    }
    promptFd = -1;
    promptText = nullptr;
  }

  Echo_Off(const Echo_Off&) = delete;
  Echo_Off& operator=(const Echo_Off&) = delete;

 private:
  // Puts `handler` on `signalNumber`, unless the program was started to
  // ignore the signal (as under nohup): that one stays ignored. Signals the
  // C library keeps for itself refuse the handler and are left alone.
  void take(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    if (sigaction(signalNumber, &action, &previousHandlers[signalNumber]) != 0) {
      return;
    }
    if (previousHandlers[signalNumber].sa_handler == SIG_IGN) {
      sigaction(signalNumber, &previousHandlers[signalNumber], nullptr);
      return;
    }
    taken[signalNumber] = true;
  }

  struct sigaction previousHandlers[NSIG] = {};
  bool taken[NSIG] = {};
};

// readBoundedLine with the cut reported through `cut`, when given; true
// unless the input had ended.
bool readCappedLine(std::istream& in, std::string& line, bool* cut) {
  const Line_Read result = readBoundedLine(in, line);
  if (cut != nullptr) {
    *cut = result == Line_Read::cut;
  }
  return result != Line_Read::endOfInput;
}

// After a hidden line is taken, its bytes leave the input buffer when `in`
// reads through a console's.
void wipeTakenInput(std::istream& in) {
  if (auto* const console = dynamic_cast<Console_Input*>(in.rdbuf())) {
    console->wipeTaken();
  }
}

}  // namespace

bool readHiddenLine(std::istream& in, int inputFd, std::ostream& screen, int screenFd,
                    const char* prompt, std::string& line, bool* cut) {
  if (inputFd < 0 || ::isatty(inputFd) != 1) {
    screen << prompt;
    const bool gotLine = readCappedLine(in, line, cut);
    wipeTakenInput(in);
    return gotLine;
  }
  bool gotLine = false;
  {
    // Whoever sees the prompt may type at once: echo must be off by then.
    Echo_Off echoOff(inputFd, prompt, screenFd);
    screen << prompt << std::flush;
    gotLine = readCappedLine(in, line, cut);
    wipeTakenInput(in);
  }
  if (gotLine) {
    screen << '\n';
  }
  return gotLine;
}

void keepMemoryPrivate() {
  const struct rlimit noCore {};
  setrlimit(RLIMIT_CORE, &noCore);
  // Not dumpable: no core file whatever the core pattern, and no ptrace or
  // /proc/PID/mem by other processes of the same user.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
