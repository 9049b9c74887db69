// webshop-orders run as a process: help and version, usage errors as main
// reports them, and where it finds the book.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Reports/orders_command_line.h"
#include "shop_process.h"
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
      {{}, "no command; the commands are list, show N, csv, backup FILE and report"},
      {{"--book", "orders.db", "show", "ten"}, "'ten' is not an invoice number"},
      {{"\x1b[2J"},
       "unknown command '\\e[2J'; the commands are list, show N, csv, backup FILE and report"},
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

}  // namespace
