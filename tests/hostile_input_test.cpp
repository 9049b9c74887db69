// The built shop given what a hostile customer or a careless owner might give
// it: endless lines through a pipe, huge words in its files, files that are
// no regular files. Every case must end with the expected bytes and status,
// and its peak memory, measured from outside by wait4(2), must stay within a
// fixed allowance over that of a plain session.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Product/product.h"
#include "Text/bounded_line.h"
#include "dialogue_text.h"
#include "shop_process.h"
#include "system_log.h"
#include "test_shop.h"

namespace {

namespace fs = std::filesystem;

// Far past every cap: without them each case below would hold this much.
constexpr std::size_t kFillerBytes = std::size_t{64} * 1024 * 1024;
// What a case may take beyond the plain session; a quarter of the filler.
constexpr long kAllowanceKiB = 16 * 1024;

// The test shop without a catalogue: the plain session's memory is then
// that of the shop itself.
Test_Shop shopWithoutCatalogue() { return Test_Shop().catalogue(std::nullopt); }

constexpr char kRefusal[] =
    "Password > The username and/or password you have provided is invalid.\n\n";
constexpr char kAskedForCustomer[] =
    "Password > Kindly provide your name for identification > "
    "Kindly provide your shipping address > ";

// Text in three parts, so that the huge middle one is never held in memory:
// `head`, then `fillerBytes` copies of `filler`, then `tail`.
struct Input {
  std::string head;
  std::size_t fillerBytes = 0;
  char filler = 'A';
  std::string tail;
};

// Input of `text` alone.
Input typed(std::string text) { return {std::move(text), 0, 'A', ""}; }

// Calls `write` with the parts of `input` in order, the filler in blocks of
// one buffer; stops and returns false as soon as `write` does. Nothing is
// allocated per block: the shop is forked from this process, and its peak
// memory as wait4 reports it starts from this process's at the fork.
template <typename Write>
bool forEachBlock(const Input& input, Write write) {
  if (!write(input.head)) {
    return false;
  }
  const std::string block(std::size_t{64} * 1024, input.filler);
  for (std::size_t left = input.fillerBytes; left > 0;) {
    const std::size_t count = left < block.size() ? left : block.size();
    if (!write(std::string_view(block).substr(0, count))) {
      return false;
    }
    left -= count;
  }
  return write(input.tail);
}

void writeFile(const fs::path& path, const Input& input) {
  std::ofstream file(path, std::ios::binary);
  forEachBlock(input, [&file](std::string_view text) {
    file << text;
    return static_cast<bool>(file);
  });
  file.close();
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

struct Measured_Run {
  std::string output;
  std::string diagnostics;
  int status = -1;   // exit status, or -1 when the shop did not exit by itself
  long peakKiB = 0;  // the shop's peak resident memory
};

// Runs the shop in `dir` with `input` on a pipe as its standard input.
Measured_Run runMeasured(const Work_Dir& dir, const Input& input, Program_Start start = {}) {
  Shop_Dialogue shop(shopBinary(), dir, std::move(start));
  forEachBlock(input, [&shop](std::string_view text) { return shop.type(text); });
  Measured_Run run;
  run.status = shop.finish();
  if (shop.timedOut()) {
    ADD_FAILURE() << "the shop did not end";
  }
  run.peakKiB = shop.peakKiB();
  run.output = shop.output();
  run.diagnostics = shop.diagnostics();
  return run;
}

std::string checkoutOf(const std::string& name, const std::string& address) {
  return std::string(kWelcome) + kAskedForCustomer + kMenu +
         "\nCheckout order\n"
         "Order Summary Information\n"
         "Here is the summary of your order\n\n"
         "\nNumber of Products: 0\n"
         "Total to Pay: 0\n"
         "Delivery Information\n"
         "Reciever Name > " +
         name + "\nDelivery Address > " + address +
         "\n\nInvoice Number: 1000\n"
         "Thank you for shopping\n\n" +
         kWelcome;
}

class HostileInputTest : public ::testing::Test {
 protected:
  // The peak memory of a plain session: log in, check out, exit.
  static long plainSessionKiB() {
    Work_Dir dir;
    writeShop(dir, shopWithoutCatalogue());
    const Measured_Run run =
        runMeasured(dir, typed(std::string(kLogin) + "Ada\nStreet\nc\nexit\n"));
    EXPECT_EQ(run.output, checkoutOf("Ada", "Street"));
    return run.peakKiB;
  }
};

// This user's private group, which no one else is in, to give a file to:
// the primary group, named as the user, with no member listed and the
// primary group of no other user. Empty with `whyNot` when there is none.
std::optional<gid_t> privateGroup(std::string& whyNot) {
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr) {
    whyNot = "this user has no entry in the user database";
    return std::nullopt;
  }
  const std::string name = user->pw_name;
  const gid_t primary = user->pw_gid;
  const group* entry = getgrgid(primary);
  bool alone = entry != nullptr && name == entry->gr_name && entry->gr_mem[0] == nullptr;
  setpwent();
  for (const passwd* other = getpwent(); other != nullptr && alone; other = getpwent()) {
    alone = other->pw_gid != primary || other->pw_name == name;
  }
  endpwent();
  if (!alone) {
    whyNot = "user " + name + " has no private group of its own here";
    return std::nullopt;
  }
  return primary;
}

// A group this user may give a file to that is surely not its private one,
// as it is named otherwise: root may give a file to any group, others to the
// groups they are in. Empty with `whyNot` when there is none.
std::optional<gid_t> sharedGroup(std::string& whyNot) {
  const passwd* user = getpwuid(geteuid());
  const std::string name = user == nullptr ? "" : user->pw_name;
  std::vector<gid_t> groups;
  if (geteuid() == 0) {
    setgrent();
    for (const group* entry = getgrent(); entry != nullptr; entry = getgrent()) {
      groups.push_back(entry->gr_gid);
    }
    endgrent();
  } else {
    const int count = getgroups(0, nullptr);
    groups.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    groups.resize(static_cast<std::size_t>(getgroups(count, groups.data())));
    groups.push_back(getegid());
  }
  for (const gid_t candidate : groups) {
    const group* entry = getgrgid(candidate);
    if (entry != nullptr && name != entry->gr_name) {
      return candidate;
    }
  }
  whyNot = "user " + name + " is in no group but its own to give a file to";
  return std::nullopt;
}

TEST_F(HostileInputTest, EndlessLinesAndWordsCostNoMoreThanShortOnes) {
  const long bound = plainSessionKiB() + kAllowanceKiB;
  const std::string welcome = kWelcome;
  const std::string refusedThenExit = welcome + kRefusal + welcome;
  const std::string cutName(kLineCap, 'A');
  const std::string invalidNumber =
      welcome + kAskedForCustomer + kMenu +
      "\nAdd a new product to order\n"
      "Product number to add > You have provided an invalid number.\n" +
      kMenu + "\nOrder has been cancelled\n\n" + welcome;
  const std::string onlyLampListed = welcome + kAskedForCustomer + kMenu +
                                     "\nBrowse products\n"
                                     "[Name: Lamp][Model: L1][Price: $19.99]\n" +
                                     kMenu + "\nOrder has been cancelled\n\n" + welcome;
  const std::string wordTooLong = " bytes; loading stopped there\n";
  const std::string user = std::string(kTestUser) + "\n";
  const std::string afterTheUser = "\n" + std::string(kTestPassword) + "\nexit\n";
  const struct {
    const char* what;
    Input input;
    Input catalogue;  // products.dat, when its head is not empty
    Input settings;   // shop.conf, when its head is not empty
    std::string output;
    std::string diagnostics;
    int status;
  } cases[] = {
      {"user name", {"", kFillerBytes, 'A', afterTheUser}, {}, {}, refusedThenExit, "", 0},
      {"'exit' as the start of a user name",
       {"exit", kFillerBytes, 'A', afterTheUser},
       {},
       {},
       refusedThenExit,
       "",
       0},
      {"password", {user, kFillerBytes, 'A', "\nexit\n"}, {}, {}, refusedThenExit, "", 0},
      {"the password and more after it",
       {user + kTestPassword, kFillerBytes, 'A', "\nexit\n"},
       {},
       {},
       refusedThenExit,
       "",
       0},
      {"name kept to the cap",
       {kLogin, kFillerBytes, 'A', "\nStreet\nc\nexit\n"},
       {},
       {},
       checkoutOf(cutName, "Street"),
       "",
       0},
      {"address kept to the cap",
       {std::string(kLogin) + "Ada\n", kFillerBytes, 'A', "\nc\nexit\n"},
       {},
       {},
       checkoutOf("Ada", cutName),
       "",
       0},
      {"word at the add prompt",
       {std::string(kLogin) + "Ada\nStreet\na\n", kFillerBytes, 'x', "\ne\nexit\n"},
       {},
       {},
       invalidNumber,
       "",
       0},
      {"digits at the add prompt",
       {std::string(kLogin) + "Ada\nStreet\na\n", kFillerBytes, '9', "\ne\nexit\n"},
       {},
       {},
       invalidNumber,
       "",
       0},
      {"products.dat of one word",
       typed("exit\n"),
       {"", kFillerBytes, 'A', ""},
       {},
       welcome,
       "products.dat:1: record 1 (" + std::string(40, 'A') + "...) has a word longer than " +
           std::to_string(kWordCap) + wordTooLong,
       0},
      {"products.dat with a price of endless digits",
       typed(std::string(kLogin) + "Ada\nStreet\nb\ne\nexit\n"),
       {"Lamp L1 19.99\nDesk D7 ", kFillerBytes, '9', "\nPen P3 1\n"},
       {},
       onlyLampListed,
       "products.dat:2: record 2 (Desk) has a word longer than " + std::to_string(kWordCap) +
           wordTooLong,
       0},
      {"products.dat with an endless model",
       typed(std::string(kLogin) + "Ada\nStreet\nb\ne\nexit\n"),
       {"Lamp L1 19.99\nDesk ", kFillerBytes, 'D', " 5\n"},
       {},
       onlyLampListed,
       "products.dat:2: record 2 (Desk) has a word longer than " + std::to_string(kWordCap) +
           wordTooLong,
       0},
      {"shop.conf line",
       typed("exit\n"),
       {},
       {"shopUsername = test\n", kFillerBytes, 'A', "\n"},
       "",
       "shop.conf:2: the line is longer than " + std::to_string(kLineCap) +
           " bytes; no setting is that long\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    if (c.settings.head.empty()) {
      writeShop(dir, shopWithoutCatalogue());
    } else {
      writeFile(dir.path() / "shop.conf", c.settings);
    }
    if (!c.catalogue.head.empty() || c.catalogue.fillerBytes > 0) {
      writeFile(dir.path() / "products.dat", c.catalogue);
    }
    const Measured_Run run = runMeasured(dir, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output.size(), c.output.size());
    EXPECT_TRUE(run.output == c.output) << run.output.substr(0, 2000);
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_LE(run.peakKiB, bound);
  }
}

// A products.dat or shop.conf that is no regular file, or cannot be read,
// is named in one line on standard error that says why; the shop then goes
// on with an empty catalogue, or ends before the welcome for shop.conf.
// None of them may make the shop wait, as opening a FIFO would.
TEST_F(HostileInputTest, FilesThatAreNoRegularFilesAreRefusedInOneLine) {
  enum class Kind {
    fifo,
    directory,
    zeroDevice,
    symlinkLoop,
    failingRead,  // a regular file whose first read fails
    othersWritable,
    ownedByAnother,  // only where the test may give a file away (root)
  };
  const std::string emptyCatalogue = "); the shop starts with an empty catalogue\n";
  const std::string unreadableSettings = "); make it a regular text file the shop can read\n";
  const std::string writableSettings =
      "shop.conf: refused, as its group or others may write it and so replace the password hash; "
      "make it writable by its owner alone (chmod go-w shop.conf)\n";
  const struct {
    const char* file;
    Kind kind;
    std::string diagnostics;
  } cases[] = {
      {"products.dat", Kind::fifo,
       "products.dat: cannot be read (a FIFO, not a regular file" + emptyCatalogue},
      {"products.dat", Kind::directory,
       "products.dat: cannot be read (a directory, not a regular file" + emptyCatalogue},
      {"products.dat", Kind::zeroDevice,
       "products.dat: cannot be read (a character device, not a regular file" + emptyCatalogue},
      {"products.dat", Kind::symlinkLoop,
       "products.dat: cannot be read (Too many levels of symbolic links" + emptyCatalogue},
      {"products.dat", Kind::failingRead,
       "products.dat: cannot be read to its end (Input/output error); loading stopped there\n"},
      {"shop.conf", Kind::fifo,
       "shop.conf: cannot be read (a FIFO, not a regular file" + unreadableSettings},
      {"shop.conf", Kind::directory,
       "shop.conf: cannot be read (a directory, not a regular file" + unreadableSettings},
      {"shop.conf", Kind::zeroDevice,
       "shop.conf: cannot be read (a character device, not a regular file" + unreadableSettings},
      {"shop.conf", Kind::symlinkLoop,
       "shop.conf: cannot be read (Too many levels of symbolic links" + unreadableSettings},
      {"shop.conf", Kind::failingRead,
       "shop.conf: cannot be read (Input/output error" + unreadableSettings},
      {"shop.conf", Kind::othersWritable, writableSettings},
      {"shop.conf", Kind::ownedByAnother,
       "shop.conf: refused, as it belongs to another user, who could replace the password hash; "
       "give it to root or to the user the shop runs as\n"},
  };
  bool failingReadUntried = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diagnostics);
    if (c.kind == Kind::ownedByAnother && geteuid() != 0) {
      continue;
    }
    Work_Dir dir;
    writeShop(dir, shopWithoutCatalogue());
    const fs::path path = dir.path() / c.file;
    fs::remove(path);
    switch (c.kind) {
      case Kind::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case Kind::directory:
        fs::create_directory(path);
        break;
      case Kind::zeroDevice:
        fs::create_symlink("/dev/zero", path);
        break;
      case Kind::symlinkLoop:
        fs::create_symlink(c.file, path);
        break;
      case Kind::failingRead:
        // A regular file of mode 0600 to fstat, whose offset 0 is the
        // unmapped first page of the reading process: read(2) gives EIO.
        fs::create_symlink("/proc/self/mem", path);
        break;
      case Kind::othersWritable:
        writeShop(dir, shopWithoutCatalogue());
        fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
        break;
      case Kind::ownedByAnother:
        // The file is 0644: its mode alone would pass.
        writeShop(dir, shopWithoutCatalogue());
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        break;
    }
    // /proc/self/mem of a non-dumpable shop is the shop's own to open only
    // in a user namespace where it is root (the rest of the table runs as
    // the shop usually does).
    Program_Start start;
    if (c.kind == Kind::failingRead) {
      start.inChild = [] {
        if (!enterOwnUserNamespace()) {
          _exit(kNoNamespace);
        }
      };
    }
    const Measured_Run run = runMeasured(dir, typed("exit\n"), std::move(start));
    if (run.status == kNoNamespace) {
      failingReadUntried = true;
      continue;
    }
    const bool settings = std::string(c.file) == "shop.conf";
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_EQ(run.status, settings ? 1 : 0);
    EXPECT_EQ(run.output, settings ? "" : kWelcome);
  }
  if (failingReadUntried) {
    GTEST_SKIP() << "the other cases passed; the failing reads were not tried, as this system "
                    "gives the test no user namespace of its own, in which alone the "
                    "non-dumpable shop may open its own /proc/self/mem";
  }
}

// Runs the shop on a shop.conf of mode 0664, as a umask of 002 leaves it,
// in group `group`.
Measured_Run runWithGroupWritableSettings(gid_t group) {
  Work_Dir dir;
  writeShop(dir, shopWithoutCatalogue());
  const fs::path path = dir.path() / "shop.conf";
  EXPECT_EQ(chown(path.c_str(), static_cast<uid_t>(-1), group), 0);
  fs::permissions(path, fs::perms::group_write, fs::perm_options::add);
  return runMeasured(dir, typed("exit\n"));
}

// In the owner's own private group no one but the owner may write the file,
// so the shop starts.
TEST_F(HostileInputTest, SettingsWritableByTheOwnersPrivateGroupAreAccepted) {
  std::string whyNot;
  const std::optional<gid_t> group = privateGroup(whyNot);
  if (!group) {
    GTEST_SKIP() << whyNot;
  }
  const Measured_Run run = runWithGroupWritableSettings(*group);
  EXPECT_EQ(run.diagnostics, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kWelcome);
}

// In a group others may be in, whoever is in it could replace the hash.
TEST_F(HostileInputTest, SettingsWritableByASharedGroupAreRefused) {
  std::string whyNot;
  const std::optional<gid_t> group = sharedGroup(whyNot);
  if (!group) {
    GTEST_SKIP() << whyNot;
  }
  const Measured_Run run = runWithGroupWritableSettings(*group);
  EXPECT_EQ(run.diagnostics,
            "shop.conf: refused, as its group or others may write it and so replace the password "
            "hash; make it writable by its owner alone (chmod go-w shop.conf)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
}

// Control characters in a customer's texts and the catalogue's reach a pipe
// byte for byte; only a terminal gets them escaped (terminal_test.cpp).
TEST_F(HostileInputTest, OutsideTextsPassThroughAPipeByteForByte) {
  // A bell and a C1 control (0x9b, CSI), each followed by a digit.
  const std::string model = std::string("L\x07") + "1";
  const std::string address = std::string("St\x9b") + "1m";
  const std::string name = "\x1b[2J\x1b[31;41mAda\r";
  Work_Dir dir;
  writeShop(dir, shopWithoutCatalogue());
  dir.write("products.dat", "Lamp\x1b[2J " + model + " 19.99\n");
  const Measured_Run run =
      runMeasured(dir, typed(std::string(kLogin) + name + "\n" + address + "\nb\nc\nexit\n"));
  EXPECT_NE(run.output.find("[Name: Lamp\x1b[2J][Model: " + model + "]"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Reciever Name > " + name + "\nDelivery Address > " + address + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.diagnostics, "");
}

}  // namespace
