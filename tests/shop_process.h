// Test helpers: the one way the tests start a built program. Each runs in a
// scratch working directory, as a person would start it there, with its
// standard input and output on pipes or on a pseudo-terminal; a test types,
// reads until a text, and lets the program finish or kills it. Every wait is
// bounded by the one patience below.
#ifndef WEBSHOP_TESTS_SHOP_PROCESS_H
#define WEBSHOP_TESTS_SHOP_PROCESS_H

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How long a test waits for a program (for its next output, for room in its
// input, for its end) before it takes it for hung: long enough for a slow,
// busy machine under the sanitizers. A passing test never waits it out.
inline constexpr int kPatienceMs = 60000;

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

// How a Shop_Dialogue starts its program.
struct Program_Start {
  std::vector<std::string> arguments;  // on its command line, after its path
  // Whom it runs as; the test's own user when empty. A user who cannot reach
  // the built program (in root's home, 0700) runs a copy of it in a folder
  // everyone may enter.
  std::optional<Run_As> user;
  // Standard input, output and error on a new pseudo-terminal, whose
  // controlling process the program is (the test holds the other side, as
  // a terminal emulator would), instead of input and output on pipes and
  // standard error into a file.
  bool terminal = false;
  // At the terminal: line breaks pass as "\n" instead of "\r\n".
  bool rawOutput = false;
  // Runs in the child just before the program starts (environment, signal
  // dispositions, limits, other descriptors); may end the child with _exit.
  std::function<void()> inChild;
};

// A running program that a test types to and reads from.
class Shop_Dialogue {
 public:
  Shop_Dialogue(const std::string& program, const Work_Dir& dir, Program_Start start);
  // On pipes, as `user` when one is given.
  Shop_Dialogue(const std::string& program, const Work_Dir& dir,
                const std::optional<Run_As>& user = std::nullopt);
  // Kills the program if it still runs.
  ~Shop_Dialogue();
  Shop_Dialogue(const Shop_Dialogue&) = delete;
  Shop_Dialogue& operator=(const Shop_Dialogue&) = delete;

  bool started() const { return pid > 0; }
  pid_t process() const { return pid > 0 ? pid : ended; }

  // Writes `text` to the program's input as it is, reading its output
  // meanwhile. False when the program no longer reads.
  bool type(std::string_view text);

  // Reads until what the program wrote since the last read ends with `end`:
  // it wrote `end` last and waits. False when it closes its output or falls
  // silent first.
  bool readUntil(const std::string& end);

  // Reads until `text` has appeared since the last read; returns what came
  // up to and with it, and keeps the rest for the next read. What there was,
  // when the output ended or fell silent first.
  std::string readThrough(const std::string& text);

  // Reads what the program has written and not yet been read, without waiting.
  void readWaiting();

  // Waits for the program to end by itself, input left open, reading its
  // output meanwhile; its raw wait status. Killed when it runs past the
  // patience (timedOut() tells).
  int wait();

  // Closes the program's input (at a terminal: leaves it), reads its output
  // to the end and waits for it; its exit status, or -1 when it did not exit
  // normally.
  int finish();

  // Kills the program with SIGKILL, waits for it and reads what it had
  // written before.
  void kill();

  // Everything the program wrote so far, and what the last read returned.
  const std::string& output() const { return all; }
  const std::string& reply() const { return recent; }

  // Everything the program wrote to standard error (not at a terminal).
  std::string diagnostics() const;

  // At a terminal: whether it echoes typed characters now.
  bool echoes() const;

  // Whether the program had to be killed because it ran past the patience.
  bool timedOut() const { return overran; }

  // Once it ended: its peak resident memory, as wait4(2) reports it.
  long peakKiB() const { return peak; }

 private:
  enum class Read { kSome, kSilent, kEnd };
  // Reads what is there into `unread`, waiting at most `timeoutMs`.
  Read readSome(int timeoutMs);
  // Reaps the program if it ended, waiting at most `timeoutMs`; true when it did.
  bool reap(int timeoutMs);
  void closeInput();

  std::string errorFile;
  bool atTerminal = false;
  pid_t pid = -1;
  pid_t ended = -1;
  int rawStatus = 0;
  bool overran = false;
  long peak = 0;
  int toProgram = -1;
  int fromProgram = -1;
  bool outputEnded = false;
  std::string all;
  std::string unread;
  std::string recent;
};

struct Shop_Run {
  std::string output;       // standard output
  std::string diagnostics;  // standard error
  int status = -1;          // exit status, or -1 when the program did not exit normally
};

// Runs `program` in `dir` on pipes with `input` as its whole standard input.
Shop_Run runProgram(const std::string& program, const Work_Dir& dir, const std::string& input);

// The same, with `arguments` on the program's command line, and run as
// `user` when one is given.
Shop_Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const Work_Dir& dir, const std::string& input,
                    const std::optional<Run_As>& user = std::nullopt);

// Starts `program` in `dir` once for each of `inputs`, all of them at once,
// types each its input and waits for all; their runs in the order of
// `inputs`.
std::vector<Shop_Run> runProgramsAtOnce(const std::string& program, const Work_Dir& dir,
                                        const std::vector<std::string>& inputs);

// The first invoice number that a shop's output shows, or 0 when it shows none.
int invoiceNumberIn(const std::string& output);

// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

// True when `text` is a UTC time in the book's form, "2026-12-22T18:09:00Z".
bool isUtcTime(const std::string& text);

// The rows of webshop-orders csv with their times written T and LF line
// breaks, as tests/fixtures/book-v1/upgraded.csv holds them.
std::string withTimesAsT(const std::string& csv);

// `csv`, rows of webshop-orders csv of a release before credit notes, as
// withTimesAsT gives them (tests/fixtures/book-v1/upgraded.csv), with the
// two columns that every row has since: "kind,credits" after the header,
// "invoice," (and no invoice credited) after each row.
std::string withInvoiceKind(const std::string& csv);

// Paths of the built programs and of the test sources.
std::string shopBinary();
std::string passwdBinary();
std::string ordersBinary();
std::filesystem::path testsDir();

#endif  // WEBSHOP_TESTS_SHOP_PROCESS_H
