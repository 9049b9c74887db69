// Credit notes through the built programs, for every kind of book in
// book_kinds.h: webshop-orders credit against a small book made by real
// checkouts (the whole invoice, some lines, the remaining lines later, and
// every refusal), with the views' totals agreeing after each to the last
// digit; two owners crediting one line at once; and credit notes issued
// while tills check out, numbered with the invoices.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BookOpener/book_opener.h"
#include "Money/money.h"
#include "book_kinds.h"
#include "dialogue_text.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

Money amountOf(const std::string& text) {
  Money amount;
  EXPECT_EQ(Money::parse(text, amount), Money::Parse_Result::exact) << text;
  return amount;
}

// The fields of a line of `text`, separated by `separator`; quoted CSV
// fields are not split, as no text of these books needs quotes.
std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream cells(line);
  while (std::getline(cells, field, separator)) {
    fields.push_back(field);
  }
  if (!line.empty() && line.back() == separator) {
    fields.emplace_back();
  }
  return fields;
}

// The lines of `text`, without their CR.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// The credit note number that credit's output ends with; 0 when none.
int creditNoteNumberIn(const std::string& output) {
  const std::string mark = "\nCredit Note Number: ";
  const std::size_t at = output.rfind(mark);
  return at == std::string::npos ? 0 : std::stoi(output.substr(at + mark.size()));
}

class Credit_Note_Test : public ::testing::TestWithParam<Book_Kind> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << GetParam().name << " books cannot be made here";
    }
    setting = GetParam().makeBook(dir);
    writeShop(dir, Test_Shop().orderBook(setting).tillName("Till 1"));
    // 1000: Lamp 19.99, Chair 49, Pen 1.5 in slots 0 to 2; 1001: empty;
    // 1002: Rug 1e6 and Mug 0.1 in slots 0 and 1.
    const Shop_Run shop =
        runProgram(shopBinary(), dir,
                   login("Ada", "Row 1") + "a\n0\na\n1\na\n2\nc\n" + login("Bob", "Row 2") + "c\n" +
                       login("Cy", "Row 3") + "a\n7\na\n4\nc\nexit\n");
    ASSERT_EQ(shop.status, 0) << shop.diagnostics;
    ASSERT_NE(shop.output.find("Invoice Number: 1002\n"), std::string::npos) << shop.output;
  }

  Shop_Run orders(const std::vector<std::string>& arguments) const {
    return runProgram(ordersBinary(), arguments, dir, "");
  }

  // What a book's own messages start with.
  std::string bookName() const { return "webshop-orders: " + orderBookName(setting) + ": "; }

  // Checks that list, csv and report add up to `net` to the last digit,
  // and that list names every document with its kind.
  void expectViewsAddUpTo(const Money net, std::size_t creditNotes) const {
    const Shop_Run list = orders({"list"});
    ASSERT_EQ(list.status, 0) << list.diagnostics;
    Money listed;
    std::size_t notes = 0;
    for (const std::string& line : linesOf(list.output)) {
      const std::vector<std::string> fields = fieldsOf(line, '\t');
      ASSERT_EQ(fields.size(), 8U) << line;
      listed += amountOf(fields[4]);
      notes += fields[6] == "credit note" ? 1 : 0;
      // An invoice credits none; a credit note names its invoice.
      EXPECT_TRUE(fields[6] == "invoice" ? fields[7].empty()
                                         : fields[6] == "credit note" && !fields[7].empty())
          << line;
    }
    EXPECT_EQ(listed, net) << list.output;
    EXPECT_EQ(notes, creditNotes) << list.output;

    const Shop_Run csv = orders({"csv"});
    ASSERT_EQ(csv.status, 0) << csv.diagnostics;
    const std::vector<std::string> rows = linesOf(csv.output);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0],
              "invoice,time,name,address,till,slot,product,model,price,total,kind,credits");
    Money prices;
    Money totals;
    for (std::size_t row = 1; row < rows.size(); ++row) {
      const std::vector<std::string> fields = fieldsOf(rows[row], ',');
      ASSERT_EQ(fields.size(), 12U) << rows[row];
      if (!fields[8].empty()) {
        prices += amountOf(fields[8]);
      }
      if (!fields[9].empty()) {
        totals += amountOf(fields[9]);
      }
    }
    EXPECT_EQ(prices, net) << csv.output;
    EXPECT_EQ(totals, net) << csv.output;

    const Shop_Run report = orders({"report", "--tsv"});
    ASSERT_EQ(report.status, 0) << report.diagnostics;
    const std::vector<std::string> lines = linesOf(report.output);
    ASSERT_FALSE(lines.empty());
    const std::vector<std::string> grand = fieldsOf(lines.back(), '\t');
    ASSERT_FALSE(grand.empty());
    EXPECT_EQ(grand[0], "grand total") << report.output;
    EXPECT_EQ(amountOf(grand.back()), net) << report.output;
  }

  Work_Dir dir;
  std::string setting;
};

// A table of credit notes against the small book, each after the ones
// before: what credit prints or refuses, and the net every view then adds
// up to.
TEST_P(Credit_Note_Test, CreditNotesTakeBackLinesOnceAndEveryViewNetsThem) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;  // after "credit"
    int number;                          // the credit note's, or 0 when refused
    const char* printed;                 // in its text, or the refusal after the book's name
    const char* net;                     // what the views add up to afterwards
  } kSteps[] = {
      {"one line",
       {"1000", "--slot", "1", "--reason", "wrong price"},
       1003,
       "\n[Number: 1][Name: Chair][Model: C2][Price: $49]\n\nNumber of Products: 1\n"
       "Total to Refund: 49\nReason > wrong price\nCredited Invoice: 1000\n",
       "1000021.59"},
      {"a line taken back already",
       {"1000", "--slot", "1", "--reason", "again"},
       0,
       "slot 1 of invoice 1000 was taken back already, by credit note 1003",
       "1000021.59"},
      {"a slot not on the invoice",
       {"1000", "--slot", "5", "--reason", "none"},
       0,
       "invoice 1000 has no line in slot 5",
       "1000021.59"},
      {"a credit note",
       {"1003", "--reason", "twice"},
       0,
       "1003 is a credit note; only an invoice can be credited",
       "1000021.59"},
      {"an unknown invoice",
       {"1099", "--reason", "none"},
       0,
       "holds no invoice 1099",
       "1000021.59"},
      {"the remaining lines",
       {"1000", "--reason", "returned"},
       1004,
       "\n[Number: 0][Name: Lamp][Model: L1][Price: $19.99]\n"
       "[Number: 2][Name: Pen][Model: P3][Price: $1.5]\n\nNumber of Products: 2\n"
       "Total to Refund: 21.49\n",
       "1000000.10"},
      {"an invoice wholly credited",
       {"1000", "--reason", "more"},
       0,
       "invoice 1000 is wholly credited already",
       "1000000.10"},
      {"an empty invoice",
       {"1001", "--reason", "checked out by mistake"},
       1005,
       "\n\nNumber of Products: 0\nTotal to Refund: 0\n",
       "1000000.10"},
      {"an empty invoice credited",
       {"1001", "--reason", "again"},
       0,
       "invoice 1001 is wholly credited already",
       "1000000.10"},
      {"some lines of another",
       {"1002", "--slot", "0", "--reason", "faulty rug"},
       1006,
       "Total to Refund: 1e+06\n",
       "0.10"},
  };
  std::string creditedBy;  // what show 1000 names under the invoice
  std::size_t notes = 0;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    const std::string before = orders({"csv"}).output;
    std::vector<std::string> arguments = {"credit"};
    arguments.insert(arguments.end(), step.arguments.begin(), step.arguments.end());
    const Shop_Run credit = orders(arguments);
    if (step.number == 0) {
      EXPECT_EQ(credit.status, 1);
      EXPECT_EQ(credit.output, "");
      EXPECT_EQ(credit.diagnostics, bookName() + step.printed + "\n");
      EXPECT_EQ(orders({"csv"}).output, before);
    } else {
      ++notes;
      EXPECT_EQ(credit.status, 0) << credit.diagnostics;
      EXPECT_EQ(credit.diagnostics, "");
      EXPECT_EQ(creditNoteNumberIn(credit.output), step.number) << credit.output;
      EXPECT_NE(credit.output.find(step.printed), std::string::npos) << credit.output;
      EXPECT_EQ(credit.output.rfind("Credit note " + std::to_string(step.number) + ", ", 0), 0U)
          << credit.output;
      // show prints the credit note as credit printed it.
      const Shop_Run show = orders({"show", std::to_string(step.number)});
      EXPECT_EQ(show.status, 0) << show.diagnostics;
      EXPECT_EQ(show.output, credit.output);
    }
    expectViewsAddUpTo(amountOf(step.net), notes);
  }
  // The invoice names its credit notes under its checkout text.
  const Shop_Run show = orders({"show", "1000"});
  EXPECT_EQ(show.status, 0) << show.diagnostics;
  const std::vector<std::string> lines = linesOf(show.output);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2].rfind("Credited by credit note 1003, ", 0), 0U) << show.output;
  EXPECT_NE(lines[lines.size() - 2].find(": slot 1, total 49.00"), std::string::npos);
  EXPECT_EQ(lines.back().rfind("Credited by credit note 1004, ", 0), 0U) << show.output;
  EXPECT_NE(lines.back().find(": slots 0, 2, total 21.49"), std::string::npos);
  // The next checkout numbers on above the credit notes.
  const Shop_Run shop = runProgram(shopBinary(), dir, login("Dee", "Row 4") + "c\nexit\n");
  EXPECT_NE(shop.output.find("Invoice Number: 1007\n"), std::string::npos) << shop.output;
  EXPECT_EQ(GetParam().checkIntegrity(dir, setting), "ok");
}

// A reason must be printable text of at most 4096 bytes, as a customer's
// name is kept: anything else is refused in one line, and nothing written.
TEST_P(Credit_Note_Test, ReasonsThatAreNoPrintableTextAreRefused) {
  const std::string printable = "must be printable text\n";
  const struct {
    std::string reason;
    std::string refusal;  // after "webshop-orders: "
  } kCases[] = {
      {"", "a credit note needs a reason (--reason TEXT): it is empty\n"},
      {"   ", "a credit note needs a reason (--reason TEXT): it is empty\n"},
      {std::string(4097, 'x'), "the reason is 4097 bytes long; a reason holds 4096 at most\n"},
      {"\x1b[2Jgone",
       "the reason holds a control character or bytes that are not UTF-8: "
       "'\\e[2Jgone'; it " +
           printable},
      {"tab\there",
       "the reason holds a control character or bytes that are not UTF-8: "
       "'tab\\there'; it " +
           printable},
      {"caf\xff",
       "the reason holds a control character or bytes that are not UTF-8: "
       "'caf\\xff'; it " +
           printable},
  };
  const std::string before = orders({"csv"}).output;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.refusal);
    const Shop_Run credit = orders({"credit", "1000", "--reason", c.reason});
    EXPECT_EQ(credit.status, 1);
    EXPECT_EQ(credit.output, "");
    EXPECT_EQ(credit.diagnostics, "webshop-orders: " + c.refusal);
  }
  EXPECT_EQ(orders({"csv"}).output, before);
  // The longest reason, and one of UTF-8 beyond ASCII, are kept as given.
  const struct {
    const char* slot;
    std::string reason;
  } kKept[] = {{"0", std::string(4096, 'x')}, {"1", "caf\xc3\xa9 \xe2\x82\xac"}};
  for (const auto& kept : kKept) {
    const Shop_Run credit =
        orders({"credit", "1002", "--slot", kept.slot, "--reason", kept.reason});
    EXPECT_EQ(credit.status, 0) << credit.diagnostics;
    EXPECT_NE(credit.output.find("\nReason > " + kept.reason + "\n"), std::string::npos);
  }
}

// The report nets each credit note on the day it was issued, against the
// product of each line it takes back and the till of its invoice.
TEST_P(Credit_Note_Test, ReportNetsCreditsPerDayProductAndTill) {
  ASSERT_EQ(orders({"credit", "1000", "--slot", "0", "--slot", "2", "--reason", "r"}).status, 0);
  ASSERT_EQ(orders({"credit", "1002", "--reason", "r"}).status, 0);
  const Shop_Run report = orders({"report", "--tsv"});
  ASSERT_EQ(report.status, 0) << report.diagnostics;
  const std::vector<std::string> lines = linesOf(report.output);
  // Every sale and credit on one day, today's.
  ASSERT_EQ(lines.size(), 14U) << report.output;
  EXPECT_EQ(lines[0], "date\tinvoices\tproducts\tsales\tcredit notes\tcredits\tnet");
  EXPECT_EQ(lines[1].substr(10), "\t3\t5\t1000070.59\t2\t1000021.59\t49.00") << lines[1];
  EXPECT_EQ(report.output.substr(report.output.find("product\t")),
            "product\tmodel\tsold\ttaken back\tnet\n"
            "Chair\tC2\t1\t0\t49.00\n"
            "Lamp\tL1\t1\t1\t0.00\n"
            "Mug\tM1\t1\t1\t0.00\n"
            "Pen\tP3\t1\t1\t0.00\n"
            "Rug\tR4\t1\t1\t0.00\n"
            "\n"
            "till\tinvoices\tcredit notes\tnet\n"
            "Till 1\t3\t2\t49.00\n"
            "\n"
            "grand total\t3\t5\t1000070.59\t2\t1000021.59\t49.00\n");
  // The page's bar (an hour's: the book holds one day) stands for the net
  // and is marked as credited; its grand total is the net.
  const Shop_Run page = orders({"report", "--html", "page.html"});
  ASSERT_EQ(page.status, 0) << page.diagnostics;
  const std::string html = readFile(dir.path() / "page.html");
  EXPECT_NE(html.find("<g class=\"bar credited\" data-hour=\""), std::string::npos) << html;
  EXPECT_NE(html.find("\" data-total=\"49.00\" data-credits=\"1000021.59\"><title>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find(": 49.00 (sales 1,000,070.59, credits 1,000,021.59)</title>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("net <span class=\"total\">49.00</span></p>"), std::string::npos) << html;
}

// A credit note counts on the day it was issued, not on its invoice's: a
// day of credits alone has a row of its own, with no invoices, and a range
// of that day alone holds the credits and no sales.
TEST_P(Credit_Note_Test, CreditNotesCountOnTheDayTheyWereIssued) {
  ASSERT_EQ(orders({"credit", "1000", "--slot", "1", "--reason", "r"}).status, 0);
  // Noon in UTC is the same date in every zone the tests run in.
  GetParam().execute(dir, setting, "UPDATE credit_notes SET time = '2030-01-02T12:00:00Z'");
  const Shop_Run whole = orders({"report", "--tsv"});
  ASSERT_EQ(whole.status, 0) << whole.diagnostics;
  const std::vector<std::string> lines = linesOf(whole.output);
  ASSERT_GE(lines.size(), 3U) << whole.output;
  EXPECT_EQ(lines[1].substr(10), "\t3\t5\t1000070.59\t0\t0.00\t1000070.59") << whole.output;
  EXPECT_EQ(lines[2], "2030-01-02\t0\t0\t0.00\t1\t49.00\t-49.00") << whole.output;
  EXPECT_EQ(lines.back(), "grand total\t3\t5\t1000070.59\t1\t49.00\t1000021.59");
  const Shop_Run day = orders({"report", "--tsv", "--from", "2030-01-02", "--to", "2030-01-02"});
  ASSERT_EQ(day.status, 0) << day.diagnostics;
  EXPECT_EQ(day.output,
            "date\tinvoices\tproducts\tsales\tcredit notes\tcredits\tnet\n"
            "2030-01-02\t0\t0\t0.00\t1\t49.00\t-49.00\n"
            "\n"
            "product\tmodel\tsold\ttaken back\tnet\n"
            "Chair\tC2\t0\t1\t-49.00\n"
            "\n"
            "till\tinvoices\tcredit notes\tnet\n"
            "Till 1\t0\t1\t-49.00\n"
            "\n"
            "grand total\t0\t0\t0.00\t1\t49.00\t-49.00\n");
}

// Two owners crediting the same line at once: exactly one credit note is
// recorded, and every other owner is told the line was taken back by it.
TEST_P(Credit_Note_Test, OwnersCreditingOneLineAtOnceRecordItOnce) {
  constexpr int kOwners = 6;
  std::vector<std::unique_ptr<Shop_Dialogue>> owners;
  for (int owner = 0; owner < kOwners; ++owner) {
    Program_Start start;
    start.arguments = {"credit", "1002",     "--slot",
                       "1",      "--reason", "owner " + std::to_string(owner)};
    owners.push_back(std::make_unique<Shop_Dialogue>(ordersBinary(), dir, start));
  }
  int recorded = 0;
  std::set<std::string> refusals;
  for (auto& owner : owners) {
    const int status = owner->finish();
    if (status == 0) {
      ++recorded;
      EXPECT_EQ(creditNoteNumberIn(owner->output()), 1003) << owner->output();
    } else {
      EXPECT_EQ(status, 1);
      refusals.insert(owner->diagnostics());
    }
  }
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(refusals,
            (std::set<std::string>{bookName() + "slot 1 of invoice 1002 was taken back already, by "
                                                "credit note 1003\n"}));
  const Shop_Run list = orders({"list"});
  EXPECT_EQ(linesOf(list.output).size(), 4U) << list.output;
}

// Credit notes issued while tills check out take their numbers from the
// same sequence: every printed number, invoice or credit note, is in the
// book once, as the kind it was printed as, and they leave no gap.
TEST_P(Credit_Note_Test, CreditNotesWhileTillsCheckOutAreNumberedWithTheInvoices) {
  constexpr int kTills = 3;
  constexpr int kCheckouts = 15;
  std::string visits;
  for (int visit = 0; visit < kCheckouts; ++visit) {
    visits += login("Till customer", "Street") + "a\n0\nc\n";
  }
  std::vector<std::unique_ptr<Shop_Dialogue>> tills;
  for (int till = 0; till < kTills; ++till) {
    tills.push_back(std::make_unique<Shop_Dialogue>(shopBinary(), dir));
    ASSERT_TRUE(tills.back()->type(visits + "exit\n"));
  }
  // The five lines of the book's three invoices, one credit note each,
  // while the tills sell.
  const std::vector<std::vector<std::string>> credits = {
      {"1000", "--slot", "0"}, {"1000", "--slot", "1"}, {"1000", "--slot", "2"},
      {"1002", "--slot", "0"}, {"1002", "--slot", "1"}, {"1001"}};
  std::vector<std::unique_ptr<Shop_Dialogue>> owners;
  for (const std::vector<std::string>& credit : credits) {
    Program_Start start;
    start.arguments = {"credit"};
    start.arguments.insert(start.arguments.end(), credit.begin(), credit.end());
    start.arguments.insert(start.arguments.end(), {"--reason", "returned"});
    owners.push_back(std::make_unique<Shop_Dialogue>(ordersBinary(), dir, start));
  }
  std::map<int, std::string> printed;  // number: the kind printed
  for (auto& owner : owners) {
    EXPECT_EQ(owner->finish(), 0) << owner->diagnostics();
    const int number = creditNoteNumberIn(owner->output());
    EXPECT_EQ(printed.count(number), 0U) << number;
    printed[number] = "credit note";
  }
  for (auto& till : tills) {
    EXPECT_EQ(till->finish(), 0) << till->diagnostics();
    std::string output = till->output();
    int checkouts = 0;
    for (int invoice; (invoice = invoiceNumberIn(output)) != 0; ++checkouts) {
      EXPECT_EQ(printed.count(invoice), 0U) << invoice;
      printed[invoice] = "invoice";
      output = output.substr(output.find("Invoice Number: ") + 1);
    }
    EXPECT_EQ(checkouts, kCheckouts);
  }
  ASSERT_EQ(printed.size(), static_cast<std::size_t>(kTills * kCheckouts) + credits.size());
  EXPECT_EQ(printed.begin()->first, 1003);
  EXPECT_EQ(printed.rbegin()->first, 1003 + static_cast<int>(printed.size()) - 1);
  const Shop_Run list = orders({"list"});
  ASSERT_EQ(list.status, 0) << list.diagnostics;
  std::map<int, std::string> inBook;
  for (const std::string& line : linesOf(list.output)) {
    const std::vector<std::string> fields = fieldsOf(line, '\t');
    ASSERT_EQ(fields.size(), 8U) << line;
    if (std::stoi(fields[0]) >= 1003) {
      inBook[std::stoi(fields[0])] = fields[6];
    }
  }
  EXPECT_EQ(inBook, printed);
  EXPECT_EQ(GetParam().checkIntegrity(dir, setting), "ok");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Credit_Note_Test, ::testing::ValuesIn(bookKinds()),
                         [](const ::testing::TestParamInfo<Book_Kind>& info) {
                           return info.param.name;
                         });

}  // namespace
