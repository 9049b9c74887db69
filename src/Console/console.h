// The shop's console: standard input and output on file descriptors 0 and 1,
// with output written in large blocks, and reading a line without echo.
#ifndef WEBSHOP_CONSOLE_CONSOLE_H
#define WEBSHOP_CONSOLE_CONSOLE_H

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

// Bytes buffered on each side of the console.
inline constexpr std::size_t kConsoleBufferSize = std::size_t{64} * 1024;

// Collects output and writes it to a file descriptor when it is full or synced.
class Console_Output : public std::streambuf {
 public:
  explicit Console_Output(int fd);

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes out what is buffered; false when the descriptor refused it (the
  // output is then dropped, as nobody can read it any more).
  bool writeOut();

  int fd;
  std::array<char, kConsoleBufferSize> buffer;
};

// Reads a file descriptor in blocks. Before every read that may wait, it
// syncs `waitingOutput`, so that whatever the program wrote is on the screen
// before the program waits for an answer to it.
class Console_Input : public std::streambuf {
 public:
  Console_Input(int fd, std::streambuf* waitingOutput);

  // Overwrites every byte of the buffer but those not read yet, so that a
  // secret just read leaves no copy behind (stale bytes of earlier, longer
  // reads included).
  void wipeTaken();

 protected:
  int_type underflow() override;

 private:
  int fd;
  std::streambuf* waitingOutput;
  std::array<char, kConsoleBufferSize> buffer;
};

// A console as whoever serves at it is handed it: the stream it reads and
// the one it writes, the descriptors under them (-1 where a stream is on
// none, as a string stream), and whether outside texts are shown escaped,
// as they are when the output is a terminal (consoleTextWriter).
struct Console_Streams {
  std::istream& input;
  std::ostream& output;
  int inputFd = -1;
  int outputFd = -1;
  bool outputIsTerminal = false;
};

// A program's console on standard input and output (descriptors 0 and 1):
// an input and an output stream over the console buffers, which a program's
// main hands to what serves at the console. std::cin and std::cout are left
// as they are. The output is flushed when the console goes.
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console's streams, on descriptors 0 and 1; outside texts escaped
  // when standard output is a terminal.
  Console_Streams streams();

 private:
  Console_Output outputBuffer;
  Console_Input inputBuffer;
  std::ostream output;
  std::istream input;
  bool outputIsTerminal;
};

// Writes `prompt` to `screen`, then reads one line from `in` like
// std::getline. `inputFd` is the descriptor that `in` reads and `screenFd`
// the one that `screen` writes to (-1 for none). When `inputFd` is a
// terminal, echo is off before the prompt shows, so nothing typed at it is
// echoed; echo comes back when the line is read, at the end of input, or when
// a signal ends the program. A stop (Ctrl-Z) turns echo on until the program
// is continued, then off again, and shows the prompt again on `screenFd`.
// After a line, a line break is written to `screen` in place of the Enter
// that was not echoed. When `in` reads through a Console_Input, its buffer
// keeps no copy of the line. At most kLineCap bytes of the line are
// kept, as readBoundedLine does; `cut`, when given, is set to whether there
// were more.
bool readHiddenLine(std::istream& in, int inputFd, std::ostream& screen, int screenFd,
                    const char* prompt, std::string& line, bool* cut = nullptr);

// Keeps what is in this process's memory, a password typed a moment ago
// included, out of core files and away from other processes of the user.
void keepMemoryPrivate();

#endif  // WEBSHOP_CONSOLE_CONSOLE_H
