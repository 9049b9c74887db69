// webshop-orders run as a process: help and version, usage errors as main
// reports them, where it finds the book, and the files it writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Reports/orders_command_line.h"
#include "shop_process.h"
#include "sqlite_shop.h"
#include "test_shop.h"

namespace {

TEST(WebshopOrdersTest, HelpAndVersionGoToStandardOutput) {
  Work_Dir dir;
  const Shop_Run help = runProgram(ordersBinary(), {"--help"}, dir, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: webshop-orders [--book PATH] COMMAND\n", 0), 0u)
      << help.output;
  EXPECT_EQ(help.output, kOrdersUsage);
  EXPECT_EQ(help.diagnostics, "");
  const Shop_Run version = runProgram(ordersBinary(), {"list", "--version"}, dir, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("webshop-orders ", 0), 0u) << version.output;
  EXPECT_EQ(version.diagnostics, "");
}

// The parser's message (orders_command_line_test.cpp has them all) as the
// one line on standard error, status 2, before any book is looked for:
// a shop folder whose book is there changes nothing.
TEST(WebshopOrdersTest, UsageErrorsEndWithStatusTwo) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{},
       "no command; the commands are list, show N, csv, backup FILE, restore FILE, copy SOURCE "
       "TARGET, report and credit N"},
      {{"--book", "orders.db", "show", "ten"}, "'ten' is not an invoice number"},
      {{"\x1b[2J"},
       "unknown command '\\e[2J'; the commands are list, show N, csv, backup FILE, restore FILE, "
       "copy SOURCE TARGET, report and credit N"},
  };
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook("orders.db"));
  ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Shop_Run run = runProgram(ordersBinary(), c.arguments, dir, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics,
              std::string("webshop-orders: ") + c.message + " (see webshop-orders --help)\n");
  }
}

TEST(WebshopOrdersTest, BookThatCannotBeFoundOrReadIsReported) {
  const Test_Shop books = Test_Shop().orderBook("orders.db");
  const struct {
    const char* what;
    std::optional<Test_Shop> shop;  // the folder's shop.conf and catalogue; none when empty
    const char* book;               // written as orders.db; nullptr for none
    std::vector<std::string> arguments;
    const char* message;  // how the one line on standard error starts
  } cases[] = {
      {"no shop.conf",
       std::nullopt,
       nullptr,
       {"list"},
       "webshop-orders: no order book named: run it in a shop's folder or give --book PATH\n"},
      {"shop.conf without an account",
       Test_Shop().account("", "").unset("failedLoginDelay").orderBook("orders.db"),
       nullptr,
       {"list"},
       "webshop-orders: shop.conf: shopUsername is missing"},
      {"no orderBook setting",
       Test_Shop(),
       nullptr,
       {"list"},
       "webshop-orders: shop.conf: sets no orderBook"},
      {"book not made yet", books, nullptr, {"csv"}, "webshop-orders: orders.db: cannot be opened"},
      {"book that is no database",
       books,
       "just text, no database\n",
       {"list"},
       "webshop-orders: orders.db: cannot be used as the order book"},
      {"--book to a missing file",
       books,
       nullptr,
       {"--book", "elsewhere.db", "list"},
       "webshop-orders: elsewhere.db: cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    if (c.shop) {
      writeShop(dir, *c.shop);
    }
    if (c.book != nullptr) {
      dir.write("orders.db", c.book);
    }
    const Shop_Run run = runProgram(ordersBinary(), c.arguments, dir, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics.rfind(c.message, 0), 0u) << run.diagnostics;
    EXPECT_EQ(run.diagnostics.find('\n'), run.diagnostics.size() - 1) << run.diagnostics;
    // Reading never makes a book.
    EXPECT_EQ(std::filesystem::exists(dir.path() / "orders.db"), c.book != nullptr);
  }
}

// The bytes of every file in `dir`, by name.
std::map<std::string, std::string> filesOf(const Work_Dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      files[entry.path().filename().string()] = readFile(entry.path());
    }
  }
  return files;
}

// A page and a backup are written to a new file beside their target and put
// in its place only when whole: never over the book, its logs, shop.conf or
// the catalogue (by name while they are missing, through any link while they
// are there); over another file only with --force (a backup never); and
// whatever the name, as a path.
TEST(WebshopOrdersTest, OutputsNeverReplaceWhatTheyMustNot) {
  const std::vector<std::string> page = {"report", "--html"};
  const std::vector<std::string> backup = {"backup"};
  const struct {
    const char* what;
    std::vector<std::string> command;  // before the target
    const char* target;
    std::vector<std::string> after;  // after the target
    std::function<void(const Work_Dir&)> prepare;
    const char* message;  // on standard error; "" for a target written
  } cases[] = {
      {"page over the book",
       page,
       "orders.db",
       {"--force"},
       nullptr,
       "webshop-orders: orders.db: is the shop's own orders.db, which is never written over\n"},
      {"page over the book's missing log",
       page,
       "orders.db-journal",
       {},
       nullptr,
       "webshop-orders: orders.db-journal: is the shop's own orders.db-journal, which is never "
       "written over\n"},
      {"page over the book's log",
       page,
       "orders.db-wal",
       {"--force"},
       nullptr,
       "webshop-orders: orders.db-wal: is the shop's own orders.db-wal, which is never written "
       "over\n"},
      {"page over the book by another path",
       page,
       "sub/../orders.db",
       {"--force"},
       [](const Work_Dir& dir) { std::filesystem::create_directory(dir.path() / "sub"); },
       "webshop-orders: sub/../orders.db: is the shop's own orders.db, which is never written "
       "over\n"},
      {"page over shop.conf",
       page,
       "shop.conf",
       {"--force"},
       nullptr,
       "webshop-orders: shop.conf: is the shop's own shop.conf, which is never written over\n"},
      {"page over the catalogue",
       page,
       "./products.dat",
       {"--force"},
       nullptr,
       "webshop-orders: ./products.dat: is the shop's own products.dat, which is never written "
       "over\n"},
      {"page through a link to the book",
       page,
       "link.html",
       {"--force"},
       [](const Work_Dir& dir) {
         std::filesystem::create_symlink("orders.db", dir.path() / "link.html");
       },
       "webshop-orders: link.html: is the shop's own orders.db, which is never written over\n"},
      {"page over a hard link of the book",
       page,
       "hard.html",
       {"--force"},
       [](const Work_Dir& dir) {
         std::filesystem::create_hard_link(dir.path() / "orders.db", dir.path() / "hard.html");
       },
       "webshop-orders: hard.html: is the shop's own orders.db, which is never written over\n"},
      {"page over an earlier page",
       page,
       "old.html",
       {},
       [](const Work_Dir& dir) { dir.write("old.html", "yesterday's page"); },
       "webshop-orders: old.html: exists already; give --force to write the page over it\n"},
      {"page over an earlier page, forced",
       page,
       "old.html",
       {"--force"},
       [](const Work_Dir& dir) { dir.write("old.html", "yesterday's page"); },
       ""},
      {"backup over the book's missing log",
       backup,
       "orders.db-journal",
       {},
       nullptr,
       "webshop-orders: orders.db-journal: is the shop's own orders.db-journal, which is never "
       "written over\n"},
      {"backup over the catalogue",
       backup,
       "products.dat",
       {},
       nullptr,
       "webshop-orders: products.dat: is the shop's own products.dat, which is never written "
       "over\n"},
      {"backup named like a URI",
       backup,
       "file:old.db",
       {},
       [](const Work_Dir& dir) { dir.write("old.db", "an older backup"); },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
    if (c.prepare) {
      c.prepare(dir);
    }
    const std::map<std::string, std::string> before = filesOf(dir);
    std::vector<std::string> arguments = c.command;
    arguments.emplace_back(c.target);
    arguments.insert(arguments.end(), c.after.begin(), c.after.end());
    const Shop_Run run = runProgram(ordersBinary(), arguments, dir, "");
    EXPECT_EQ(run.diagnostics, c.message);
    EXPECT_EQ(run.status, *c.message == '\0' ? 0 : 1);
    // The target written, if it was; nothing else changed (but the book's
    // shared memory, which readers use), and nothing left beside it.
    const std::map<std::string, std::string> after = filesOf(dir);
    const std::string written =
        *c.message == '\0' ? std::filesystem::path(c.target).filename().string() : "";
    std::vector<std::string> names;
    std::vector<std::string> expectedNames;
    for (const auto& [name, bytes] : after) {
      names.push_back(name);
    }
    for (const auto& [name, bytes] : before) {
      expectedNames.push_back(name);
      if (name != written && name != "orders.db-shm") {
        EXPECT_TRUE(after.count(name) > 0 && after.at(name) == bytes) << name << " changed";
      }
    }
    if (!written.empty() && before.count(written) == 0) {
      expectedNames.push_back(written);
      std::sort(expectedNames.begin(), expectedNames.end());
    }
    EXPECT_EQ(names, expectedNames);
    if (!written.empty()) {
      EXPECT_TRUE(after.count(written) > 0 &&
                  (before.count(written) == 0 || after.at(written) != before.at(written)))
          << written << " is not written";
    }
  }
}

}  // namespace
