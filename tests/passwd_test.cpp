// webshop-passwd with its input from a pipe, as in `webshop-passwd >> shop.conf`,
// and replacing the hash line of a file in place with --update.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Account/password_hash.h"
#include "Settings/hash_line_update.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

// The exact start of the line the program writes, 19 characters with one blank on each side of the
// equals sign. The tests compare it byte for byte and cut it off to get at the hash, so a change
// in the program's spacing has to be made here too.
const std::string kPrefix = "shopPasswordHash = ";
// The largest size still read as a settings file; one byte more makes the oversized case below.
constexpr std::size_t kLargest = kLargestSettingsFile;

// The second line of input must neither become part of the password nor count as an error.
TEST(PasswdTest, PrintsTheSettingsLineForTheFirstLine) {
  Work_Dir dir;
  const Shop_Run run = runProgram(passwdBinary(), dir, "correct horse\nignored\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.diagnostics, "");
  // A search backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the prefix. It is an assertion because the cut below relies on the prefix
  // and the final line break being there.
  ASSERT_EQ(run.output.rfind(kPrefix, 0), 0u) << run.output;
  ASSERT_EQ(run.output.back(), '\n');
  // For a hash of n characters the output is 19 + n + 1 long; taking off the prefix and the line
  // break leaves n.
  const std::string hash =
      run.output.substr(kPrefix.size(), run.output.size() - kPrefix.size() - 1);
  EXPECT_TRUE(isCompleteHash(hash));
  EXPECT_TRUE(matchesHash("correct horse", hash));
  EXPECT_FALSE(matchesHash("ignored", hash));
}

TEST(PasswdTest, TheLineItPrintsLetsTheShopLogIn) {
  Work_Dir dir;
  const Shop_Run made = runProgram(passwdBinary(), dir, kTestPassword);
  ASSERT_EQ(made.status, 0);
  // A shop.conf without a hash, and the line appended as it is printed.
  writeShop(dir, Test_Shop().account(kTestUser, ""));
  // The printed line goes in untouched, line break included, so the test fails if the program's
  // format and the shop's settings reader ever drift apart.
  dir.write("shop.conf", readFile(dir.path() / "shop.conf") + made.output);
  // The cancelled order serves as the proof of login: the dialogue has to get past the password
  // before it can cancel anything.
  const Shop_Run shop = runProgram(shopBinary(), dir, login("A", "B") + "e\nexit\n");
  EXPECT_EQ(shop.status, 0);
  EXPECT_NE(shop.output.find("Order has been cancelled"), std::string::npos) << shop.output;
  EXPECT_EQ(shop.diagnostics, "");
}

// crypt(3) would hash only the part before the NUL, and the shop refuses
// such a password at login, so the hash could never be used.
TEST(PasswdTest, RefusesAPasswordHoldingANulByte) {
  Work_Dir dir;
  // The length is given because a string built from the bare literal would end at the NUL and send
  // just "ab", an acceptable password. The six bytes are a, b, NUL, c, d and the line break.
  const Shop_Run run = runProgram(passwdBinary(), dir, std::string("ab\0cd\n", 6));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics,
            "webshop-passwd: a password cannot hold a NUL byte; nothing written\n");
}

TEST(PasswdTest, RefusesNoPasswordAndAnEmptyOne) {
  // No input at all, an empty line, and an empty line with text after it. The last shows that the
  // program does not skip ahead to find a password.
  for (const char* input : {"", "\n", "\nsecond line\n"}) {
    SCOPED_TRACE(input);
    Work_Dir dir;
    const Shop_Run run = runProgram(passwdBinary(), dir, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics, "webshop-passwd: no password given; nothing written\n");
  }
}

TEST(PasswdTest, DropsTheCarriageReturnOfAPipedLine) {
  Work_Dir dir;
  const Shop_Run run = runProgram(passwdBinary(), dir, "abc\r\n");
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const std::string hash =
      run.output.substr(kPrefix.size(), run.output.size() - kPrefix.size() - 1);
  // Both directions count: a hash made with the carriage return kept would match "abc\r" and turn
  // away the "abc" the user means.
  EXPECT_TRUE(matchesHash("abc", hash));
  EXPECT_FALSE(matchesHash("abc\r", hash));
}

// crypt(3) takes at most 511 bytes; the refusal says so.
TEST(PasswdTest, SaysWhyAPasswordOf512BytesIsRefused) {
  Work_Dir dir;
  // The longest password accepted, so that the two refused sizes below show the limit to lie
  // exactly between 511 and 512.
  const std::string longest(511, 'p');
  const Shop_Run accepted = runProgram(passwdBinary(), dir, longest + "\n");
  // A refused password prints nothing, and cutting the prefix from an empty string would throw, so
  // the test stops here first.
  ASSERT_EQ(accepted.status, 0) << accepted.diagnostics;
  EXPECT_TRUE(matchesHash(longest, accepted.output.substr(kPrefix.size(), accepted.output.size() -
                                                                              kPrefix.size() - 1)));
  // 512 is the first length over the limit. 4096 is far past it and must get the same answer, not
  // be cut down to a length that fits.
  for (const std::size_t size : {512, 4096}) {
    SCOPED_TRACE(size);
    const Shop_Run run = runProgram(passwdBinary(), dir, std::string(size, 'p') + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics,
              "webshop-passwd: a password can be at most 511 bytes long, the most crypt(3) "
              "takes; nothing written\n");
  }
}

// The line must reach its file: a full device or a closed standard output
// is an error, not a silent success.
TEST(PasswdTest, FailsWhenTheLineCannotBeWritten) {
  const struct {
    const char* what;
    bool full;  // standard output on /dev/full; closed otherwise
    const char* reason;
  } cases[] = {
      {"full device", true, "No space left on device"},
      {"closed standard output", false, "standard output is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    Program_Start start;
    start.inChild = [full = c.full] {
      // /dev/full opens like any device and fails each write with ENOSPC, which gives the reason
      // expected for the first case.
      const int device = full ? open("/dev/full", O_WRONLY) : -1;
      if (full && (device < 0 || dup2(device, STDOUT_FILENO) < 0)) {
        // Status 127 keeps a failed setup apart from the status 1 the test expects of the program.
        // _exit leaves out the exit handlers and buffered output that the child has copied from
        // the test process.
        _exit(127);
      }
      if (!full) {
        // With descriptor 1 free, the next file the program opens would get that number, and the
        // hash line could end up in it. Hence the program has to notice the closed output, not
        // just attempt the write.
        close(STDOUT_FILENO);
      }
    };
    Shop_Dialogue passwd(passwdBinary(), dir, start);
    passwd.type("abc\n");
    EXPECT_EQ(passwd.finish(), 1);
    EXPECT_EQ(passwd.diagnostics(),
              std::string("webshop-passwd: cannot write the hash line: ") + c.reason + "\n");
  }
}

namespace fs = std::filesystem;

// A file's owner, group and mode, and what it holds.
struct File_State {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::string text;

  // Lets a test compare a file before and after in one expectation. Times and inode number take no
  // part.
  bool operator==(const File_State& other) const {
    return owner == other.owner && group == other.group && mode == other.mode && text == other.text;
  }
};

File_State stateOf(const fs::path& path) {
  // Zeroed first, so that a failed lstat yields an empty state: a mode of 0 is not a regular file,
  // and nothing is read.
  struct stat status {};
  // lstat describes a symbolic link itself, where stat would describe the file it leads to.
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so the result
  // compares directly with a value such as 0640. Text is read from regular files only, as opening
  // a FIFO would wait for a writer.
  return {status.st_uid, status.st_gid, status.st_mode & 07777,
          S_ISREG(status.st_mode) ? readFile(path) : ""};
}

// The names in a folder: a refusal leaves no file of its own behind.
std::set<std::string> namesIn(const fs::path& folder) {
  // A set, because a directory iterator gives names in no particular order. Hidden names are
  // included, so a leftover temporary file shows up whatever it is called.
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// webshop-passwd --update `file`, in `dir`, under `mask`, as `user` when given.
Shop_Run update(const Work_Dir& dir, const std::string& file, const std::string& input,
                mode_t mask = 022, const std::optional<Run_As>& user = std::nullopt) {
  Program_Start start;
  start.arguments = {"--update", file};
  start.user = user;
  // The mask is set in the child and survives exec, so the program runs under it while the test
  // process keeps its own.
  start.inChild = [mask] { umask(mask); };
  Shop_Dialogue passwd(passwdBinary(), dir, start);
  // The result is not checked, since a program that refuses the file may have ended before it
  // reads the password.
  passwd.type(input);
  Shop_Run run;
  // The program is waited for before its output is collected, so that nothing written late is
  // missed.
  run.status = passwd.finish();
  run.output = passwd.output();
  run.diagnostics = passwd.diagnostics();
  return run;
}

// Wrong usage ends with status 2, unlike the 1 of a refused file or password. In the last case the
// option and its file come as a single argument, which must be rejected as unknown and not split
// at the blank.
TEST(PasswdUpdateTest, TakesExactlyOneFile) {
  const std::string usage = "; usage: webshop-passwd [--help | --version | --update FILE]\n";
  const struct {
    std::vector<std::string> arguments;
    std::string diagnostics;
  } cases[] = {
      {{"--update"}, "webshop-passwd: --update needs the file to update" + usage},
      {{"--update", "shop.conf", "more"}, "webshop-passwd: unexpected argument 'more'" + usage},
      {{"--update FILE"}, "webshop-passwd: unexpected argument '--update FILE'" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostics);
    Work_Dir dir;
    // A file that could be updated is present, so a program that carried on after the usage error
    // would be seen to change it.
    dir.write("shop.conf", "shopPasswordHash = $6$old$hash\n");
    const Shop_Run run = runProgram(passwdBinary(), c.arguments, dir, "246\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_EQ(readFile(dir.path() / "shop.conf"), "shopPasswordHash = $6$old$hash\n");
  }
}

// Every byte but those of the hash line's value stays: comments, blanks,
// CR LF line ends, the hash line's own CR and a last line without a break.
TEST(PasswdUpdateTest, ReplacesTheHashLineAloneInPlace) {
  Work_Dir dir;
  // The commented-out hash line must be neither replaced nor counted as a second one.
  const std::string before =
      "# The shop's account\r\nshopUsername = anna\r\n\n  # shopPasswordHash = no\n";
  // Starts with the hash line's own CR LF and ends without a line break. The doubled backslashes
  // put a real backslash before n and l, which must be copied as they stand and not turned into a
  // line break.
  const std::string after = "\r\norderBook = /var/lib/webshop/orders.db\n\ttillName = \\n \\l";
  // Tabs and blanks surround the name and the value here. The checks below expect the new line in
  // the plain form of kPrefix, directly followed by the old line end, so this spacing is not
  // carried over.
  dir.write("shop.conf", before + "\t shopPasswordHash\t=  $6$old$hash  " + after);
  const Shop_Run run = update(dir, "shop.conf", "new pass word\n");
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics, "webshop-passwd: shop.conf: the password hash is replaced\n");
  const std::string text = readFile(dir.path() / "shop.conf");
  ASSERT_EQ(text.rfind(before + kPrefix, 0), 0u) << text;
  // Makes sure that the beginning and the end checked here do not overlap and that something lies
  // between them. Without it the unsigned subtraction for the hash's length could wrap round.
  ASSERT_GT(text.size(), before.size() + kPrefix.size() + after.size());
  ASSERT_EQ(text.substr(text.size() - after.size()), after) << text;
  const std::string hash = text.substr(before.size() + kPrefix.size(),
                                       text.size() - before.size() - kPrefix.size() - after.size());
  EXPECT_TRUE(isCompleteHash(hash)) << hash;
  EXPECT_TRUE(matchesHash("new pass word", hash));
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"shop.conf"}));
}

// The new file is the program's own, made under its umask: it still gets the
// old one's mode, and as root its owner and group.
TEST(PasswdUpdateTest, KeepsTheOwnerGroupAndModeUnderAnyUmask) {
  const bool root = geteuid() == 0;
  const struct {
    mode_t mode;
    bool others;  // owned by nobody:nogroup rather than the test's user
  } files[] = {{0640, false}, {0600, false}, {0644, false},
               {0604, false}, {0640, true},  {0600, true}};
  // 077 is the telling mask: a file created with 0644 under it comes out as 0600, so the mode has
  // to be set after creation to be kept.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    for (const auto& file : files) {
      // Only root can give a file away, so these two cases need a test run as root.
      if (file.others && !root) {
        continue;
      }
      // The trace shows the numbers in decimal: mask 022 appears as 18 and mode 0640 as 416.
      SCOPED_TRACE(std::to_string(mask) + " " + std::to_string(file.mode) +
                   (file.others ? " nobody's" : ""));
      Work_Dir dir;
      dir.write("shop.conf", "shopUsername = anna\nshopPasswordHash = $6$old$hash\n");
      const fs::path path = dir.path() / "shop.conf";
      ASSERT_EQ(chmod(path.c_str(), file.mode), 0);
      if (file.others) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
      const File_State old = stateOf(path);
      const Shop_Run run = update(dir, path.string(), "246\n", mask);
      ASSERT_EQ(run.status, 0) << run.diagnostics;
      const File_State now = stateOf(path);
      EXPECT_EQ(now.owner, old.owner);
      EXPECT_EQ(now.group, old.group);
      EXPECT_EQ(now.mode, file.mode);
      // The new hash has a random salt, so the test can only ask that the text differs and still
      // starts with the untouched line and the prefix.
      EXPECT_NE(now.text, old.text);
      EXPECT_EQ(now.text.rfind("shopUsername = anna\n" + kPrefix, 0), 0u) << now.text;
    }
  }
}

// Each refusal is one line and status 1, before the password is asked for,
// and leaves the file and its folder as they were.
TEST(PasswdUpdateTest, RefusesAFileItCouldNotWriteBackAsItWas) {
  const std::string account = "shopUsername = anna\nshopPasswordHash = $6$old$hash\n";
  const struct {
    const char* what;
    std::string text;  // of shop.conf, made by `make` when empty
    // Adds what the case needs beside shop.conf; null when the text alone makes the case.
    void (*make)(const fs::path& folder);
    std::string named;  // the file given to --update
    std::string refusal;
  } cases[] = {
      {"no hash line", "shopUsername = anna\n# shopPasswordHash = x\n", nullptr, "shop.conf",
       "has no shopPasswordHash line to replace; add the one webshop-passwd prints"},
      {"two hash lines", account + "shopPasswordHash=$6$other$hash\n", nullptr, "shop.conf",
       "has 2 shopPasswordHash lines, and the shop takes one; keep one of them"},
      {"a symbolic link", account,
       [](const fs::path& folder) { fs::create_symlink("shop.conf", folder / "link"); }, "link",
       "is a symbolic link, which a new file in its place would not be; name the file it leads "
       "to"},
      {"a second name", account,
       [](const fs::path& folder) { fs::create_hard_link(folder / "shop.conf", folder / "copy"); },
       "shop.conf", "has other names (hard links), which a new file in its place would not have"},
      {"a folder", account, [](const fs::path& folder) { fs::create_directory(folder / "conf"); },
       "conf", "is not a regular file"},
      {"a FIFO", account,
       [](const fs::path& folder) { ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0); },
       "fifo", "is not a regular file"},
      {"no file", account, nullptr, "missing.conf", "cannot be read (No such file or directory)"},
      {"a huge file", std::string(kLargest + 1, '#'), nullptr, "shop.conf",
       "is larger than 1 MiB, which no settings file is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    dir.write("shop.conf", c.text);
    if (c.make != nullptr) {
      c.make(dir.path());
    }
    // Taken after `make` has run, so the link, folder or FIFO it made belongs to the expected
    // names.
    const std::set<std::string> names = namesIn(dir.path());
    // This is shop.conf even when another name is given to --update: for the link it is the file
    // led to, which must not be changed through it.
    const File_State old = stateOf(dir.path() / "shop.conf");
    // In the FIFO case nobody opens the other end, so a program that simply opened it for reading
    // would hang here instead of refusing.
    const Shop_Run run = update(dir, c.named, "246\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics,
              "webshop-passwd: " + c.named + ": " + c.refusal + "; nothing changed\n");
    EXPECT_EQ(stateOf(dir.path() / "shop.conf"), old);
    EXPECT_EQ(namesIn(dir.path()), names);
  }
}

// What only root may do: give a new file another user's ownership or a
// group the user is not in, write a file it may not, put a file in a
// folder of another's.
TEST(PasswdUpdateTest, RefusesWhatThisUserCannotKeep) {
  std::string whyNot;
  const std::optional<Run_As> user = userBoundByFileModes(whyNot);
  // The cases need both root, to hand files to others, and an unprivileged user to run the program
  // as.
  if (!whyNot.empty() || !user) {
    GTEST_SKIP() << "The test " << (whyNot.empty() ? "needs root to make others' files" : whyNot);
  }
  const std::string account = "shopUsername = anna\nshopPasswordHash = $6$old$hash\n";
  const struct {
    const char* what;
    uid_t fileOwner;  // root's (0) or the user's (nobody)
    gid_t fileGroup;
    mode_t fileMode;
    bool folderOfRoot;
    std::string refusal;
  } cases[] = {
      {"root's file, writable by all", 0, 0, 0666, false,
       "belongs to root, and only root can give a new file in its place that owner; run this as "
       "root"},
      {"a group the user is not in", user->uid, 0, 0660, false,
       "has the group root, which this user cannot give a new file in its place; run this as "
       "root"},
      {"a file the user may not write", user->uid, user->gid, 0440, false,
       "may not be written by this user (Permission denied)"},
      {"root's folder", user->uid, user->gid, 0640, true,
       "is in a folder where this user may make no new file (Permission denied)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    dir.write("shop.conf", account);
    // Comes before the chown and chmod calls, so that the owner, group and mode of the case have
    // the last word over what is handed to the user.
    dir.handTo(user);
    const fs::path path = dir.path() / "shop.conf";
    ASSERT_EQ(chown(path.c_str(), c.fileOwner, c.fileGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    // By default the user can make files in the folder. Owned by root with mode 0755 it can still
    // be entered and read, so only making the new file fails.
    if (c.folderOfRoot) {
      ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    const File_State old = stateOf(path);
    // In the first case mode 0666 would let the user write into the file, but a new file in its
    // place would belong to the user. Being writable is therefore not enough.
    const Shop_Run run = update(dir, "shop.conf", "246\n", 022, user);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.diagnostics, "webshop-passwd: shop.conf: " + c.refusal + "; nothing changed\n");
    EXPECT_EQ(stateOf(path), old);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"shop.conf"}));
  }
}

// At a terminal the password is asked for twice; a file edited meanwhile,
// or two passwords that differ, change nothing.
TEST(PasswdUpdateTest, AtATerminalChangesNothingUnlessAllHolds) {
  const std::string account = "shopUsername = anna\nshopPasswordHash = $6$old$hash\n";
  const struct {
    const char* what;
    const char* again;
    bool editedMeanwhile;
    std::string said;
  } cases[] = {
      {"typed twice", "246", false, "webshop-passwd: shop.conf: the password hash is replaced"},
      {"two passwords", "247", false, "webshop-passwd: the two passwords differ; nothing changed"},
      {"edited meanwhile", "246", true,
       "webshop-passwd: shop.conf: was changed while the password was asked for; run this "
       "again; nothing changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    dir.write("shop.conf", account);
    Program_Start start;
    start.arguments = {"--update", "shop.conf"};
    start.terminal = true;
    start.rawOutput = true;
    Shop_Dialogue passwd(passwdBinary(), dir, start);
    // Each answer is typed only after its prompt has appeared, which fixes the order of events the
    // third case depends on.
    passwd.readThrough("New password > ");
    ASSERT_TRUE(passwd.type("246\n"));
    passwd.readThrough("Type it again > ");
    if (c.editedMeanwhile) {
      // The second prompt shows that the program is past its first look at the file, and it cannot
      // write before the second answer, so the edit falls in between. The added line leaves the
      // hash line alone: a change elsewhere in the file must stop the update too.
      dir.write("shop.conf", account + "failedLoginDelay = 5\n");
    }
    // Read after the edit, so in the third case the refusal has to preserve the new
    // failedLoginDelay line.
    const std::string expected = readFile(dir.path() / "shop.conf");
    ASSERT_TRUE(passwd.type(std::string(c.again) + "\n"));
    // The word "replaced" in the expected message marks the one successful case; the other two
    // must end with status 1.
    EXPECT_EQ(passwd.finish(), c.said.find("replaced") != std::string::npos ? 0 : 1);
    // Searched for and not compared whole, because the prompts appear on the same terminal.
    EXPECT_NE(passwd.output().find(c.said + "\n"), std::string::npos) << passwd.output();
    const std::string text = readFile(dir.path() / "shop.conf");
    if (c.said.find("replaced") != std::string::npos) {
      // The hash line is the last one, so the hash runs from behind the prefix to just before the
      // final line break. With 20 bytes for the user name line and 19 for the prefix, it starts at
      // offset 39.
      EXPECT_TRUE(
          matchesHash("246", text.substr(text.find(kPrefix) + kPrefix.size(),
                                         text.size() - 1 - text.find(kPrefix) - kPrefix.size())));
    } else {
      EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"shop.conf"}));
  }
}

}  // namespace
