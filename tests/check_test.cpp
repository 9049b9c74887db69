// webshop --check on shop folders as an owner leaves them: each problem a
// start-up would report, in its own words, a line of summary, the status,
// and nobody greeted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shop_process.h"
#include "test_shop.h"

namespace {

namespace fs = std::filesystem;

TEST(CheckTest, EachFolderGetsItsProblemsAndStatus) {
  // A test run as root runs the check as nobody, so that the unwritable
  // folder binds it.
  std::string whyNot;
  const std::optional<Run_As> user = userBoundByFileModes(whyNot);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "The test " << whyNot;
  }
  const std::string clean = "webshop --check: the shop would start cleanly, with 13 products and ";
  const struct {
    const char* folder;
    Test_Shop shop;
    const char* book;       // what orders.db holds before; nullptr for no file
    bool bookFolderLocked;  // the book lives in a folder nobody may write
    std::string diagnostics;
    std::string output;
    int status;
  } cases[] = {
      {"clean", Test_Shop().orderBook("orders.db"), nullptr, false, "",
       clean + "the order book orders.db\n", 0},
      {"clean, without a book", Test_Shop(), nullptr, false, "", clean + "no order book\n", 0},
      {"a bad price", Test_Shop().catalogue("Lamp L1 19.99\nChair C2 cheap\nPen P3 1.5\n"), nullptr,
       false,
       "products.dat:2: record 2 (Chair) has a price that is not a number; loading stopped there\n",
       "webshop --check: 1 problem found\n", 1},
      {"a price the shop cannot hold",
       Test_Shop().catalogue("Lamp L1 19.99\nTower T1 1e30\nPen P3 1.5\n"), nullptr, false,
       "products.dat:2: record 2 (Tower) has a price beyond the range of -10000000000 to "
       "10000000000; it was not loaded\n",
       "webshop --check: 1 problem found\n", 1},
      {"a missing account and a bad price",
       Test_Shop().account("", "").catalogue("Lamp L1 19.99\nChair C2 cheap\n"), nullptr, false,
       "shop.conf: shopUsername is missing; add a line 'shopUsername = <user name>'\n"
       "shop.conf: shopPasswordHash is missing; add the line that webshop-passwd prints\n"
       "products.dat:2: record 2 (Chair) has a price that is not a number; loading stopped there\n",
       "webshop --check: 3 problems found\n", 1},
      // The faults of single lines in the file's order, then the values refused
      // in the order of the keys: the first is the line the start writes.
      {"three bad lines of shop.conf",
       Test_Shop()
           .set("failedLoginDelay", "soon")
           .set("colour", "blue")
           .set("orderBookTimeout", "-1")
           .set("stray line", "")
           .set("tillName", std::string(70, 'T')),
       nullptr, false,
       "shop.conf:4: unknown key 'colour'; the keys are shopUsername and shopPasswordHash, and "
       "optionally failedLoginDelay, orderBook, orderBookFailover, orderBookTimeout, shopName and "
       "tillName\n"
       "shop.conf:6: expected a line of the form 'key = value'; the keys are shopUsername and "
       "shopPasswordHash, and optionally failedLoginDelay, orderBook, orderBookFailover, "
       "orderBookTimeout, shopName and tillName\n"
       "shop.conf:3: failedLoginDelay must be a whole number of seconds from 0 to 3600\n"
       "shop.conf:5: orderBookTimeout must be a whole number of seconds from 0 to 86400\n"
       "shop.conf:7: tillName must be printable text of at most 64 bytes\n",
       "webshop --check: 5 problems found\n", 1},
      {"a bad shop.conf with a good orderBook line",
       Test_Shop().set("failedLoginDelay", "soon").orderBook("orders.db"),
       "Order book\n1000 Ada 19.99\n", false,
       "shop.conf:3: failedLoginDelay must be a whole number of seconds from 0 to 3600\n"
       "orders.db: cannot be used as the order book (file is not a database)\n",
       "webshop --check: 2 problems found\n", 1},
      {"a book that is no book", Test_Shop().orderBook("orders.db"), "Order book\n1000 Ada 19.99\n",
       false, "orders.db: cannot be used as the order book (file is not a database)\n",
       "webshop --check: 1 problem found\n", 1},
      {"an unwritable book's folder", Test_Shop().orderBook("books/orders.db"), nullptr, true,
       "books/orders.db: cannot be opened as the order book (unable to open database file)\n",
       "webshop --check: 1 problem found\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    Work_Dir dir;
    writeShop(dir, c.shop);
    if (c.book != nullptr) {
      dir.write("orders.db", c.book);
    }
    fs::create_directory(dir.path() / "books");
    dir.handTo(user);
    if (c.bookFolderLocked) {
      fs::permissions(dir.path() / "books", fs::perms::owner_read | fs::perms::owner_exec);
    }
    const Shop_Run run = runProgram(shopBinary(), {"--check"}, dir, kLogin, user);
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, c.status);
    // The check leaves a book that is no book as it was.
    if (c.book != nullptr) {
      EXPECT_EQ(readFile(dir.path() / "orders.db"), c.book);
    }
  }
}

// --check goes on after a fault of shop.conf; the start stops at it, with
// the same line as the check's first, and greets nobody.
TEST(CheckTest, TheStartStopsAtTheFirstFaultThatTheCheckListsFirst) {
  Work_Dir dir;
  writeShop(dir, Test_Shop()
                     .set("orderBookFailover", "maybe")
                     .set("colour", "blue")
                     .set("orderBookTimeout", "soon"));
  const std::string first =
      "shop.conf:5: unknown key 'colour'; the keys are shopUsername and shopPasswordHash, and "
      "optionally failedLoginDelay, orderBook, orderBookFailover, orderBookTimeout, shopName and "
      "tillName\n";
  const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "");
  EXPECT_EQ(check.diagnostics,
            first +
                "shop.conf:4: orderBookFailover must be yes (the book's server is replicated to a "
                "standby that may take its place) or no\n"
                "shop.conf:6: orderBookTimeout must be a whole number of seconds from 0 to "
                "86400\n");
  EXPECT_EQ(check.status, 1);
  const Shop_Run start = runProgram(shopBinary(), {}, dir, kLogin);
  EXPECT_EQ(start.diagnostics, first);
  EXPECT_EQ(start.output, "");
  EXPECT_EQ(start.status, 1);
}

// A shop.conf every user may read is told as a warning, with the fix: the
// hash in it is open to guessing offline. The start takes it, as it takes a
// clone's sample, so the check's status and summary stay those of a clean
// start, or of the problems it finds.
TEST(CheckTest, WarnsOfASettingsFileEveryUserMayRead) {
  const std::string account = readFile(testsDir() / "fixtures" / "shop.conf");
  const std::string warning =
      "shop.conf: warning: every user may read it, and so try passwords against its hash "
      "offline; make it unreadable to others (chmod o-r shop.conf), readable by the shop's user "
      "as its owner or through its group\n";
  const std::string clean =
      "webshop --check: the shop would start cleanly, with 13 products and no order book\n";
  const struct {
    const char* what;
    fs::perms file;
    fs::perms folder;
    const char* book;  // what orders.db holds; nullptr for no book
    std::string diagnostics;
    std::string output;
    int status;
  } cases[] = {
      {"readable by all", fs::perms(0644), fs::perms(0755), nullptr, warning, clean, 0},
      {"readable by all, and a problem", fs::perms(0604), fs::perms(0711), "Order book\n",
       warning + "orders.db: cannot be used as the order book (file is not a database)\n",
       "webshop --check: 1 problem found\n", 1},
      {"readable by its group", fs::perms(0640), fs::perms(0755), nullptr, "", clean, 0},
      {"in a folder others may not enter", fs::perms(0644), fs::perms(0750), nullptr, "", clean, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    dir.copyFixture("catalogue.dat", "products.dat");
    if (c.book == nullptr) {
      dir.write("shop.conf", account);
    } else {
      dir.write("shop.conf", account + "orderBook = orders.db\n");
      dir.write("orders.db", c.book);
    }
    fs::permissions(dir.path() / "shop.conf", c.file);
    fs::permissions(dir.path(), c.folder);
    const Shop_Run run = runProgram(shopBinary(), {"--check"}, dir, "");
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, c.status);
  }
}

// A book whose write-ahead log or index is no regular file opens in SQLite
// all the same, and then no checkout can record: --check and the start
// both refuse it in one line, as the first checkout would fail.
TEST(CheckTest, BookWhoseLogOrIndexIsNoFileFailsTheCheckAndTheStart) {
  const struct {
    const char* what;
    void (*prepare)(const Work_Dir& dir);
    const char* reason;
  } cases[] = {
      {"a FIFO for the log",
       [](const Work_Dir& dir) {
         ASSERT_EQ(mkfifo((dir.path() / "orders.db-wal").c_str(), 0600), 0);
       },
       "orders.db-wal is not a regular file"},
      {"a folder for the index",
       [](const Work_Dir& dir) { fs::create_directory(dir.path() / "orders.db-shm"); },
       "orders.db-shm is not a regular file"},
      {"a folder for the log",
       [](const Work_Dir& dir) { fs::create_directory(dir.path() / "orders.db-wal"); },
       "orders.db-wal is not a regular file"},
      {"a link to a FIFO for the index",
       [](const Work_Dir& dir) {
         ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
         fs::create_symlink("pipe", dir.path() / "orders.db-shm");
       },
       "orders.db-shm is not a regular file"},
      {"a log the shop may not write",
       [](const Work_Dir& dir) {
         dir.write("orders.db-wal", "");
         fs::permissions(dir.path() / "orders.db-wal", fs::perms::owner_read);
       },
       "orders.db-wal cannot be written: Permission denied"},
  };
  // A test run as root runs the shops as nobody, whom the file modes bind.
  std::string whyNot;
  const std::optional<Run_As> user = userBoundByFileModes(whyNot);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "The test " << whyNot;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, Test_Shop().orderBook("orders.db"));
    dir.handTo(user);
    // The book made by a start, then its companions replaced.
    ASSERT_EQ(runProgram(shopBinary(), {}, dir, "exit\n", user).status, 0);
    fs::remove(dir.path() / "orders.db-wal");
    fs::remove(dir.path() / "orders.db-shm");
    c.prepare(dir);
    dir.handTo(user);
    const std::string line =
        std::string("orders.db: cannot be used as the order book (") + c.reason + ")\n";
    const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "", user);
    EXPECT_EQ(check.diagnostics, line);
    EXPECT_EQ(check.output, "webshop --check: 1 problem found\n");
    EXPECT_EQ(check.status, 1);
    const Shop_Run start = runProgram(shopBinary(), {}, dir, kLogin, user);
    EXPECT_EQ(start.diagnostics, line);
    EXPECT_EQ(start.output, "");
    EXPECT_EQ(start.status, 1);
  }
}

// A path or book name given from outside, holding control bytes, is shown
// escaped in every message of the programs, never sent to the terminal.
TEST(CheckTest, ControlBytesOfABooksPathAreShownEscaped) {
  const std::string unopened =
      " cannot be opened as the order book (unable to open database file)\n";
  const struct {
    const char* what;
    const char* book;  // shop.conf's orderBook
    std::string program;
    std::vector<std::string> arguments;
    const char* existing;  // a file made in the folder first, or nullptr
    std::string diagnostics;
  } cases[] = {
      {"orderBook, at the start",
       "a\x1b[31mb/orders.db",
       shopBinary(),
       {},
       nullptr,
       "a\\e[31mb/orders.db:" + unopened},
      {"orderBook, in --check",
       "a\x1b[31mb/orders.db",
       shopBinary(),
       {"--check"},
       nullptr,
       "a\\e[31mb/orders.db:" + unopened},
      {"webshop-orders --book",
       "orders.db",
       ordersBinary(),
       {"--book", "x\x1b[2Jy.db", "list"},
       nullptr,
       "webshop-orders: x\\e[2Jy.db: cannot be opened (unable to open database file)\n"},
      {"orderBook, for webshop-orders",
       "b\x9b"
       "2J.db",
       ordersBinary(),
       {"list"},
       nullptr,
       "webshop-orders: b\\x9b2J.db: cannot be opened (unable to open database file)\n"},
      {"the backup's target",
       "orders.db",
       ordersBinary(),
       {"backup", "t\x1b]0;x\a.db"},
       "t\x1b]0;x\a.db",
       "webshop-orders: t\\e]0;x\\a.db: exists already; a backup is written to a new file only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, Test_Shop().orderBook(c.book));
    if (c.existing != nullptr) {
      ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
      dir.write(c.existing, "");
    }
    const Shop_Run run = runProgram(c.program, c.arguments, dir, "exit\n");
    EXPECT_EQ(run.diagnostics, c.diagnostics);
    EXPECT_NE(run.status, 0);
  }
}

}  // namespace
