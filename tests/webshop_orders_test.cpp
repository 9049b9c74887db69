// webshop-orders' command line: help, version, usage errors, and where it
// finds the book.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shop_process.h"
#include "test_shop.h"

namespace {

TEST(WebshopOrdersTest, HelpAndVersionGoToStandardOutput) {
  Work_Dir dir;
  const Shop_Run help = runProgram(ordersBinary(), {"--help"}, dir, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: webshop-orders [--book PATH] COMMAND\n", 0), 0u)
      << help.output;
  EXPECT_EQ(help.diagnostics, "");
  const Shop_Run version = runProgram(ordersBinary(), {"list", "--version"}, dir, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("webshop-orders ", 0), 0u) << version.output;
  EXPECT_EQ(version.diagnostics, "");
}

TEST(WebshopOrdersTest, UsageErrorsEndWithStatusTwo) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;  // found in the one line on standard error
  } cases[] = {
      {{}, "no command"},
      {{"sell"}, "unknown command 'sell'"},
      {{"list", "extra"}, "list takes no argument"},
      {{"csv", "1000"}, "csv takes no argument"},
      {{"list", "--raw"}, "unknown option '--raw'"},
      {{"--raw", "csv"}, "unknown option '--raw'"},
      {{"csv", "--tsv"}, "unknown option '--tsv'"},
      {{"report", "--raw"}, "unknown option '--raw'"},
      {{"report", "today"}, "report takes no argument but its options"},
      {{"report", "--from", "2026-02-29"},
       "'2026-02-29' is not a date; --from needs one written YYYY-MM-DD"},
      {{"report", "--to=12/24/2026"},
       "'12/24/2026' is not a date; --to needs one written YYYY-MM-DD"},
      {{"report", "--to"}, "--to needs a date, YYYY-MM-DD"},
      {{"report", "--from", "2026-01-02", "--from=2026-01-03"}, "--from is given twice"},
      {{"report", "--from", "2026-01-03", "--to", "2026-01-02"},
       "--to 2026-01-02 is before --from 2026-01-03"},
      {{"report", "--tsv", "--html", "a.html"}, "report takes --tsv or --html, not both"},
      {{"report", "--html"}, "--html needs the name of the file to write"},
      {{"report", "--html", "a.html", "--html=b.html"}, "--html is given twice"},
      {{"show"}, "show takes one invoice number"},
      {{"show", "1000", "1001"}, "show takes one invoice number"},
      {{"show", "ten"}, "'ten' is not an invoice number"},
      {{"show", "-1"}, "unknown option '-1'"},
      {{"show", "99999999999"}, "'99999999999' is not an invoice number"},
      {{"--book"}, "--book needs the path of the book"},
      {{"--book=", "list"}, "--book needs the path of the book"},
      {{"--book", "a.db", "--book", "b.db", "list"}, "--book is given twice"},
      {{"--verbose", "list"}, "unknown option '--verbose'"},
      {{"\x1b[2J"}, "unknown command '\\e[2J'"},
  };
  Work_Dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Shop_Run run = runProgram(ordersBinary(), c.arguments, dir, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics.rfind("webshop-orders: ", 0), 0u) << run.diagnostics;
    EXPECT_NE(run.diagnostics.find(c.message), std::string::npos) << run.diagnostics;
    EXPECT_EQ(run.diagnostics.find('\n'), run.diagnostics.size() - 1) << run.diagnostics;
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
