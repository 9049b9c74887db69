// webshop --check on shop folders as an owner leaves them: each problem a
// start-up would report, in its own words, a line of summary, the status,
// and nobody greeted.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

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
       "products.dat: record 2 (Chair) has a price that is not a number; loading stopped there\n",
       "webshop --check: 1 problem found\n", 1},
      {"a price the shop cannot hold",
       Test_Shop().catalogue("Lamp L1 19.99\nTower T1 1e30\nPen P3 1.5\n"), nullptr, false,
       "products.dat: record 2 (Tower) has a price beyond the range of -10000000000 to "
       "10000000000; it was not loaded\n",
       "webshop --check: 1 problem found\n", 1},
      {"a missing account and a bad price",
       Test_Shop().account("", "").catalogue("Lamp L1 19.99\nChair C2 cheap\n"), nullptr, false,
       "shop.conf: shopUsername is missing; add a line 'shopUsername = <user name>'\n"
       "products.dat: record 2 (Chair) has a price that is not a number; loading stopped there\n",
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

}  // namespace
