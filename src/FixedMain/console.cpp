#include "FixedMain/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "Text/bounded_line.h"
#include "Text/visible_text.h"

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

bool Console_Input::isTerminal() const { return ::isatty(fd) == 1; }

int Console_Input::descriptor() const { return fd; }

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
    : output(STDOUT_FILENO),
      input(STDIN_FILENO, &output),
      previousOutput(std::cout.rdbuf(&output)),
      previousInput(std::cin.rdbuf(&input)),
      // The input buffer flushes the output before it waits; a tie would
      // flush before every read instead, one write per prompt and more.
      previousTie(std::cin.tie(nullptr)) {
  setOutsideTextsEscaped(::isatty(STDOUT_FILENO) == 1);
}

Console::~Console() {
  std::cout.flush();
  std::cin.tie(previousTie);
  std::cin.rdbuf(previousInput);
  std::cout.rdbuf(previousOutput);
}

namespace {

// The terminal settings to put back, for the signal handler as well.
struct termios savedTerminal;
volatile sig_atomic_t terminalFd = -1;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installed with SA_RESETHAND, so the signal's default action is back in
// place when this runs; the raised signal is delivered once it returns.
extern "C" void restoreEchoAndDie(int signalNumber) {
  if (terminalFd >= 0) {
    tcsetattr(terminalFd, TCSANOW, &savedTerminal);
  }
  if (std::raise(signalNumber) != 0) {
    _exit(128 + signalNumber);
  }
}

// Turns echo off on a terminal for its lifetime, restoring the terminal
// however the program leaves the scope, a fatal signal included.
class Echo_Off {
 public:
  explicit Echo_Off(int fd) {
    if (tcgetattr(fd, &savedTerminal) != 0) {
      return;
    }
    struct sigaction handler {};
    handler.sa_handler = restoreEchoAndDie;
    handler.sa_flags = SA_RESETHAND;
    sigemptyset(&handler.sa_mask);
    for (std::size_t counter = 0; counter < std::size(kEndingSignals); ++counter) {
      sigaction(kEndingSignals[counter], &handler, &previousHandlers[counter]);
      // A signal the program was started to ignore (as under nohup) stays ignored.
      if (previousHandlers[counter].sa_handler == SIG_IGN) {
        sigaction(kEndingSignals[counter], &previousHandlers[counter], nullptr);
      }
    }
    terminalFd = fd;
    struct termios silent = savedTerminal;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(fd, TCSANOW, &silent);
  }

  ~Echo_Off() {
    if (terminalFd < 0) {
      return;
    }
    tcsetattr(terminalFd, TCSANOW, &savedTerminal);
    terminalFd = -1;
    for (std::size_t counter = 0; counter < std::size(kEndingSignals); ++counter) {
      sigaction(kEndingSignals[counter], &previousHandlers[counter], nullptr);
    }
  }

  Echo_Off(const Echo_Off&) = delete;
  Echo_Off& operator=(const Echo_Off&) = delete;

 private:
  struct sigaction previousHandlers[std::size(kEndingSignals)] = {};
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

}  // namespace

bool readHiddenLine(std::istream& in, std::ostream& screen, const char* prompt, std::string& line,
                    bool* cut) {
  auto* console = dynamic_cast<Console_Input*>(in.rdbuf());
  if (console == nullptr || !console->isTerminal()) {
    screen << prompt;
    return readCappedLine(in, line, cut);
  }
  bool gotLine = false;
  {
    // Whoever sees the prompt may type at once: echo must be off by then.
    Echo_Off echoOff(console->descriptor());
    screen << prompt << std::flush;
    gotLine = readCappedLine(in, line, cut);
  }
  if (gotLine) {
    screen << '\n';
  }
  return gotLine;
}
