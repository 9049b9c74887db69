// The book's rows as its kinds read them: the amount a version 1 SQLite
// book's float stood for, rows folded into invoices, and the words for a
// book of another version.
#include "OrderBook/book_schema.h"
#include "OrderBook/invoice_folding.h"
#include "SqliteBook/internal/version1_amount.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(BookRowsTest, VersionOnePriceIsTheShortestDecimalOfItsFloat) {
  const struct {
    float stored;        // the shop's float, as version 1 kept it widened to double
    const char* amount;  // Money::trimmedText of the amount, or "" when beyond the range
  } kCases[] = {
      {19.99F, "19.99"},
      {0.1F, "0.1"},
      {2.675F, "2.675"},
      {-5, "-5"},
      {0, "0"},
      {-0.0F, "0"},
      {1e6F, "1000000"},
      // Beyond about 100,000 the float had rounded the catalogue's amount.
      {1234567.89F, "1234567.9"},
      {123456789.0F, "123456790"},
      {16777217.0F, "16777216"},
      {0.000001F, "0.000001"},
      // Finer than a millionth: rounded half away from zero.
      {1.2345678F, "1.234568"},
      {-1.2345678F, "-1.234568"},
      {0.0000005F, "0.000001"},
      {0.0000004F, "0"},
      {5e-8F, "0"},
      {FLT_MIN, "0"},
      // The range's end, and past it.
      {1e10F, "10000000000"},
      {-1e10F, "-10000000000"},
      {1.0000001e10F, ""},
      {1e11F, ""},
      {FLT_MAX, ""},
      {-FLT_MAX, ""},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.amount);
    Money amount = Money::fromMicros(42);
    const bool held = version1Amount(static_cast<double>(testCase.stored), amount);
    EXPECT_EQ(held, *testCase.amount != '\0');
    if (held) {
      EXPECT_EQ(amount.trimmedText(), testCase.amount);
    }
  }
}

// A damaged or hand-edited book may hold what no float of the shop was:
// such a price is beyond the range, never some amount.
TEST(BookRowsTest, VersionOnePriceThatNoFloatWasIsBeyondTheRange) {
  for (const double stored :
       {HUGE_VAL, -HUGE_VAL, std::nan(""), 1e300, -1e300, static_cast<double>(FLT_MAX) * 2}) {
    SCOPED_TRACE(stored);
    Money amount = Money::fromMicros(42);
    EXPECT_FALSE(version1Amount(stored, amount));
    EXPECT_EQ(amount, Money::fromMicros(42));
  }
}

// Joined rows, an invoice's first row carrying its columns: each invoice
// handed over once, whole, in order; the visit may be a lambda made on the
// spot.
TEST(BookRowsTest, FoldingHandsOverEachInvoiceWithItsLines) {
  std::vector<std::string> seen;
  Invoice_Folding folding([&seen](const Book_Invoice& invoice) {
    std::string text = std::to_string(invoice.invoice) + " " + invoice.order.customerName;
    for (const Book_Line& line : invoice.order.lines) {
      text += " " + std::to_string(line.slot) + ":" + line.product;
    }
    seen.push_back(text);
  });
  const struct {
    int invoice;
    const char* name;
    int slot;  // -1: the invoice has no line
    const char* product;
  } kRows[] = {
      {1000, "Ada", 0, "Lamp"},
      {1000, "Ada", 2, "Pen"},
      {1001, "Bob", -1, ""},
      {1002, "Cy", 1, "Mug"},
  };
  for (const auto& row : kRows) {
    if (Book_Invoice* invoice = folding.row(row.invoice)) {
      invoice->order.customerName = row.name;
    }
    if (row.slot >= 0) {
      Book_Line line;
      line.slot = row.slot;
      line.product = row.product;
      folding.addLine(line);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1000 Ada 0:Lamp 2:Pen", "1001 Bob"}));
  folding.finish();
  folding.finish();
  EXPECT_EQ(seen, (std::vector<std::string>{"1000 Ada 0:Lamp 2:Pen", "1001 Bob", "1002 Cy 1:Mug"}));
}

TEST(BookRowsTest, BookOfAnotherVersionIsNamedWithWhatItIs) {
  const struct {
    int version;
    const char* reason;  // after "orders.db: "
  } kCases[] = {
      {3, ""},
      {1,
       "is an order book of schema version 1: start a shop of this release on it once to "
       "upgrade it"},
      {2,
       "is an order book of schema version 2: start a shop of this release on it once to "
       "upgrade it"},
      {4,
       "holds an order book of schema version 4, written by a newer webshop; this one reads "
       "version 3"},
      {0, "holds an order book of unknown schema version 0"},
      {-1, "holds an order book of unknown schema version -1"},
  };
  for (const auto& testCase : kCases) {
    std::string reason;
    EXPECT_EQ(checkBookVersion("orders.db", testCase.version, reason), *testCase.reason == '\0');
    EXPECT_EQ(reason, *testCase.reason == '\0' ? "" : std::string("orders.db: ") + testCase.reason);
  }
}

}  // namespace
