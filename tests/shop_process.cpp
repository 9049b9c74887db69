/*
 * Starts programs in scratch directories, talks to them through pipes or a pseudo-terminal, and
 * collects their output and status. A Work_Dir provides the directory, a Shop_Dialogue owns the
 * child and its descriptors, and the runProgram functions wrap a dialogue into one call: type the
 * input, finish, copy the results. Inside a dialogue, readSome() puts bytes into a full transcript
 * and into `unread`, from which the reading methods take their reply. reap() collects the child
 * and moves pid to `ended`, so that later calls neither signal it nor wait again. Helpers at the
 * end bring CSV output into a comparable form.
 */
#include "shop_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shop refuses a shop.conf that its group or others may write, so the
// files are given the usual mode whatever the umask and the checkout made.
void ownerWritable(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
}

}  // namespace

Work_Dir::Work_Dir() {
  std::string pattern = (fs::temp_directory_path() / "webshop-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a null
  // character.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  dir = name.data();
}

Work_Dir::~Work_Dir() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void Work_Dir::write(const std::string& name, const std::string& content) const {
  // The temporary stream is closed at the end of this statement, so the content is written out
  // before the mode is set.
  std::ofstream(dir / name, std::ios::binary) << content;
  ownerWritable(dir / name);
}

void Work_Dir::handTo(const std::optional<Run_As>& user) const {
  if (!user) {
    return;
  }
  // lchown changes a symbolic link itself and not the file it points to.
  const auto give = [&](const fs::path& path) {
    if (lchown(path.c_str(), user->uid, user->gid) != 0) {
      throw std::runtime_error("cannot give " + path.string() + " to another user");
    }
  };
  // The iterator below lists only what is inside the directory, so the directory itself is given
  // separately.
  give(dir);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    give(entry.path());
  }
}

void Work_Dir::copyFixture(const std::string& fixture, const std::string& name) const {
  fs::copy_file(testsDir() / "fixtures" / fixture, dir / name,
                fs::copy_options::overwrite_existing);
  ownerWritable(dir / name);
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened inserts nothing here, and the result is an empty string.
  content << file.rdbuf();
  return content.str();
}

namespace {

// Copies of the built programs for users who cannot reach the build tree
// (one in root's home, mode 0700), in a folder of the temporary directory
// that everyone may enter; removed when the test program ends.
class Program_Copies {
 public:
  ~Program_Copies() {
    if (!folder.empty()) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }

  // The copy of `program`, made at the first call.
  std::string of(const std::string& program) {
    if (folder.empty()) {
      std::string pattern = (fs::temp_directory_path() / "webshop-programs-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for copies of the programs");
      }
      folder = pattern;
      // mkdtemp makes the folder with mode 0700, which would keep the other user out of it.
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    // Copies are told apart by file name alone, so programs from different folders need different
    // names.
    const fs::path copy = folder / fs::path(program).filename();
    if (!fs::exists(copy)) {
      fs::copy_file(program, copy);
      fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }
    return copy.string();
  }

 private:
  fs::path folder;
};

// Whether `user` may run `program` where it is, tried in a child.
bool mayRun(const Run_As& user, const std::string& program) {
  // Becoming another user cannot be undone once root is given up, so a child does it and answers
  // through its exit status. access() checks the real user id, which setuid() changes as well when
  // root calls it.
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    _exit(becomeUser(user) && access(program.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `program`, or a copy of it that `user` may run when it may not run the
// built one.
std::string runnableBy(const std::optional<Run_As>& user, const std::string& program) {
  // Children forked in this file leave through execv or _exit, neither of which runs static
  // destructors, so they do not remove the folder under the test.
  static Program_Copies copies;
  return !user || mayRun(*user, program) ? program : copies.of(program);
}

}  // namespace

Shop_Dialogue::Shop_Dialogue(const std::string& program, const Work_Dir& dir,
                             const std::optional<Run_As>& user)
    : Shop_Dialogue(program, dir, Program_Start{{}, user, false, false, {}}) {}

Shop_Dialogue::Shop_Dialogue(const std::string& program, const Work_Dir& dir, Program_Start start)
    : atTerminal(start.terminal) {
  // A program that died must fail the test, not end it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Made before the fork: the child only calls what is safe there.
  std::vector<std::string> words{runnableBy(start.user, program)};
  words.insert(words.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, so `words` must not change from here until execv.
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const std::string where = dir.path().string();

  // Runs in the child only and does not return: it becomes the program or exits with 127. The
  // directory is entered before the user changes, with the test's own rights; inChild comes after
  // both, so it already acts as the new user in that directory.
  const auto startProgram = [&] {
    // As a shell starts it: a signal the tests ignore is not ignored there.
    signal(SIGPIPE, SIG_DFL);
    if (chdir(where.c_str()) != 0 || (start.user && !becomeUser(*start.user))) {
      _exit(127);
    }
    if (start.inChild) {
      start.inChild();
    }
    execv(argv[0], argv.data());
    _exit(127);
  };

  if (atTerminal) {
    int master = -1;
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
      throw std::runtime_error("cannot make a pseudo-terminal");
    }
    if (pid == 0) {
      termios settings{};
      // OPOST is what lets the terminal turn "\n" into "\r\n". The child clears it before execv,
      // so even the program's first line comes out unchanged.
      if (start.rawOutput && tcgetattr(STDIN_FILENO, &settings) == 0) {
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(STDIN_FILENO, TCSANOW, &settings);
      }
      startProgram();
    }
    // Without FD_CLOEXEC a program started by a later dialogue would inherit this side of the
    // terminal and keep it open.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, O_NONBLOCK);
    // One descriptor serves both ways, which closeInput() must respect. errorFile stays empty on
    // this path, and diagnostics() and the destructor test for that.
    toProgram = fromProgram = master;
    return;
  }

  // Several dialogues may share a directory.
  static int dialogues = 0;
  errorFile = (dir.path() / (".err-" + std::to_string(++dialogues))).string();
  int input[2];
  int output[2];
  // Close-on-exec matters when several dialogues run at once: a program that inherited another
  // dialogue's input[1] would keep that other program from seeing the end of its input. The copies
  // that dup2 makes below do not carry the flag, so the program keeps its standard streams.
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
        dup2(error, STDERR_FILENO) < 0) {
      _exit(127);
    }
    startProgram();
  }
  close(input[0]);
  close(output[1]);
  close(error);
  toProgram = input[1];
  fromProgram = output[0];
  // Only the test's ends become non-blocking; the program's ends are separate open files and still
  // block as usual. type() needs this, since a blocking write of a long text would stop it from
  // reading output in between.
  fcntl(toProgram, F_SETFL, O_NONBLOCK);
  fcntl(fromProgram, F_SETFL, O_NONBLOCK);
}

Shop_Dialogue::~Shop_Dialogue() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    // After SIGKILL the end is certain, so the wait has no time limit.
    reap(-1);
  }
  closeInput();
  if (fromProgram >= 0) {
    close(fromProgram);
  }
  if (!errorFile.empty()) {
    unlink(errorFile.c_str());
  }
}

bool Shop_Dialogue::type(std::string_view text) {
  std::size_t written = 0;
  // Output is read while typing because a program blocked on a full output pipe would stop reading
  // its input, and both sides would then wait for each other.
  while (written < text.size()) {
    if (toProgram < 0) {
      return false;
    }
    // At a terminal both ways are one descriptor.
    pollfd ready[2] = {{toProgram, POLLOUT, 0}, {fromProgram, POLLIN, 0}};
    nfds_t count = 2;
    // Once the output has ended, its descriptor is left out on pipes: a closed pipe makes poll
    // return at once, and the loop would spin instead of waiting for room.
    if (atTerminal || outputEnded) {
      count = 1;
      ready[0].events |= atTerminal && !outputEnded ? POLLIN : 0;
    }
    const int polled = poll(ready, count, kPatienceMs);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled <= 0) {
      return false;
    }
    const short output = atTerminal ? ready[0].revents : count == 2 ? ready[1].revents : 0;
    if ((output & (POLLIN | POLLHUP | POLLERR)) != 0) {
      readSome(0);
    }
    if ((ready[0].revents & POLLOUT) == 0) {
      // No room, and no reader any more: a closed pipe, a terminal whose
      // program has ended.
      if ((ready[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
          (!atTerminal || outputEnded)) {
        return false;
      }
      continue;
    }
    const ssize_t sent = write(toProgram, text.data() + written, text.size() - written);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (sent <= 0) {
      return false;
    }
    // A write may take only part of the text: if 65536 of 100000 bytes went through, the next pass
    // offers the other 34464.
    written += static_cast<std::size_t>(sent);
  }
  return true;
}

Shop_Dialogue::Read Shop_Dialogue::readSome(int timeoutMs) {
  // The end is remembered, so later calls return at once without touching the descriptor.
  if (outputEnded) {
    return Read::kEnd;
  }
  for (;;) {
    pollfd ready{fromProgram, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMs);
    // An interrupted poll starts again with the full timeout, so timeoutMs limits a stretch of
    // silence and not the total time.
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled == 0) {
      return Read::kSilent;
    }
    char chunk[4096];
    const ssize_t count = read(fromProgram, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && errno == EAGAIN) {
      return Read::kSilent;
    }
    // A terminal whose other side has closed reads as EIO.
    if (count <= 0) {
      outputEnded = true;
      return Read::kEnd;
    }
    all.append(chunk, static_cast<std::size_t>(count));
    unread.append(chunk, static_cast<std::size_t>(count));
    return Read::kSome;
  }
}

bool Shop_Dialogue::readUntil(const std::string& end) {
  // Starts with what earlier calls left over, for example a prompt that type() read along the way;
  // if that already ends with `end`, nothing more is read. The clear() is needed because a
  // moved-from string has no specified content.
  recent = std::move(unread);
  unread.clear();
  const auto done = [&] {
    return recent.size() >= end.size() &&
           recent.compare(recent.size() - end.size(), end.size(), end) == 0;
  };
  while (!done()) {
    // On failure `recent` keeps what had arrived, so a test can still show it.
    if (readSome(kPatienceMs) != Read::kSome) {
      return false;
    }
    recent += unread;
    unread.clear();
  }
  return true;
}

std::string Shop_Dialogue::readThrough(const std::string& text) {
  // The whole of `unread` is searched after each chunk, so a text split between two reads is found
  // too.
  while (unread.find(text) == std::string::npos && readSome(kPatienceMs) == Read::kSome) {
  }
  const std::size_t at = unread.find(text);
  // With "a OK b" unread and "OK" wanted, `at` is 2 and `taken` is 4: the reply is "a OK", and "
  // b" stays for the next read.
  const std::size_t taken = at == std::string::npos ? unread.size() : at + text.size();
  recent = unread.substr(0, taken);
  unread.erase(0, taken);
  return recent;
}

void Shop_Dialogue::readWaiting() {
  while (readSome(0) == Read::kSome) {
  }
}

bool Shop_Dialogue::reap(int timeoutMs) {
  if (pid <= 0) {
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    rusage usage{};
    // A negative timeout blocks here; otherwise WNOHANG makes this a poll. It runs before the
    // deadline is checked, so a program that has already ended is found even with a timeout of 0.
    // wait4 also gives the resource usage of this one child.
    const pid_t found = wait4(pid, &status, timeoutMs < 0 ? 0 : WNOHANG, &usage);
    if (found == pid) {
      rawStatus = status;
      peak = usage.ru_maxrss;
      ended = pid;
      pid = -1;
      return true;
    }
    if (found < 0 && errno != EINTR) {
      ended = pid;
      pid = -1;
      return true;
    }
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // The output is read meanwhile, so that the program never waits on it.
    if (found == 0 && readSome(10) == Read::kEnd) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

int Shop_Dialogue::wait() {
  if (!reap(kPatienceMs)) {
    // The flag is set because the raw status alone would not tell this kill from another SIGKILL;
    // finish() turns it into -1.
    overran = true;
    ::kill(pid, SIGKILL);
    reap(-1);
  }
  return rawStatus;
}

int Shop_Dialogue::finish() {
  if (!atTerminal) {
    closeInput();
  }
  recent.clear();
  // The output is drained before the wait. Each chunk starts the patience anew, so a slow program
  // that keeps writing is not cut off here.
  while (readSome(kPatienceMs) == Read::kSome) {
  }
  recent = std::move(unread);
  unread.clear();
  const int status = wait();
  return !overran && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Shop_Dialogue::kill() {
  // The guard matters: pid is -1 after reaping, and ::kill(-1, ...) would signal every process the
  // test is allowed to signal.
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    reap(-1);
  }
  if (!atTerminal) {
    closeInput();
  }
  // What the program wrote before its death is still held by the pipe or terminal, so reading
  // without waiting is enough.
  readWaiting();
}

std::string Shop_Dialogue::diagnostics() const {
  return errorFile.empty() ? std::string() : readFile(errorFile);
}

bool Shop_Dialogue::echoes() const {
  termios settings{};
  // Both sides of a pseudo-terminal share one set of settings, so the test's side shows what the
  // program chose, such as echo turned off for a password.
  return atTerminal && tcgetattr(fromProgram, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

void Shop_Dialogue::closeInput() {
  // At a terminal, closing the shared descriptor would lose the output as well, so the input is
  // only forgotten; type() then returns false.
  if (toProgram >= 0 && toProgram != fromProgram) {
    close(toProgram);
  }
  toProgram = -1;
}

namespace {

// Ends `dialogue` (finish()) and takes what it wrote and its status.
Shop_Run finishRun(Shop_Dialogue& dialogue) {
  Shop_Run run;
  // finish() has to come first: the output and the error file are complete only once the program
  // has ended.
  run.status = dialogue.finish();
  run.output = dialogue.output();
  run.diagnostics = dialogue.diagnostics();
  return run;
}

}  // namespace

Shop_Run runProgram(const std::string& program, const Work_Dir& dir, const std::string& input) {
  return runProgram(program, {}, dir, input);
}

Shop_Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const Work_Dir& dir, const std::string& input,
                    const std::optional<Run_As>& user) {
  Shop_Dialogue dialogue(program, dir, Program_Start{arguments, user, false, false, {}});
  // A program that ends before it has read all of its input leaves the rest.
  dialogue.type(input);
  return finishRun(dialogue);
}

std::vector<Shop_Run> runProgramsAtOnce(const std::string& program, const Work_Dir& dir,
                                        const std::vector<std::string>& inputs) {
  std::vector<std::unique_ptr<Shop_Dialogue>> dialogues;
  // All programs are started before any input is typed, so that they overlap. Each dialogue has
  // its own error file, although the directory is shared.
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    dialogues.push_back(std::make_unique<Shop_Dialogue>(program, dir));
  }
  for (std::size_t index = 0; index < inputs.size(); ++index) {
    dialogues[index]->type(inputs[index]);
  }
  std::vector<Shop_Run> runs;
  for (const auto& dialogue : dialogues) {
    runs.push_back(finishRun(*dialogue));
  }
  return runs;
}

int invoiceNumberIn(const std::string& output) {
  const std::string label = "Invoice Number: ";
  const std::size_t at = output.find(label);
  // atoi stops at the first character that is not a digit, so "Invoice Number: 17" followed by a
  // line break gives 17.
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + label.size());
}

bool becomeUser(const Run_As& user) {
  // The order is fixed: setgroups() and setgid() need root's rights, which setuid() gives up.
  // Without the first call the program would keep the groups of the test.
  return setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0;
}

std::optional<Run_As> userBoundByFileModes(std::string& whyNot) {
  whyNot.clear();
  // `whyNot` stays empty here, which sets this case apart from the failures below: file modes
  // already bind the test's own user.
  if (geteuid() != 0) {
    return std::nullopt;
  }
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    whyNot = "runs as root, who writes a file whatever its mode, and there is no user nobody";
    return std::nullopt;
  }
  // getpwnam returns storage that a later call may overwrite, so both ids are copied at once.
  const Run_As user{nobody->pw_uid, nobody->pw_gid};
  // A child tries to become nobody. Where nobody cannot reach the built
  // programs, it runs copies of them (runnableBy).
  if (!mayRun(user, "/bin/sh")) {
    whyNot = "runs as root, who writes a file whatever its mode, and cannot become nobody here";
    return std::nullopt;
  }
  return user;
}

bool isUtcTime(const std::string& text) {
  const std::string form = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != form.size()) {
    return false;
  }
  for (std::size_t at = 0; at < form.size(); ++at) {
    // A d in the form accepts any digit, and every other character must match exactly. Only the
    // shape counts, so a month of 13 passes as well.
    const bool matches =
        form[at] == 'd' ? text[at] >= '0' && text[at] <= '9' : text[at] == form[at];
    if (!matches) {
      return false;
    }
  }
  return true;
}

std::string withTimesAsT(const std::string& csv) {
  std::string rows;
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t end = csv.find("\r\n", at);
    // For a last line without a line break `end` is npos; the count is then huge, and substr stops
    // at the end of the text.
    std::string line = csv.substr(at, end - at);
    at = end == std::string::npos ? csv.size() : end + 2;
    const std::size_t first = line.find(',');
    // `rows` is empty only for the first line, the header, which is left alone. The time is the
    // second column and 20 characters long: "7,2026-12-22T18:09:00Z,x" becomes "7,T,x".
    if (!rows.empty() && first != std::string::npos && isUtcTime(line.substr(first + 1, 20))) {
      line.replace(first + 1, 20, "T");
    }
    rows += line + "\n";
  }
  return rows;
}

std::string withInvoiceKind(const std::string& csv) {
  std::string rows;
  std::size_t at = 0;
  while (at < csv.size()) {
    const std::size_t end = csv.find('\n', at);
    // The condition is evaluated before the append, so only the first line gets the header's
    // ending. "number,time" and "7,T" become "number,time,kind,credits" and "7,T,invoice,", where
    // the last comma leaves the credits column empty.
    rows += csv.substr(at, end - at) + (rows.empty() ? ",kind,credits\n" : ",invoice,\n");
    at = end == std::string::npos ? csv.size() : end + 1;
  }
  return rows;
}

std::string shopBinary() { return WEBSHOP_BINARY; }

std::string passwdBinary() { return WEBSHOP_PASSWD_BINARY; }

std::string ordersBinary() { return WEBSHOP_ORDERS_BINARY; }

fs::path testsDir() { return WEBSHOP_TESTS_DIR; }
