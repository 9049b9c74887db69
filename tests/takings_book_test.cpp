// webshop-orders report on real books of both kinds, made through real
// checkouts at two tills: the tables per day, product and till for the whole
// book and for ranges of days, in two time zones whose day boundaries
// differ, checked against the csv of the same book; and the HTML page in a
// real browser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Money/money.h"
#include "book_kinds.h"
#include "preloadable_shim.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

constexpr char kNewYork[] = "America/New_York";

// The address space a report of two invoices must fit in: a few times what
// it takes, a fraction of what a table of every day from 2026 to 9999 would.
constexpr long kAddressSpace = 160L << 20;

// The checkouts, in the order the two tills made them, and the time the test
// gives each in the book (UTC). Catalogue numbers: 0 Lamp 19.99, 1 Chair 49,
// 2 Pen 1.5, 4 Mug 0.1, 5 Plate 0.2, 6 Fan 24.5, 7 Rug 1e6.
const struct {
  int till;          // 0 or 1
  const char* adds;  // the menu input that fills the order
  const char* time;  // when the book says it was recorded
} kCheckouts[] = {
    {0, "a\n0\na\n1\n", "2026-12-21T15:00:00Z"},  // 68.99; New York: 10:00 on the 21st
    {1, "a\n2\n", "2026-12-22T02:30:00Z"},        // 1.5; New York: 21:30 on the 21st
    {0, "a\n4\na\n5\n", "2026-12-22T04:59:59Z"},  // 0.3; New York: the 21st's last second
    {1, "a\n7\n", "2026-12-22T05:00:00Z"},        // 1e6; New York: midnight of the 22nd
    {0, "", "2026-12-23T23:30:00Z"},              // an empty order
    {1, "a\n6\na\n0\n", "2026-12-24T00:30:00Z"},  // 44.49; New York: 19:30 on the 23rd
};

const char* const kTills[] = {"till-a", "Till <B> & \"Co\""};

// Catalogue number 13, after the 13 products of the test catalogue.
constexpr char kHostileProduct[] = "<script>alert(1)</script> \"q\"&amp; 2.5";
constexpr char kHostileProductNumber[] = "13";

// Written with \n; each table ends with a blank line.
constexpr char kProductsOfTheWholeBook[] =
    "product\tmodel\tsold\tamount\n"
    "Rug\tR4\t1\t1000000.00\n"
    "Chair\tC2\t1\t49.00\n"
    "Lamp\tL1\t2\t39.98\n"
    "Fan\tF9\t1\t24.50\n"
    "Pen\tP3\t1\t1.50\n"
    "Plate\tP2\t1\t0.20\n"
    "Mug\tM1\t1\t0.10\n"
    "\n";

class Takings_Test : public ::testing::TestWithParam<Book_Kind> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << GetParam().name << " books cannot be made here";
    }
    setting = GetParam().makeBook(dirs[0]);
    // The second till's folder names the same book.
    const std::string shared =
        setting.rfind("postgres", 0) == 0 ? setting : (dirs[0].path() / setting).string();
    // The test catalogue, and after it a product whose name and model a
    // page must show as text.
    const std::string catalogue = testCatalogue() + kHostileProduct + "\n";
    for (int till = 0; till < 2; ++till) {
      writeShop(dirs[till], Test_Shop()
                                .orderBook(till == 0 ? setting : shared)
                                .tillName(kTills[till])
                                .catalogue(catalogue));
    }
  }

  // Checks out every order at its till, then sets the times the book keeps.
  void checkOut() {
    int invoice = 1000;
    for (const auto& checkout : kCheckouts) {
      const Shop_Run run =
          runProgram(shopBinary(), dirs[checkout.till],
                     login("Customer " + std::to_string(invoice), "Some Street 1") + checkout.adds +
                         "c\nexit\n");
      ASSERT_EQ(run.status, 0) << run.diagnostics;
      ASSERT_NE(run.output.find("Invoice Number: " + std::to_string(invoice) + "\n"),
                std::string::npos)
          << run.output;
      GetParam().execute(dirs[0], setting,
                         std::string("UPDATE invoices SET time = '") + checkout.time +
                             "' WHERE invoice = " + std::to_string(invoice));
      ++invoice;
    }
  }

  // Checks out a pen (1.50) at the first till for each of `times`, and gives
  // each invoice its time; the first is numbered `invoice`.
  void checkOutAt(const std::vector<std::string>& times, int invoice = 1000) {
    for (const std::string& time : times) {
      const Shop_Run run =
          runProgram(shopBinary(), dirs[0], login("Customer", "Street 1") + "a\n2\nc\nexit\n");
      ASSERT_EQ(run.status, 0) << run.diagnostics;
      GetParam().execute(
          dirs[0], setting,
          "UPDATE invoices SET time = '" + time + "' WHERE invoice = " + std::to_string(invoice++));
    }
  }

  // webshop-orders with TZ set to `zone`, in the first till's folder.
  Shop_Run orders(const std::string& zone, const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"TZ=" + zone, ordersBinary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/env", command, dirs[0], "");
  }

  // The report's text, which must come without a word on standard error.
  std::string report(const std::string& zone, const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {"report"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Shop_Run run = orders(zone, arguments);
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    EXPECT_EQ(run.diagnostics, "");
    return run.output;
  }

  Work_Dir dirs[2];
  std::string setting;
};

TEST_P(Takings_Test, TablesPerDayProductAndTillInTwoTimeZones) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  const std::string tills =
      "till\tinvoices\ttotal\n"
      "Till <B> & \"Co\"\t3\t1000045.99\n"
      "till-a\t3\t69.29\n"
      "\n";
  const struct {
    const char* zone;
    std::vector<std::string> range;
    std::string expected;
  } kCases[] = {
      {"UTC",
       {},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t1\t2\t68.99\n"
       "2026-12-22\t3\t4\t1000001.80\n"
       "2026-12-23\t1\t0\t0.00\n"
       "2026-12-24\t1\t2\t44.49\n"
       "\n" +
           std::string(kProductsOfTheWholeBook) + tills + "grand total\t6\t8\t1000115.28\n"},
      {kNewYork,
       {"--tsv"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t3\t5\t70.79\n"
       "2026-12-22\t1\t1\t1000000.00\n"
       "2026-12-23\t2\t2\t44.49\n"
       "\n" +
           std::string(kProductsOfTheWholeBook) + tills + "grand total\t6\t8\t1000115.28\n"},
      {"UTC",
       {"--from", "2026-12-22", "--to", "2026-12-22"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-22\t3\t4\t1000001.80\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Rug\tR4\t1\t1000000.00\n"
       "Pen\tP3\t1\t1.50\n"
       "Plate\tP2\t1\t0.20\n"
       "Mug\tM1\t1\t0.10\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "Till <B> & \"Co\"\t2\t1000001.50\n"
       "till-a\t1\t0.30\n"
       "\n"
       "grand total\t3\t4\t1000001.80\n"},
      {kNewYork,
       {"--from=2026-12-22", "--to=2026-12-23"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-22\t1\t1\t1000000.00\n"
       "2026-12-23\t2\t2\t44.49\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Rug\tR4\t1\t1000000.00\n"
       "Fan\tF9\t1\t24.50\n"
       "Lamp\tL1\t1\t19.99\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "Till <B> & \"Co\"\t2\t1000044.49\n"
       "till-a\t1\t0.00\n"
       "\n"
       "grand total\t3\t3\t1000044.49\n"},
      {kNewYork,
       {"--to", "2026-12-21"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t3\t5\t70.79\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Chair\tC2\t1\t49.00\n"
       "Lamp\tL1\t1\t19.99\n"
       "Pen\tP3\t1\t1.50\n"
       "Plate\tP2\t1\t0.20\n"
       "Mug\tM1\t1\t0.10\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "Till <B> & \"Co\"\t1\t1.50\n"
       "till-a\t2\t69.29\n"
       "\n"
       "grand total\t3\t5\t70.79\n"},
      {"UTC",
       {"--from", "2026-12-24"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-24\t1\t2\t44.49\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Fan\tF9\t1\t24.50\n"
       "Lamp\tL1\t1\t19.99\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "Till <B> & \"Co\"\t1\t44.49\n"
       "\n"
       "grand total\t1\t2\t44.49\n"},
      {kNewYork,
       {"--from", "2027-01-01"},
       "date\tinvoices\tproducts\ttotal\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "\n"
       "grand total\t0\t0\t0.00\n"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(std::string(testCase.zone) + " " + ::testing::PrintToString(testCase.range));
    EXPECT_EQ(report(testCase.zone, testCase.range), testCase.expected);
  }
}

// The sums of the csv's total column (as a spreadsheet adds it up: an
// invoice's total stands on its first row only) and of its price column.
struct Csv_Sums {
  Money totals;
  Money prices;
  std::size_t invoices = 0;  // rows with a total
};

Csv_Sums sumsOfCsv(const std::string& csv) {
  Csv_Sums sums;
  std::istringstream rows(csv);
  std::string row;
  std::getline(rows, row);
  std::vector<std::string> header;
  {
    std::istringstream cells(row.substr(0, row.find('\r')));
    for (std::string cell; std::getline(cells, cell, ',');) {
      header.push_back(cell);
    }
  }
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  const std::size_t totalAt = column("total");
  const std::size_t priceAt = column("price");
  EXPECT_LT(totalAt, header.size()) << "the csv has no total column";
  EXPECT_LT(priceAt, header.size()) << "the csv has no price column";
  while (std::getline(rows, row)) {
    // The test's texts hold no comma or quote, so a row splits at commas.
    std::vector<std::string> cells;
    std::istringstream fields(row.substr(0, row.find('\r')));
    for (std::string cell; std::getline(fields, cell, ',');) {
      cells.push_back(cell);
    }
    cells.resize(header.size());
    Money amount;
    if (!cells[totalAt].empty()) {
      EXPECT_EQ(Money::parse(cells[totalAt], amount), Money::Parse_Result::exact) << row;
      sums.totals += amount;
      ++sums.invoices;
    }
    if (!cells[priceAt].empty()) {
      EXPECT_EQ(Money::parse(cells[priceAt], amount), Money::Parse_Result::exact) << row;
      sums.prices += amount;
    }
  }
  return sums;
}

TEST_P(Takings_Test, GrandTotalIsTheCsvsTotalsAndThePricesSold) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  const Shop_Run csv = orders("UTC", {"csv", "--raw"});
  ASSERT_EQ(csv.status, 0) << csv.diagnostics;
  const Csv_Sums sums = sumsOfCsv(csv.output);
  const std::string report = this->report(kNewYork, {});
  const std::string grandTotal = report.substr(report.rfind("grand total\t"));
  EXPECT_EQ(grandTotal, "grand total\t6\t8\t" + sums.totals.plainText() + "\n");
  EXPECT_EQ(sums.totals, sums.prices);
  EXPECT_EQ(sums.invoices, std::size(kCheckouts));
  EXPECT_EQ(sums.totals.plainText(), "1000115.28");
}

// What Chromium writes on standard error when it cannot start its sandbox,
// as where the system gives it no user namespace (a container without
// them) or no namespace for its processes.
constexpr const char* kNoSandbox[] = {"No usable sandbox!", "Failed to move to new namespace"};

// Why `run`, a start of the browser, could not run it here, or "" when it
// could: the sandbox could not start, or as root no network namespace of
// its own could be made for it (unshare says so).
std::string whyTheBrowserCannotRun(const Shop_Run& run) {
  if (run.status == 0) {
    return "";
  }
  const auto lineWith = [&run](std::size_t at) {
    const std::size_t start = run.diagnostics.rfind('\n', at);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return run.diagnostics.substr(from, run.diagnostics.find('\n', at) - from);
  };
  if (run.diagnostics.rfind("unshare: ", 0) == 0) {
    return "this system gives the test no network namespace of its own to run Chromium in: " +
           lineWith(0);
  }
  for (const char* noSandbox : kNoSandbox) {
    const std::size_t at = run.diagnostics.find(noSandbox);
    if (at != std::string::npos) {
      return "Chromium cannot start its sandbox here (a system that gives it no user namespace "
             "does so): " +
             lineWith(at);
    }
  }
  return "";
}

// What a run of the browser gave.
struct Browsed {
  std::string dom;     // the DOM as the browser built it
  std::string whyNot;  // why the browser could not run here; "" when it ran
};

// How this test runs headless Chromium with no network to reach: the
// program, and its arguments before the page's.
struct Browser_Command {
  std::string program;
  std::vector<std::string> arguments;
};

Browser_Command browserCommand(const Work_Dir& dir, const std::string& profile) {
  Browser_Command browser;
  const bool root = geteuid() == 0;
  if (root) {
    // A network namespace of its own, with no interface but a down loopback.
    browser.arguments = {"-n", "/usr/bin/chromium"};
  }
  const std::vector<std::string> options = {
      "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
      "--user-data-dir=" + (dir.path() / profile).string(),
      // Whatever the page asked for would go nowhere: no name resolves, no proxy answers.
      "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
      "--window-size=1000,1400"};
  browser.arguments.insert(browser.arguments.end(), options.begin(), options.end());
  if (root) {
    // Chromium refuses to run as root in its sandbox.
    browser.arguments.push_back("--no-sandbox");
  }
  browser.program = root ? "/usr/bin/unshare" : "/usr/bin/chromium";
  return browser;
}

// Runs headless Chromium on the page at `page` with no network to reach:
// its DOM as the browser built it, and a screenshot into `screenshot`.
Browsed browse(const Work_Dir& dir, const std::filesystem::path& page,
               const std::filesystem::path& screenshot) {
  const Browser_Command browser = browserCommand(dir, "browser-profile");
  std::vector<std::string> dump = browser.arguments;
  dump.push_back("--dump-dom");
  dump.push_back("file://" + page.string());
  const Shop_Run dom = runProgram(browser.program, dump, dir, "");
  const std::string whyNot = whyTheBrowserCannotRun(dom);
  if (!whyNot.empty()) {
    return {"", whyNot};
  }
  EXPECT_EQ(dom.status, 0) << dom.diagnostics;
  std::vector<std::string> shoot = browser.arguments;
  shoot.push_back("--screenshot=" + screenshot.string());
  shoot.push_back("file://" + page.string());
  const Shop_Run shot = runProgram(browser.program, shoot, dir, "");
  EXPECT_EQ(shot.status, 0) << shot.diagnostics;
  return {dom.output, ""};
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST_P(Takings_Test, PageShowsEachDayAndTheTotalsInABrowser) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  // One more sale, of the product whose texts are markup.
  const Shop_Run run = runProgram(
      shopBinary(), dirs[0],
      login("Customer <i>", "Some Street 1") + "a\n" + kHostileProductNumber + "\nc\nexit\n");
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  GetParam().execute(dirs[0], setting,
                     "UPDATE invoices SET time = '2026-12-24T10:00:00Z' WHERE invoice = 1006");
  const std::string text = report(kNewYork, {});
  const Shop_Run made = orders(kNewYork, {"report", "--html", "takings.html"});
  ASSERT_EQ(made.status, 0) << made.diagnostics;
  EXPECT_EQ(made.output + made.diagnostics, "");
  const std::string html = readFile(dirs[0].path() / "takings.html");
  // Nothing that a browser would run or fetch.
  for (const char* fetching : {"<script", "src=", "href=", "url(", "@import", "<link"}) {
    EXPECT_EQ(html.find(fetching), std::string::npos) << fetching;
  }

  const Browsed browsed =
      browse(dirs[0], dirs[0].path() / "takings.html", dirs[0].path() / "takings.png");
  if (!browsed.whyNot.empty()) {
    GTEST_SKIP() << "the page was made and checked as text; it was not shown in a browser, as "
                 << browsed.whyNot;
  }
  const std::string& dom = browsed.dom;
  // One bar per day of the text report, with its date and total.
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::size_t days = 0;
  while (std::getline(lines, line) && !line.empty()) {
    const std::string date = line.substr(0, line.find('\t'));
    const std::string total = line.substr(line.rfind('\t') + 1);
    Money amount;
    ASSERT_EQ(Money::parse(total, amount), Money::Parse_Result::exact) << line;
    EXPECT_NE(dom.find("data-day=\"" + date + "\" data-total=\"" + total + "\"><title>" + date +
                       ": " + amount.groupedText() + "</title>"),
              std::string::npos)
        << line;
    ++days;
  }
  EXPECT_EQ(days, 4U);
  EXPECT_EQ(occurrences(dom, "<g class=\"bar"), days);
  EXPECT_EQ(text.substr(text.rfind("grand total\t")), "grand total\t7\t9\t1000117.78\n");
  EXPECT_NE(dom.find("Grand total: <span class=\"invoices\">7</span> invoices, <span "
                     "class=\"products\">9</span> products, <span "
                     "class=\"total\">1,000,117.78</span>"),
            std::string::npos);
  // The book's markup is text on the page: no element of it in the DOM.
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<b>"), std::string::npos);
  EXPECT_NE(dom.find("<td class=\"text\">&lt;script&gt;alert(1)&lt;/script&gt;</td><td "
                     "class=\"key\">\"q\"&amp;amp;</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("<td class=\"text\">Till &lt;B&gt; &amp; \"Co\"</td>"), std::string::npos);

  // The screenshot shows a page, and the bars in their colour on it.
  const Shop_Run png = runProgram("/usr/bin/python3",
                                  {(testsDir() / "png_colours.py").string(),
                                   (dirs[0].path() / "takings.png").string(), "2a6db0"},
                                  dirs[0], "");
  ASSERT_EQ(png.status, 0) << png.diagnostics;
  std::istringstream figures(png.output);
  int width = 0;
  int height = 0;
  int colours = 0;
  int barPixels = 0;
  figures >> width >> height >> colours >> barPixels;
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 1400);
  EXPECT_GT(colours, 2);
  EXPECT_GT(barPixels, 28 * 100) << "the highest bar is 28 pixels wide and 240 high";
}

// What page_layout.py told of a page, a fact a line, by its first word.
std::vector<std::string> factsOf(const std::string& output, const std::string& kind) {
  std::vector<std::string> facts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kind + " ", 0) == 0) {
      facts.push_back(line.substr(kind.size() + 1));
    }
  }
  return facts;
}

// A product whose name and model are single long words, sold for an amount
// of many digits: the widest cells a table of the page gets.
constexpr char kLongProduct[] =
    "Extraordinarily-long-product-name-without-a-space MODEL-2026-XL-000123456789 999999.99";
constexpr char kLongProductNumber[] = "14";

// On a phone (320 and 390 pixels wide, the page's viewport honoured), on a
// desk (1280) and on paper, nothing reaches beyond the screen's sides but
// inside a box that scrolls, whose table keeps its first column and its
// amounts in sight at either end; at the desk the grand total is seen
// without scrolling. A page without the viewport's <meta> would be laid out
// 980 pixels wide on the phone, which the test would tell.
TEST_P(Takings_Test, PageFitsEveryScreenAndPaper) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  // The long product after the markup one, sold twice.
  std::ofstream(dirs[0].path() / "products.dat") << testCatalogue() << kHostileProduct << "\n"
                                                 << kLongProduct << "\n";
  const Shop_Run run = runProgram(shopBinary(), dirs[0],
                                  login("Customer", "Some Street 1") + "a\n" + kLongProductNumber +
                                      "\na\n" + kLongProductNumber + "\nc\nexit\n");
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const Shop_Run made = orders(kNewYork, {"report", "--html", "takings.html"});
  ASSERT_EQ(made.status, 0) << made.diagnostics;
  const std::string page = (dirs[0].path() / "takings.html").string();
  ASSERT_NE(readFile(page).find("MODEL-2026-XL-000123456789"), std::string::npos);

  const Browser_Command browser = browserCommand(dirs[0], "layout-profile");
  const struct {
    int width;
    int height;
    const char* media;
    bool scrolls;  // whether a table must scroll in its box
  } screens[] = {
      {320, 640, "screen", true},
      {390, 844, "screen", true},
      {1280, 800, "screen", false},
      {700, 1000, "print", false},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(std::to_string(screen.width) + " " + screen.media);
    std::vector<std::string> arguments = {(testsDir() / "page_layout.py").string(),
                                          page,
                                          std::to_string(screen.width),
                                          std::to_string(screen.height),
                                          screen.media,
                                          "--",
                                          browser.program};
    arguments.insert(arguments.end(), browser.arguments.begin(), browser.arguments.end());
    const Shop_Run layout = runProgram("/usr/bin/python3", arguments, dirs[0], "");
    const std::string whyNot = whyTheBrowserCannotRun(layout);
    if (!whyNot.empty()) {
      GTEST_SKIP() << "the page was not laid out in a browser, as " << whyNot;
    }
    ASSERT_EQ(layout.status, 0) << layout.diagnostics;
    const std::vector<std::string> viewport = factsOf(layout.output, "viewport");
    ASSERT_EQ(viewport.size(), 1U) << layout.output;
    std::istringstream size(viewport[0]);
    int width = 0;
    int height = 0;
    size >> width >> height;
    // The page's width is the screen's, but for a scroll bar at the desk.
    EXPECT_LE(width, screen.width);
    EXPECT_GE(width, screen.width - 20);
    EXPECT_EQ(factsOf(layout.output, "page"), std::vector<std::string>{std::to_string(width)});
    EXPECT_EQ(factsOf(layout.output, "overflow"), std::vector<std::string>{}) << layout.output;
    EXPECT_EQ(factsOf(layout.output, "hidden"), std::vector<std::string>{}) << layout.output;
    bool tableScrolls = false;
    for (const std::string& box : factsOf(layout.output, "box")) {
      std::istringstream fields(box);
      std::string name;
      int scrollWidth = 0;
      int boxWidth = 0;
      fields >> name >> scrollWidth >> boxWidth;
      tableScrolls = tableScrolls || (name == "products" && scrollWidth > boxWidth);
    }
    EXPECT_EQ(tableScrolls, screen.scrolls) << layout.output;
    const std::vector<std::string> total = factsOf(layout.output, "total");
    ASSERT_EQ(total.size(), 1U) << layout.output;
    double top = 0;
    double bottom = 0;
    std::istringstream(total[0]) >> top >> bottom;
    EXPECT_GT(top, 0);
    if (screen.width == 1280) {
      EXPECT_LE(bottom, height) << "the grand total is below the fold";
    }
    if (std::string(screen.media) == "print") {
      const std::vector<std::string> pdf = factsOf(layout.output, "pdf");
      ASSERT_EQ(pdf.size(), 1U) << layout.output;
      EXPECT_GT(std::stoul(pdf[0]), 1000U);
    }
  }
}

// The parts of the chart's slots, in order, and of those with invoices the
// totals: "09:00=3.00" for a bar, "10:00" for an empty slot.
std::vector<std::string> slotsOf(const std::string& html, const std::string& unit) {
  std::vector<std::string> slots;
  const std::string attribute = " data-" + unit + "=\"";
  for (std::size_t at = html.find("<g class=\""); at != std::string::npos;
       at = html.find("<g class=\"", at + 1)) {
    const std::size_t part = html.find(attribute, at);
    if (part == std::string::npos || part > html.find('>', at)) {
      ADD_FAILURE() << "a slot without its part: " << html.substr(at, 80);
      continue;
    }
    const std::size_t begin = part + attribute.size();
    std::string slot = html.substr(begin, html.find('"', begin) - begin);
    const std::size_t total = html.find(" data-total=\"", at);
    if (total != std::string::npos && total < html.find('>', at)) {
      const std::size_t from = total + 13;
      slot += "=" + html.substr(from, html.find('"', from) - from);
    }
    slots.push_back(slot);
  }
  return slots;
}

// A day is charted by its hours, a span of days by each of them, a day
// without invoices an empty slot; two years by their months.
TEST_P(Takings_Test, ChartHasASlotForEveryPartOfTheRange) {
  ASSERT_NO_FATAL_FAILURE(
      checkOutAt({"2026-12-21T08:15:00Z", "2026-12-21T08:59:59Z", "2026-12-21T17:00:00Z",
                  "2026-12-24T12:00:00Z", "2026-12-30T23:59:59Z", "2025-01-01T00:00:00Z"}));
  const auto chart = [&](const std::vector<std::string>& days, const std::string& unit) {
    std::vector<std::string> arguments = {"report", "--html", "chart.html", "--force"};
    arguments.insert(arguments.end(), days.begin(), days.end());
    const Shop_Run made = orders("UTC", arguments);
    EXPECT_EQ(made.status, 0) << made.diagnostics;
    const std::string html = readFile(dirs[0].path() / "chart.html");
    EXPECT_NE(html.find("aria-label=\"Takings per " + unit + "\""), std::string::npos);
    return slotsOf(html, unit);
  };
  std::vector<std::string> hours;
  for (int hour = 0; hour < 24; ++hour) {
    const std::string name = (hour < 10 ? "0" : "") + std::to_string(hour) + ":00";
    hours.push_back(hour == 8 ? name + "=3.00" : hour == 17 ? name + "=1.50" : name);
  }
  EXPECT_EQ(chart({"--from", "2026-12-21", "--to", "2026-12-21"}, "hour"), hours);
  EXPECT_EQ(chart({"--from", "2026-12-21", "--to", "2026-12-30"}, "day"),
            (std::vector<std::string>{"2026-12-21=4.50", "2026-12-22", "2026-12-23",
                                      "2026-12-24=1.50", "2026-12-25", "2026-12-26", "2026-12-27",
                                      "2026-12-28", "2026-12-29", "2026-12-30=1.50"}));
  std::vector<std::string> months;
  for (int month = 0; month < 24; ++month) {
    const int year = 2025 + month / 12;
    const std::string name =
        std::to_string(year) + "-" + (month % 12 < 9 ? "0" : "") + std::to_string(month % 12 + 1);
    months.push_back(month == 0 ? name + "=1.50" : month == 23 ? name + "=7.50" : name);
  }
  EXPECT_EQ(chart({"--from", "2025-01-01", "--to", "2026-12-31"}, "month"), months);
  // The whole book spans the same days, its ends those of its invoices.
  EXPECT_EQ(chart({}, "month"), months);
}

// The days as people say them, against a small book and a clock the test
// sets: the report and the csv take the same invoices.
TEST_P(Takings_Test, RangesAsPeopleSayThem) {
  // Invoices 1000 to 1006.
  ASSERT_NO_FATAL_FAILURE(
      checkOutAt({"2026-12-25T09:00:00Z", "2026-12-24T23:59:59Z", "2026-12-16T00:00:00Z",
                  "2026-12-15T23:00:00Z", "2026-12-01T00:00:00Z", "2026-11-30T12:00:00Z",
                  "2024-02-29T12:00:00Z"}));
  const Preloadable_Shim shim;
  // 2026-12-25 12:00 UTC; in Kiritimati (UTC+14) 02:00 on the 26th.
  const std::string clock = "WEBSHOP_SHIM_CLOCK=1798200000";
  const auto run = [&](const char* zone, std::vector<std::string> arguments) {
    std::vector<std::string> command = {"LD_PRELOAD=" + shim.path(), clock,
                                        "ASAN_OPTIONS=verify_asan_link_order=0",
                                        std::string("TZ=") + zone, ordersBinary()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const Shop_Run ran = runProgram("/usr/bin/env", command, dirs[0], "");
    EXPECT_EQ(ran.status, 0) << ran.diagnostics;
    EXPECT_EQ(ran.diagnostics, "");
    return ran.output;
  };
  const struct {
    const char* zone;
    std::vector<std::string> days;
    std::string title;  // the report's at a terminal
    std::vector<int> invoices;
  } cases[] = {
      {"UTC", {"--today"}, "Takings of 2026-12-25", {1000}},
      {"UTC", {"--yesterday"}, "Takings of 2026-12-24", {1001}},
      {"UTC", {"--days", "1"}, "Takings of 2026-12-25", {1000}},
      {"UTC", {"--days=10"}, "Takings from 2026-12-16 to 2026-12-25", {1000, 1001, 1002}},
      {"UTC", {"--days", "11"}, "Takings from 2026-12-15 to 2026-12-25", {1000, 1001, 1002, 1003}},
      {"UTC", {"--month"}, "Takings from 2026-12-01 to 2026-12-31", {1000, 1001, 1002, 1003, 1004}},
      {"UTC", {"--month", "2026-11"}, "Takings from 2026-11-01 to 2026-11-30", {1005}},
      {"UTC", {"--month=2024-02"}, "Takings from 2024-02-01 to 2024-02-29", {1006}},
      {"UTC",
       {"--from", "2026-12-01", "--to", "2026-12-15"},
       "Takings from 2026-12-01 to 2026-12-15",
       {1003, 1004}},
      {"Pacific/Kiritimati", {"--today"}, "Takings of 2026-12-26", {}},
      {"Pacific/Kiritimati", {"--yesterday"}, "Takings of 2026-12-25", {1000, 1001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + ::testing::PrintToString(c.days));
    std::vector<std::string> report = {"report"};
    report.insert(report.end(), c.days.begin(), c.days.end());
    const std::string text = run(c.zone, report);
    EXPECT_EQ(text.substr(text.rfind("grand total\t")),
              "grand total\t" + std::to_string(c.invoices.size()) + "\t" +
                  std::to_string(c.invoices.size()) + "\t" +
                  Money::fromMicros(1'500'000 * static_cast<std::int64_t>(c.invoices.size()))
                      .plainText() +
                  "\n");
    report.insert(report.end(), {"--html", "range.html", "--force"});
    run(c.zone, report);
    const std::string html = readFile(dirs[0].path() / "range.html");
    EXPECT_NE(html.find("<h1>" + c.title + "</h1>"), std::string::npos);
    std::vector<std::string> csv = {"csv"};
    csv.insert(csv.end(), c.days.begin(), c.days.end());
    std::istringstream rows(run(c.zone, csv));
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row, "invoice,time,name,address,till,slot,product,model,price,total,kind,credits\r");
    std::vector<int> invoices;
    while (std::getline(rows, row)) {
      invoices.push_back(std::stoi(row.substr(0, row.find(','))));
    }
    std::sort(invoices.begin(), invoices.end());
    EXPECT_EQ(invoices, c.invoices);
  }
}

// At a terminal the report is for reading: a title and aligned columns,
// unless --tsv asks for the tabs.
TEST_P(Takings_Test, AtATerminalColumnsAlignUnlessTsvIsAskedFor) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  const auto atTerminal = [&](std::vector<std::string> arguments) {
    Program_Start start;
    start.arguments = std::move(arguments);
    start.terminal = true;
    start.rawOutput = true;
    start.inChild = [] { setenv("TZ", kNewYork, 1); };
    Shop_Dialogue dialogue(ordersBinary(), dirs[0], start);
    EXPECT_EQ(dialogue.finish(), 0);
    return dialogue.output();
  };
  EXPECT_EQ(atTerminal({"report", "--from", "2026-12-21", "--to", "2026-12-22"}),
            "Takings from 2026-12-21 to 2026-12-22, days in America/New_York\n"
            "\n"
            "date        invoices  products         total\n"
            "2026-12-21         3         5         70.79\n"
            "2026-12-22         1         1  1,000,000.00\n"
            "\n"
            "product  model  sold        amount\n"
            "Rug      R4        1  1,000,000.00\n"
            "Chair    C2        1         49.00\n"
            "Lamp     L1        1         19.99\n"
            "Pen      P3        1          1.50\n"
            "Plate    P2        1          0.20\n"
            "Mug      M1        1          0.10\n"
            "\n"
            "till             invoices         total\n"
            "Till <B> & \"Co\"         2  1,000,001.50\n"
            "till-a                  2         69.29\n"
            "\n"
            "grand total: 4 invoices, 6 products, 1,000,070.79\n");
  EXPECT_EQ(atTerminal({"report", "--tsv", "--from", "2026-12-23"}),
            report(kNewYork, {"--from", "2026-12-23"}));
}

// The list at a terminal is for reading: a heading, local times and
// grouped totals; through a pipe it keeps the book's form, whatever TZ says.
TEST_P(Takings_Test, ListAtATerminalHasAHeadingAndLocalTimes) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  Program_Start start;
  start.arguments = {"list"};
  start.terminal = true;
  start.rawOutput = true;
  start.inChild = [] { setenv("TZ", kNewYork, 1); };
  Shop_Dialogue dialogue(ordersBinary(), dirs[0], start);
  EXPECT_EQ(dialogue.finish(), 0);
  EXPECT_EQ(dialogue.output(),
            "number  time                     customer       products         total  till      "
            "       kind     credits\n"
            "  1000  2026-12-21 10:00:00 EST  Customer 1000         2         68.99  till-a    "
            "       invoice\n"
            "  1001  2026-12-21 21:30:00 EST  Customer 1001         1          1.50  Till <B> & "
            "\"Co\"  invoice\n"
            "  1002  2026-12-21 23:59:59 EST  Customer 1002         2          0.30  till-a    "
            "       invoice\n"
            "  1003  2026-12-22 00:00:00 EST  Customer 1003         1  1,000,000.00  Till <B> & "
            "\"Co\"  invoice\n"
            "  1004  2026-12-23 18:30:00 EST  Customer 1004         0          0.00  till-a    "
            "       invoice\n"
            "  1005  2026-12-23 19:30:00 EST  Customer 1005         2         44.49  Till <B> & "
            "\"Co\"  invoice\n");
  const Shop_Run piped = orders(kNewYork, {"list"});
  EXPECT_EQ(piped.status, 0) << piped.diagnostics;
  EXPECT_EQ(piped.output.substr(0, piped.output.find('\n') + 1),
            "1000\t2026-12-21T15:00:00Z\tCustomer 1000\t2\t68.99\ttill-a\tinvoice\t\n");
  // Local days need a zone the system knows, as the report's do.
  const Shop_Run csv = orders("Europe/Berln", {"csv", "--today"});
  EXPECT_EQ(csv.status, 2);
  EXPECT_EQ(csv.output, "");
  EXPECT_NE(csv.diagnostics.find("this system knows no such time zone"), std::string::npos);
}

// The page names the shop as shop.conf's shopName does, or else the machine.
TEST_P(Takings_Test, PageNamesTheShopOrTheMachine) {
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-21T23:30:00Z"}));
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const auto shopOfPage = [&]() {
    const Shop_Run made = orders("UTC", {"report", "--html", "named.html", "--force"});
    EXPECT_EQ(made.status, 0) << made.diagnostics;
    const std::string html = readFile(dirs[0].path() / "named.html");
    const std::size_t at = html.find("<p class=\"shop\">");
    return at == std::string::npos ? std::string("(none)")
                                   : html.substr(at + 16, html.find("</p>", at) - at - 16);
  };
  EXPECT_EQ(shopOfPage(), host);
  writeShop(dirs[0], Test_Shop()
                         .orderBook(setting)
                         .tillName(kTills[0])
                         .set("shopName", "Corner Shop <North> & Sons")
                         .catalogue(testCatalogue() + kHostileProduct + "\n"));
  EXPECT_EQ(shopOfPage(), "Corner Shop &lt;North&gt; &amp; Sons");
}

TEST_P(Takings_Test, PageOfDaysWithoutSalesSaysSoAndAFileThatCannotBeWrittenIsReported) {
  ASSERT_NO_FATAL_FAILURE(checkOut());
  const Shop_Run empty = orders("UTC", {"report", "--from", "2027-01-01", "--html", "empty.html"});
  ASSERT_EQ(empty.status, 0) << empty.diagnostics;
  const std::string html = readFile(dirs[0].path() / "empty.html");
  EXPECT_NE(html.find("<p class=\"empty\">No invoices were recorded in these days.</p>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("<svg"), std::string::npos) << html;
  EXPECT_EQ(html.find("<table"), std::string::npos) << html;

  const Shop_Run unwritten = orders("UTC", {"report", "--html", "no-such-folder/page.html"});
  EXPECT_EQ(unwritten.status, 1);
  EXPECT_EQ(unwritten.output, "");
  EXPECT_EQ(unwritten.diagnostics,
            "webshop-orders: no-such-folder/page.html: cannot be written (No such file or "
            "directory)\n");
}

// A range's ends are instants, compared as such for every year a date may
// name, whatever the zone: the end of 9999-12-31 lies in the year 10000, and
// the start of 0001-01-01 east of UTC in the year 0.
TEST_P(Takings_Test, RangesAreInstantsForEveryYear) {
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-21T23:30:00Z"}));
  const struct {
    const char* zone;
    std::vector<std::string> options;
    const char* total;  // the report's last line
  } cases[] = {
      {"UTC", {"--to", "9999-12-31"}, "grand total\t1\t1\t1.50\n"},
      {"UTC", {"--from", "0999-01-01"}, "grand total\t1\t1\t1.50\n"},
      {"UTC", {"--from", "0001-01-01", "--to", "2026-12-21"}, "grand total\t1\t1\t1.50\n"},
      {"UTC", {"--from", "2026-12-22", "--to", "9999-12-31"}, "grand total\t0\t0\t0.00\n"},
      {"UTC", {"--from", "0001-01-01", "--to", "2026-12-20"}, "grand total\t0\t0\t0.00\n"},
      {"Pacific/Kiritimati", {"--from", "0001-01-01"}, "grand total\t1\t1\t1.50\n"},
      {"Etc/GMT+12", {"--to", "9999-12-31"}, "grand total\t1\t1\t1.50\n"},
      {"Etc/GMT+12", {"--from", "9999-12-31"}, "grand total\t0\t0\t0.00\n"},
      // A rule the C library reads: 23:30 UTC is half past midnight in it.
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       {"--from", "2026-12-22", "--to", "2026-12-22"},
       "grand total\t1\t1\t1.50\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.options[0] + " " + c.options[1]);
    const std::string text = report(c.zone, c.options);
    const std::size_t last = text.rfind("grand total");
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.substr(last), c.total);
  }
}

// A zone the system cannot find is refused by the commands that tell local
// times, as the C library would count in UTC under its name; an empty TZ is
// UTC.
TEST_P(Takings_Test, ZoneTheSystemCannotFindIsRefused) {
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-21T23:30:00Z"}));
  // A FIFO where the C library would look is refused, not waited for.
  const std::string fifo = (dirs[0].path() / "zone-fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& zone :
       {std::string("Europe/Berln"), std::string("Berlin"), std::string("Foo"),
        std::string("Europe"), std::string("/etc/passwd"), std::string(":Nowhere/City"), fifo}) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"report"}, std::vector<std::string>{"show", "1000"}}) {
      SCOPED_TRACE(zone + " " + command[0]);
      const Shop_Run run = orders(zone, command);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.diagnostics,
                "webshop-orders: TZ=" + zone +
                    ": this system knows no such time zone; name one of its zone files "
                    "(Europe/Berlin) or write a rule (CET-1CEST,M3.5.0,M10.5.0/3)\n");
    }
  }
  // The book's own times are UTC: the list needs no zone.
  EXPECT_EQ(orders("Europe/Berln", {"list"}).status, 0);
  for (const char* zone : {"", "UTC", ":Europe/Berlin", "EST5EDT", "<+03>-3"}) {
    SCOPED_TRACE(zone);
    EXPECT_EQ(orders(zone, {"report"}).status, 0);
  }
}

// What the report holds grows with the days that have invoices, not with the
// span between them: two invoices eight thousand years apart are reported
// within a small address space (where no sanitizer needs its shadow).
TEST_P(Takings_Test, MemoryGrowsWithTheInvoicesNotTheSpanOfDays) {
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-21T23:30:00Z", "9999-12-31T12:00:00Z"}));
  std::vector<std::string> command = {"TZ=UTC", ordersBinary(), "report"};
#if !defined(__SANITIZE_ADDRESS__)
  command.insert(command.begin(), {"--as=" + std::to_string(kAddressSpace), "--", "/usr/bin/env"});
  const std::string program = "/usr/bin/prlimit";
#else
  const std::string program = "/usr/bin/env";
#endif
  const Shop_Run run = runProgram(program, command, dirs[0], "");
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  EXPECT_NE(run.output.find("2026-12-21\t1\t1\t1.50\n9999-12-31\t1\t1\t1.50\n"), std::string::npos)
      << run.output;
}

// Each total holds when invoice numbers do not follow the clock (a range's
// numbers then hold invoices outside it, and a day's numbers those of
// another day), when an invoice holds more lines than an order's slots,
// and when one product's name comes with two models.
TEST_P(Takings_Test, TotalsHoldWhateverOrderTheNumbersAreIn) {
  // Invoice 1001 is the last day's, between two of the first day's.
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-21T10:00:00Z", "2026-12-23T10:00:00Z",
                                      "2026-12-21T20:00:00Z", "2026-12-22T10:00:00Z"}));
  // 120 more pens on invoice 1001, 121 lines in all; invoice 1002's pen of
  // another model.
  GetParam().execute(
      dirs[0], setting,
      "WITH RECURSIVE n (k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 120)"
      " INSERT INTO invoice_lines (invoice, slot, product, model, price_text, price)"
      " SELECT 1001, 1000 + k, product, model, price_text, price"
      " FROM invoice_lines, n WHERE invoice = 1001");
  GetParam().execute(dirs[0], setting,
                     "UPDATE invoice_lines SET model = 'P9' WHERE invoice = 1002");
  const struct {
    std::vector<std::string> range;
    std::string expected;
  } kCases[] = {
      {{},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t2\t2\t3.00\n"
       "2026-12-22\t1\t1\t1.50\n"
       "2026-12-23\t1\t121\t1.50\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Pen\tP3\t123\t184.50\n"
       "Pen\tP9\t1\t1.50\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "till-a\t4\t6.00\n"
       "\n"
       "grand total\t4\t124\t6.00\n"},
      // The range's numbers run from 1000 to 1002; 1001 and its lines are
      // not in it.
      {{"--to", "2026-12-21"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t2\t2\t3.00\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Pen\tP3\t1\t1.50\n"
       "Pen\tP9\t1\t1.50\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "till-a\t2\t3.00\n"
       "\n"
       "grand total\t2\t2\t3.00\n"},
      // Numbers 1001 to 1003, of which 1002 is not in the range.
      {{"--from", "2026-12-22"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-22\t1\t1\t1.50\n"
       "2026-12-23\t1\t121\t1.50\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Pen\tP3\t122\t183.00\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "till-a\t2\t3.00\n"
       "\n"
       "grand total\t2\t122\t3.00\n"},
      // A range between the invoices' days holds none of them.
      {{"--from", "2026-12-24", "--to", "2026-12-30"},
       "date\tinvoices\tproducts\ttotal\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "\n"
       "grand total\t0\t0\t0.00\n"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.range));
    EXPECT_EQ(report("UTC", testCase.range), testCase.expected);
  }
}

// Every day with invoices has its row, however many days without lie
// between them: a day that ends a lookup of many days, the day after it,
// and days months apart.
TEST_P(Takings_Test, EveryDayWithInvoicesHasItsRowHoweverFarApart) {
  ASSERT_NO_FATAL_FAILURE(
      checkOutAt({"2026-01-01T10:00:00Z", "2026-05-09T10:00:00Z", "2026-05-10T10:00:00Z",
                  "2026-05-12T10:00:00Z", "2027-03-01T10:00:00Z"}));
  const struct {
    std::vector<std::string> range;
    std::string days;
  } kCases[] = {
      {{},
       "2026-01-01\t1\t1\t1.50\n2026-05-09\t1\t1\t1.50\n2026-05-10\t1\t1\t1.50\n"
       "2026-05-12\t1\t1\t1.50\n2027-03-01\t1\t1\t1.50\n"},
      {{"--from", "2026-05-10"},
       "2026-05-10\t1\t1\t1.50\n2026-05-12\t1\t1\t1.50\n2027-03-01\t1\t1\t1.50\n"},
      {{"--from", "2026-01-02", "--to", "2026-05-11"},
       "2026-05-09\t1\t1\t1.50\n2026-05-10\t1\t1\t1.50\n"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.range));
    const std::string text = report("UTC", testCase.range);
    EXPECT_EQ(text.substr(0, text.find("\n\n") + 1),
              "date\tinvoices\tproducts\ttotal\n" + testCase.days);
  }
}

// A range's days hold their own invoices alone when the numbers between
// and around them are those of invoices outside the range (before its first
// day, between two of its days, after its last) or of a credit note within
// a day's numbers.
TEST_P(Takings_Test, RangeHoldsItsOwnWhateverLiesBetweenItsNumbers) {
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-19T10:00:00Z", "2026-12-21T10:00:00Z"}));
  // Number 1002, issued after the range.
  const Shop_Run credit = orders("UTC", {"credit", "1001", "--reason", "r"});
  ASSERT_EQ(credit.status, 0) << credit.diagnostics;
  GetParam().execute(dirs[0], setting,
                     "UPDATE credit_notes SET time = '2027-01-05T10:00:00Z' WHERE credit_note = "
                     "1002");
  // 1004 and 1006 lie after the range, 1004 numbered between its days.
  ASSERT_NO_FATAL_FAILURE(checkOutAt({"2026-12-21T20:00:00Z", "2026-12-25T10:00:00Z",
                                      "2026-12-22T10:00:00Z", "2026-12-26T10:00:00Z"},
                                     1003));
  const struct {
    std::vector<std::string> range;
    std::string expected;
  } kCases[] = {
      {{"--from", "2026-12-21", "--to", "2026-12-22"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t2\t2\t3.00\n"
       "2026-12-22\t1\t1\t1.50\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Pen\tP3\t3\t4.50\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "till-a\t3\t4.50\n"
       "\n"
       "grand total\t3\t3\t4.50\n"},
      {{"--from", "2026-12-21", "--to", "2026-12-21"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-21\t2\t2\t3.00\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Pen\tP3\t2\t3.00\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "till-a\t2\t3.00\n"
       "\n"
       "grand total\t2\t2\t3.00\n"},
      {{"--from", "2026-12-22", "--to", "2026-12-25"},
       "date\tinvoices\tproducts\ttotal\n"
       "2026-12-22\t1\t1\t1.50\n"
       "2026-12-25\t1\t1\t1.50\n"
       "\n"
       "product\tmodel\tsold\tamount\n"
       "Pen\tP3\t2\t3.00\n"
       "\n"
       "till\tinvoices\ttotal\n"
       "till-a\t2\t3.00\n"
       "\n"
       "grand total\t2\t2\t3.00\n"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(::testing::PrintToString(testCase.range));
    EXPECT_EQ(report("UTC", testCase.range), testCase.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Takings_Test, ::testing::ValuesIn(bookKinds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
