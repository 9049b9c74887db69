// The order book through the built programs, for every kind of book in
// book_kinds.h: what checkouts leave in the book, webshop-orders' view of it,
// invoice numbers across runs and across shops running at once, and shops
// killed in the middle of a checkout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BookOpener/book_opener.h"
#include "book_kinds.h"
#include "dialogue_text.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

constexpr char kCsvHeader[] = "invoice,time,name,address,till,slot,product,model,price,total\r\n";

class Book_Test : public ::testing::TestWithParam<Book_Kind> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << GetParam().name << " books cannot be made here";
    }
    setting = GetParam().makeBook(dir);
    writeShop(dir, shopOn(setting));
  }

  // The test shop on `book`, at the till all these tests' shops are.
  static Test_Shop shopOn(const std::string& book) {
    return Test_Shop().orderBook(book).tillName("Till 1");
  }

  // Runs the shop on the book, expecting it to end well.
  std::string runShop(const std::string& input) const {
    const Shop_Run run = runProgram(shopBinary(), dir, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.diagnostics, "");
    return run.output;
  }

  Shop_Run orders(const std::vector<std::string>& arguments) const {
    return runProgram(ordersBinary(), arguments, dir, "");
  }

  // webshop-orders' output, which must succeed silently.
  std::string report(const std::vector<std::string>& arguments) const {
    const Shop_Run run = orders(arguments);
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    EXPECT_EQ(run.diagnostics, "");
    return run.output;
  }

  Work_Dir dir;
  std::string setting;
};

// Every checkout text in a shop's output, from "Order Summary Information"
// through "Invoice Number: N\n", by N.
std::map<int, std::string> checkoutTexts(const std::string& output) {
  std::map<int, std::string> texts;
  const std::string start = "Order Summary Information\n";
  const std::string number = "Invoice Number: ";
  for (std::size_t at = output.find(start); at != std::string::npos;
       at = output.find(start, at + 1)) {
    const std::size_t numberAt = output.find(number, at);
    const std::size_t end = output.find('\n', numberAt);
    if (numberAt == std::string::npos || end == std::string::npos) {
      break;
    }
    const int invoice = std::stoi(output.substr(numberAt + number.size()));
    EXPECT_EQ(texts.count(invoice), 0u) << "invoice " << invoice << " printed twice";
    texts[invoice] = output.substr(at, end + 1 - at);
  }
  return texts;
}

// `csv` with the time of every row checked and replaced by "T".
std::string withoutTimes(const std::string& csv) {
  std::string rows;
  std::istringstream lines(csv);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    const std::size_t first = line.find(',');
    if (header || first == std::string::npos || line.size() < first + 21) {
      rows += line + "\n";
      header = false;
      continue;
    }
    const std::string stamp = line.substr(first + 1, 20);
    EXPECT_TRUE(isUtcTime(stamp)) << line;
    rows += line.substr(0, first + 1) + "T" + line.substr(first + 21) + "\n";
  }
  return rows;
}

// The output of `show N` without its first line, which is checked: the
// invoice, its local date and time, the till of the book tests' shops.
std::string withoutHeadLine(const std::string& show, int invoice) {
  const std::size_t end = show.find('\n');
  const std::string head = show.substr(0, end);
  const std::string start = "Invoice " + std::to_string(invoice) + ", ";
  EXPECT_EQ(head.rfind(start, 0), 0U) << head;
  // "2026-12-22 19:09:00 " and the zone's abbreviation.
  const std::string when = head.substr(std::min(head.size(), start.size()), 20);
  EXPECT_TRUE(when.size() == 20 && when[4] == '-' && when[10] == ' ' && when[13] == ':') << head;
  EXPECT_NE(head.find(", till Till 1, total "), std::string::npos) << head;
  return end == std::string::npos ? "" : show.substr(end + 1);
}

struct Book_Session {
  const char* name;
  std::vector<std::string> runs;  // the typed input of each run, on the same book
  std::string csv;                // webshop-orders csv afterwards, times as T
};

std::string rows(const std::string& text) {
  // Written with \n here; the CSV has CR LF.
  std::string csv = kCsvHeader;
  for (const char c : text) {
    csv += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return csv;
}

const Book_Session kBookSessions[] = {
    {"one_product",
     {login("Customer One", "Street 1") + "a\n0\nc\nexit\n"},
     rows("1000,T,Customer One,Street 1,Till 1,0,Lamp,L1,19.99,19.99\n")},
    {"gaps_and_an_empty_order",
     {login("Customer One", "Street 1") + "a\n0\na\n1\na\n2\nd\n1\nc\n" +
      login("Customer Two", "Road 2") + "c\nexit\n"},
     rows("1000,T,Customer One,Street 1,Till 1,0,Lamp,L1,19.99,21.49\n"
          "1000,T,Customer One,Street 1,Till 1,2,Pen,P3,1.50,\n"
          "1001,T,Customer Two,Road 2,Till 1,,,,,0.00\n")},
    {"cancelled_order_is_not_recorded",
     {login("Customer One", "Street 1") + "a\n3\ne\n" + login("Customer Two", "Road 2") +
      "a\n4\na\n5\nc\nexit\n"},
     rows("1000,T,Customer Two,Road 2,Till 1,0,Mug,M1,0.10,0.30\n"
          "1000,T,Customer Two,Road 2,Till 1,1,Plate,P2,0.20,\n")},
    {"numbers_go_on_across_runs",
     {login("First", "A") + "a\n0\nc\n" + login("Second", "B") + "a\n7\nc\nexit\n",
      login("Third", "C") + "a\n1\nc\nexit\n"},
     rows("1000,T,First,A,Till 1,0,Lamp,L1,19.99,19.99\n"
          "1001,T,Second,B,Till 1,0,Rug,R4,1000000.00,1000000.00\n"
          "1002,T,Third,C,Till 1,0,Chair,C2,49.00,49.00\n")},
    {"commas_and_quotes_are_quoted",
     {login("Ann \"The Buyer\", Jr.", "1 Main St, Apt 2") + "a\n6\nc\nexit\n"},
     rows("1000,T,\"Ann \"\"The Buyer\"\", Jr.\",\"1 Main St, Apt 2\",Till 1,0,Fan,F9,24.50,"
          "24.50\n")},
    {"no_checkout_records_nothing",
     {login("Customer One", "Street 1") + "a\n0\ns\n", "exit\n"},
     rows("")},
};

TEST_P(Book_Test, CheckoutSessionsAreRecordedAsPrinted) {
  for (const Book_Session& session : kBookSessions) {
    SCOPED_TRACE(session.name);
    Work_Dir folder;
    const std::string book = GetParam().makeBook(folder);
    writeShop(folder, shopOn(book));
    std::map<int, std::string> printed;
    for (std::size_t run = 0; run < session.runs.size(); ++run) {
      const Shop_Run shop = runProgram(shopBinary(), folder, session.runs[run]);
      EXPECT_EQ(shop.status, 0);
      EXPECT_EQ(shop.diagnostics, "");
      if (run == 0) {
        // The first run's numbers are those of a shop without a book, so
        // its whole dialogue must be the same byte for byte.
        Work_Dir plain;
        writeShop(plain);
        EXPECT_EQ(shop.output, runProgram(shopBinary(), plain, session.runs[run]).output);
      }
      for (const auto& [invoice, text] : checkoutTexts(shop.output)) {
        EXPECT_EQ(printed.count(invoice), 0u) << "invoice " << invoice << " printed twice";
        printed[invoice] = text;
      }
    }
    const Shop_Run csv = runProgram(ordersBinary(), {"csv"}, folder, "");
    EXPECT_EQ(csv.status, 0) << csv.diagnostics;
    EXPECT_EQ(withoutTimes(csv.output), session.csv);
    for (const auto& [invoice, text] : printed) {
      const Shop_Run show =
          runProgram(ordersBinary(), {"show", std::to_string(invoice)}, folder, "");
      EXPECT_EQ(show.status, 0) << show.diagnostics;
      EXPECT_EQ(withoutHeadLine(show.output, invoice), text);
    }
  }
}

TEST_P(Book_Test, ListShowsOneLinePerInvoice) {
  runShop(login("Customer One", "Street 1") + "a\n0\na\n2\nc\n" + login("Customer Two", "Road 2") +
          "c\nexit\n");
  const std::string list = report({"list"});
  // Each line's time (its second field, 20 characters) checked, then left out.
  std::string timeless;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_GT(line.size(), 26u) << line;
    EXPECT_TRUE(isUtcTime(line.substr(5, 20))) << line;
    timeless += line.substr(0, 5) + "T" + line.substr(25) + "\n";
  }
  EXPECT_EQ(timeless,
            "1000\tT\tCustomer One\t2\t21.49\tTill 1\n1001\tT\tCustomer Two\t0\t0.00\tTill 1\n");
  // The book named on the command line instead of by shop.conf.
  EXPECT_EQ(runProgram(ordersBinary(), {"--book", setting, "list"}, dir, "").output, list);
}

// A customer's name or address may hold anything that can be typed; list and
// show write control characters escaped, csv writes them as stored.
TEST_P(Book_Test, StoredControlCharactersAreEscapedExceptInCsv) {
  const std::string name = "Eve\x1b]0;owned\x07";
  const std::string address = "Tab\there\rback";
  runShop(login(name, address) + "a\n0\nc\nexit\n");
  const std::string show = report({"show", "1000"});
  EXPECT_NE(show.find("Reciever Name > Eve\\e]0;owned\\a\n"), std::string::npos) << show;
  EXPECT_NE(show.find("Delivery Address > Tab\\there\\rback\n"), std::string::npos) << show;
  const std::string list = report({"list"});
  EXPECT_NE(list.find("\tEve\\e]0;owned\\a\t1\t19.99\tTill 1\n"), std::string::npos) << list;
  for (const std::string& text : {show, list}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
  // The time's 20 characters after "1000,".
  std::string csv = report({"csv"});
  ASSERT_GT(csv.size(), std::strlen(kCsvHeader) + 25);
  csv.replace(std::strlen(kCsvHeader) + 5, 20, "T");
  EXPECT_EQ(csv, rows("1000,T," + name + ",\"" + address + "\",Till 1,0,Lamp,L1,19.99,19.99\n"));
}

// Customers' and catalogue texts that a spreadsheet would run, change or
// choke on, written by the book's own code; csv's two forms read back by
// Python's csv module, as a spreadsheet program reads the file.
TEST_P(Book_Test, CsvIsSafeForASpreadsheetAndRawKeepsTheBytes) {
  const struct {
    std::string text;
    bool guarded;  // whether the spreadsheet form puts an apostrophe before it
  } kCells[] = {
      {"=HYPERLINK(\"http://example.com/\",\"Click\")", true},
      {"+1+1", true},
      {"-2+3", true},
      {"@SUM(A1:A9)", true},
      {"\tTabbed", true},
      {"\rReturned", true},
      {"Plain Name", false},
      {"", false},
      {"'already quoted", false},
      {" =space first", false},
      {"a,b \"c\" d", false},
      {"line one\r\nline two", false},
      {std::string("nul\0byte", 8), false},
      {"bad \xff\xfe UTF-8", false},
      {"caf\xc3\xa9 = ok", false},
  };
  const bool server = setting.rfind("postgres", 0) == 0;
  const auto opened = openOrderBook(server ? setting : (dir.path() / setting).string(), 5);
  ASSERT_TRUE(opened.ok()) << opened.message();
  Order_Book* const book = opened.value().get();
  // Each text once as every text column: name, address, product, model.
  std::vector<std::vector<std::string>> expected[2];  // spreadsheet, raw
  const auto hex = [](const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char byte : bytes) {
      out += kDigits[static_cast<unsigned char>(byte) >> 4U];
      out += kDigits[static_cast<unsigned char>(byte) & 15U];
    }
    return out.empty() ? std::string("-") : out;
  };
  const std::size_t count = std::size(kCells);
  for (std::size_t index = 0; index < count; ++index) {
    const auto& name = kCells[index];
    const auto& address = kCells[(index + 1) % count];
    const auto& product = kCells[(index + 2) % count];
    const auto& model = kCells[(index + 3) % count];
    const auto& till = kCells[(index + 4) % count];
    Book_Order order;
    order.customerName = name.text;
    order.address = address.text;
    order.totalText = "-5";
    order.total = Money::fromMicros(-5 * Money::kMicrosPerDollar);
    order.till = till.text;
    Book_Line line;
    line.product = product.text;
    line.model = model.text;
    line.priceText = "-5";
    line.price = order.total;
    order.lines.push_back(line);
    const Book_Result<int> recorded = book->record(order);
    ASSERT_TRUE(recorded.ok()) << recorded.message();
    const int invoice = recorded.value();
    for (const bool safe : {true, false}) {
      const auto cell = [&](const auto& c) {
        return hex(safe && c.guarded ? "'" + c.text : c.text);
      };
      expected[safe ? 0 : 1].push_back({hex(std::to_string(invoice)), "", cell(name), cell(address),
                                        cell(till), hex("0"), cell(product), cell(model),
                                        hex("-5.00"), hex("-5.00")});
    }
  }
  for (const bool safe : {true, false}) {
    SCOPED_TRACE(safe ? "csv" : "csv --raw");
    dir.write("sales.csv", report(safe ? std::vector<std::string>{"csv"}
                                       : std::vector<std::string>{"csv", "--raw"}));
    const Shop_Run read = runProgram(
        "/usr/bin/python3", {(testsDir() / "csv_cells.py").string(), "sales.csv"}, dir, "");
    ASSERT_EQ(read.status, 0) << read.diagnostics;
    std::istringstream lines(read.output);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, hex("invoice") + " " + hex("time") + " " + hex("name") + " " + hex("address") +
                        " " + hex("till") + " " + hex("slot") + " " + hex("product") + " " +
                        hex("model") + " " + hex("price") + " " + hex("total"));
    for (const std::vector<std::string>& row : expected[safe ? 0 : 1]) {
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream cells(line);
      std::vector<std::string> got;
      for (std::string cell; cells >> cell;) {
        got.push_back(cell);
      }
      ASSERT_EQ(got.size(), row.size()) << line;
      got[1] = "";  // the time of the checkout
      EXPECT_EQ(got, row);
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
  }
}

// A total of a hundred prices may lie far beyond the range of one price;
// every report reads it back exactly, to the last millionth.
TEST_P(Book_Test, TotalsBeyondTheRangeOfOnePriceAreReadExactly) {
  dir.write("products.dat", "Top T1 1e10\nLow L1 -9999999999.999999\n");
  std::string input;
  for (const char* record : {"0", "1"}) {
    input += login("Customer " + std::string(record), "Street");
    for (int slot = 0; slot < 100; ++slot) {
      input += "a\n" + std::string(record) + "\n";
    }
    input += "c\n";
  }
  const std::string output = runShop(input + "exit\n");
  EXPECT_NE(output.find("Total to Pay: 1e+12\n"), std::string::npos);
  EXPECT_NE(output.find("Total to Pay: -999999999999.9999\n"), std::string::npos);
  const struct {
    int invoice;
    std::string total;
    std::string firstLine;  // csv's product, model and price of slot 0
  } kTotals[] = {{1000, "1000000000000.00", "Top,T1,10000000000.00"},
                 {1001, "-999999999999.9999", "Low,L1,-9999999999.999999"}};
  const std::string list = report({"list"});
  const std::string csv = report({"csv"});
  for (const auto& expected : kTotals) {
    SCOPED_TRACE(expected.invoice);
    const std::string show = report({"show", std::to_string(expected.invoice)});
    const std::string head = show.substr(0, show.find('\n'));
    const std::string end = ", total " + expected.total;
    EXPECT_TRUE(head.size() > end.size() && head.substr(head.size() - end.size()) == end) << head;
    EXPECT_NE(list.find("\t100\t" + expected.total + "\tTill 1\n"), std::string::npos) << list;
    EXPECT_NE(csv.find(",0," + expected.firstLine + "," + expected.total + "\r\n"),
              std::string::npos)
        << csv;
  }
}

TEST_P(Book_Test, UnknownInvoiceIsAnErrorOfItsOwn) {
  runShop(login("Customer One", "Street 1") + "c\nexit\n");
  for (const char* invoice : {"999", "1001", "0"}) {
    SCOPED_TRACE(invoice);
    const Shop_Run show = orders({"show", invoice});
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.output, "");
    EXPECT_NE(show.diagnostics.find(std::string("no invoice ") + invoice), std::string::npos)
        << show.diagnostics;
    EXPECT_EQ(show.diagnostics.find('\n'), show.diagnostics.size() - 1) << show.diagnostics;
  }
}

TEST_P(Book_Test, EmptyBookHasOnlyTheCsvHeader) {
  runShop("exit\n");
  EXPECT_EQ(report({"list"}), "");
  EXPECT_EQ(report({"csv"}), kCsvHeader);
}

// Several shops check out into one book at once: every number is taken
// once, none is skipped, and every invoice holds its own order's lines.
TEST_P(Book_Test, ShopsCheckingOutAtOnceShareOneNumbering) {
  constexpr int kShops = 8;
  constexpr int kCheckouts = 25;
  // Order k of shop s: k % 3 products, from catalogue slots (s + k) % 13
  // and (s * k) % 13, for a customer named after both.
  const auto customer = [](int shop, int order) {
    return "Shop " + std::to_string(shop) + " order " + std::to_string(order);
  };
  const auto slots = [](int shop, int order) {
    std::vector<int> picked;
    if (order % 3 >= 1) {
      picked.push_back((shop + order) % 13);
    }
    if (order % 3 == 2) {
      picked.push_back((shop * order) % 13);
    }
    return picked;
  };
  const std::vector<std::string> products = {"Lamp",  "Chair", "Pen",   "Desk",  "Mug",
                                             "Plate", "Fan",   "Rug",   "Clock", "Shelf",
                                             "Vase",  "Bowl",  "Kettle"};
  std::vector<std::unique_ptr<Shop_Dialogue>> shops;
  for (int shop = 0; shop < kShops; ++shop) {
    std::string input;
    for (int order = 0; order < kCheckouts; ++order) {
      input += login(customer(shop, order), "Address " + std::to_string(shop));
      for (const int slot : slots(shop, order)) {
        input += "a\n" + std::to_string(slot) + "\n";
      }
      input += "c\n";
    }
    input += "exit\n";
    shops.push_back(std::make_unique<Shop_Dialogue>(shopBinary(), dir));
    ASSERT_TRUE(shops.back()->type(input));
  }
  std::map<int, std::string> printedBy;  // invoice number: the customer it was printed for
  for (int shop = 0; shop < kShops; ++shop) {
    SCOPED_TRACE("shop " + std::to_string(shop));
    EXPECT_EQ(shops[shop]->finish(), 0);
    EXPECT_EQ(shops[shop]->diagnostics(), "");
    const std::map<int, std::string> texts = checkoutTexts(shops[shop]->output());
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kCheckouts));
    for (const auto& [invoice, text] : texts) {
      const std::size_t at = text.find("Reciever Name > ");
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(printedBy.count(invoice), 0u) << "invoice " << invoice << " printed twice";
      printedBy[invoice] = text.substr(at + 16, text.find('\n', at) - at - 16);
    }
  }

  // invoice: (customer, products in slot order), from the CSV.
  std::map<int, std::pair<std::string, std::vector<std::string>>> book;
  std::istringstream csv(report({"csv"}));
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line.substr(0, line.size() - 1));  // without the CR
    for (std::string field; std::getline(row, field, ',');) {
      fields.push_back(field);
    }
    fields.resize(10);
    auto& invoice = book[std::stoi(fields[0])];
    invoice.first = fields[2];
    if (!fields[6].empty()) {
      invoice.second.push_back(fields[6]);
    }
  }
  ASSERT_EQ(book.size(), static_cast<std::size_t>(kShops * kCheckouts));
  EXPECT_EQ(book.begin()->first, 1000);
  EXPECT_EQ(book.rbegin()->first, 1000 + kShops * kCheckouts - 1);
  std::set<std::string> customers;
  for (int shop = 0; shop < kShops; ++shop) {
    for (int order = 0; order < kCheckouts; ++order) {
      customers.insert(customer(shop, order));
    }
  }
  for (const auto& [invoice, recorded] : book) {
    SCOPED_TRACE("invoice " + std::to_string(invoice));
    EXPECT_EQ(printedBy[invoice], recorded.first);
    ASSERT_EQ(customers.erase(recorded.first), 1u) << recorded.first << " recorded twice";
    int shop = 0;
    int order = 0;
    ASSERT_EQ(std::sscanf(recorded.first.c_str(), "Shop %d order %d", &shop, &order), 2);
    std::vector<std::string> expected;
    for (const int slot : slots(shop, order)) {
      expected.push_back(products[slot]);
    }
    EXPECT_EQ(recorded.second, expected);
  }
}

// Shops of this release that start at once on a version 1 book: one of
// them upgrades it under the book's lock, the others wait and find it
// upgraded; each checks out under a number of its own after the old ones.
TEST_P(Book_Test, ShopsStartingTogetherOnAVersionOneBookUpgradeItOnce) {
  constexpr std::size_t kShops = 8;
  setting = GetParam().makeVersionOneBook(dir);
  writeShop(dir, shopOn(setting));
  std::vector<std::string> inputs;
  for (std::size_t shop = 0; shop < kShops; ++shop) {
    inputs.push_back(login("Shop " + std::to_string(shop), "Street") + "a\n0\nc\nexit\n");
  }
  const std::vector<Shop_Run> runs = runProgramsAtOnce(shopBinary(), dir, inputs);
  std::map<int, std::size_t> shopOf;  // invoice number: the shop that printed it
  for (std::size_t shop = 0; shop < runs.size(); ++shop) {
    SCOPED_TRACE("shop " + std::to_string(shop));
    EXPECT_EQ(runs[shop].status, 0);
    EXPECT_EQ(runs[shop].diagnostics, "");
    const int invoice = invoiceNumberIn(runs[shop].output);
    EXPECT_NE(invoice, 0) << runs[shop].output;
    EXPECT_EQ(shopOf.count(invoice), 0u) << "invoice " << invoice << " printed twice";
    shopOf[invoice] = shop;
  }
  ASSERT_EQ(shopOf.size(), kShops);
  EXPECT_EQ(shopOf.begin()->first, 1004);
  EXPECT_EQ(shopOf.rbegin()->first, 1004 + static_cast<int>(kShops) - 1);
  EXPECT_EQ(GetParam().checkIntegrity(dir, setting), "ok");
  // The old invoices as the upgrade left them (each price the amount its
  // float stood for, each total the exact sum of its lines, no till known),
  // then each shop's checkout under the number it printed.
  std::string expected = readFile(testsDir() / "fixtures" / "book-v1" / "upgraded.csv");
  for (const auto& [invoice, shop] : shopOf) {
    expected += std::to_string(invoice) + ",T,Shop " + std::to_string(shop) +
                ",Street,Till 1,0,Lamp,L1,19.99,19.99\n";
  }
  EXPECT_EQ(withTimesAsT(report({"csv", "--raw"})), expected);
}

// A version 1 book holding what no version 1 shop wrote, and what this
// release could not take over as it stands, is refused by the upgrade in
// one line that names the invoice and slot and quotes the value as stored;
// the book is left byte for byte (row for row on a server) as it was. Each
// case is the fixture's first invoice with its first line alone, and one
// change; a kind whose columns cannot hold the fault has no change to make.
TEST_P(Book_Test, VersionOneBookHoldingWhatNoShopWroteIsRefusedUnchanged) {
  const bool sqlite = GetParam().name == "Sqlite";
  const struct {
    const char* what;
    std::vector<const char*> sqliteChange;
    std::vector<const char*> postgresChange;
    const char* sqliteReason;
    const char* postgresReason;  // nullptr: as SQLite's
  } kCases[] = {
      {"a line of no invoice",
       {"INSERT INTO invoice_lines VALUES (666, 0, 'Ghost', 'G', '1.00', 1.0)"},
       {},  // the server's foreign key
       "invoice 666, slot 0, is a line of no invoice in the book",
       nullptr},
      {"a price stored as text",
       {"UPDATE invoice_lines SET price = 'cheap'"},
       {},
       "invoice 1000, slot 0, has a price that is no number: 'cheap'",
       nullptr},
      {"a price stored as a blob",
       {"UPDATE invoice_lines SET price = x'3139'"},
       {},
       "invoice 1000, slot 0, has a price that is no number: X'3139'",
       nullptr},
      {"a price that is not a number",
       {},  // SQLite stores NaN as NULL, which the column refuses
       {"UPDATE invoice_lines SET price = 'NaN'"},
       "",
       "invoice 1000, slot 0, has a price that is no number: NaN"},
      {"a price beyond the range, printed as another",
       {"UPDATE invoice_lines SET price = 1e11, price_text = '19.99'"},
       {"UPDATE invoice_lines SET price = 1e11, price_text = '19.99'"},
       "invoice 1000, slot 0, has a price beyond what this release holds exactly: 1e+11",
       "invoice 1000, slot 0, has a price beyond what this release holds exactly: 100000000000"},
      {"a price beyond the range, in a book without a write-ahead log",
       {"PRAGMA journal_mode = DELETE", "UPDATE invoice_lines SET price = 1e12"},
       {},  // as the case before
       "invoice 1000, slot 0, has a price beyond what this release holds exactly: 1e+12",
       nullptr},
      {"a price beyond a float's range",
       {"UPDATE invoice_lines SET price = -1e300"},
       {"UPDATE invoice_lines SET price = -1e300"},
       "invoice 1000, slot 0, has a price beyond what this release holds exactly: -1e+300",
       nullptr},
      {"a time in words",
       {"UPDATE invoices SET time = 'yesterday'"},
       {},
       "invoice 1000 has a time not in the book's form: 'yesterday'",
       nullptr},
      {"a time stored as a blob",
       {"UPDATE invoices SET time = x'00'"},
       {},
       "invoice 1000 has a time not in the book's form: X'00'",
       nullptr},
      {"a date no calendar has",
       {"UPDATE invoices SET time = '2026-02-30T10:00:00Z'"},
       {},
       "invoice 1000 has a time not in the book's form: '2026-02-30T10:00:00Z'",
       nullptr},
      {"a time before 1970",
       {"UPDATE invoices SET time = '1969-12-31T23:59:59Z'"},
       {"UPDATE invoices SET time = '1969-12-31T23:59:59Z'"},
       "invoice 1000 has a time not in the book's form: '1969-12-31T23:59:59Z'",
       "invoice 1000 has a time not in the book's form: 1969-12-31 23:59:59+00"},
      {"a time after 9999",
       {},  // text of the book's form has four digits of year
       {"UPDATE invoices SET time = 'infinity'"},
       "",
       "invoice 1000 has a time not in the book's form: infinity"},
      {"an invoice number above 2^31-1",
       {"UPDATE invoice_lines SET invoice = 2147483648",
        "UPDATE invoices SET invoice = 2147483648"},
       {},  // the server's integer
       "invoice 2147483648 is beyond the numbers an invoice can take, 1 to 2147483647",
       nullptr},
      {"an invoice number below 1",
       {},  // SQLite refuses it with the shape, as for a book of this release
       {"DELETE FROM invoice_lines", "UPDATE invoices SET invoice = 0"},
       "invoice 0 is beyond the numbers an invoice can take, 1 to 2147483647",
       nullptr},
      {"a slot below 0",
       {"UPDATE invoice_lines SET slot = -1"},
       {"UPDATE invoice_lines SET slot = -1"},
       "invoice 1000, slot -1, is beyond the slots a line can take, 0 to 2147483647",
       nullptr},
  };
  for (const auto& testCase : kCases) {
    const std::vector<const char*>& change =
        sqlite ? testCase.sqliteChange : testCase.postgresChange;
    if (change.empty()) {
      continue;
    }
    SCOPED_TRACE(testCase.what);
    Work_Dir caseDir;
    const std::string book = GetParam().makeVersionOneBook(caseDir);
    writeShop(caseDir, shopOn(book));
    GetParam().execute(caseDir, book,
                       "DELETE FROM invoice_lines WHERE invoice <> 1000 OR slot <> 0");
    GetParam().execute(caseDir, book, "DELETE FROM invoices WHERE invoice <> 1000");
    for (const char* sql : change) {
      GetParam().execute(caseDir, book, sql);
    }
    const std::string before = GetParam().contents(caseDir, book);
    const Shop_Run shop = runProgram(shopBinary(), caseDir, "exit\n");
    EXPECT_EQ(shop.status, 1);
    EXPECT_EQ(shop.output, "");
    const char* reason = sqlite || testCase.postgresReason == nullptr ? testCase.sqliteReason
                                                                      : testCase.postgresReason;
    EXPECT_EQ(shop.diagnostics,
              orderBookName(book) + ": cannot be upgraded to schema version 3 (" + reason + ")\n");
    EXPECT_EQ(GetParam().contents(caseDir, book), before);
  }
}

// A shop killed at any moment of a checkout: every invoice number it had
// printed is in the book with what was printed, at most the one checkout it
// was in the middle of is there besides, and the book is sound.
TEST_P(Book_Test, ShopKilledDuringCheckoutsKeepsEveryPrintedInvoice) {
  const std::string checkedOut = "Thank you for shopping\n\n" + std::string(kWelcome);
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::map<int, std::string> printed;
  std::size_t recorded = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Shop_Dialogue shop(shopBinary(), dir);
    ASSERT_TRUE(shop.readUntil(kWelcome));
    const int visits = std::uniform_int_distribution<int>(1, 5)(random);
    for (int visit = 1; visit <= visits; ++visit) {
      std::string input =
          login("Round " + std::to_string(round) + " visit " + std::to_string(visit),
                "Street " + std::to_string(visit));
      for (int product = 0; product < visit; ++product) {
        input += "a\n" + std::to_string((round + product) % 13) + "\n";
      }
      ASSERT_TRUE(shop.type(input + "c\n"));
      if (visit == visits) {
        // Somewhere in the login, the checkout's transaction or its text.
        usleep(std::uniform_int_distribution<useconds_t>(0, 6000)(random));
        shop.kill();
      } else {
        ASSERT_TRUE(shop.readUntil(checkedOut));
      }
    }
    for (const auto& [invoice, text] : checkoutTexts(shop.output())) {
      printed[invoice] = text;
    }
    EXPECT_EQ(GetParam().checkIntegrity(dir, setting), "ok");
    std::istringstream list(report({"list"}));
    std::vector<int> numbers;
    for (std::string line; std::getline(list, line);) {
      numbers.push_back(std::stoi(line));
    }
    for (std::size_t index = 0; index < numbers.size(); ++index) {
      EXPECT_EQ(numbers[index], 1000 + static_cast<int>(index)) << "a gap in the numbers";
    }
    EXPECT_GE(numbers.size(), printed.size());
    EXPECT_LE(numbers.size(), recorded + static_cast<std::size_t>(visits));
    EXPECT_LE(numbers.size(), printed.size() + static_cast<std::size_t>(round + 1));
    recorded = numbers.size();
    for (const auto& [invoice, text] : printed) {
      EXPECT_EQ(withoutHeadLine(report({"show", std::to_string(invoice)}), invoice), text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Book_Test, ::testing::ValuesIn(bookKinds()),
                         [](const ::testing::TestParamInfo<Book_Kind>& info) {
                           return info.param.name;
                         });

}  // namespace
