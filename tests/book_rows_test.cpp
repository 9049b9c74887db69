// The book's rows as its kinds read them: the amount a version 1 SQLite
// book's float stood for, the times the book could have written, rows
// folded into invoices, and the words for a book of another version.
#include "OrderBook/book_schema.h"
#include "OrderBook/book_time.h"
#include "OrderBook/invoice_folding.h"
#include "SqliteBook/internal/version1_amount.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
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

// The prices of one book, converted once each, are what version1Micros
// makes of them, however they follow one another: more values than the
// conversions kept, each met again after others took its place, and
// values beyond the range, which leave the micros as they were.
TEST(BookRowsTest, VersionOnePricesKeptAreThoseOfEachConversion) {
  std::vector<double> values;
  for (int cents = 0; cents < 500; ++cents) {
    values.push_back(static_cast<double>(static_cast<float>(cents * 0.37)));
  }
  values.push_back(1e11);
  values.push_back(-1e300);
  values.push_back(std::nan(""));
  Version1_Prices prices;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t at = 0; at < values.size(); ++at) {
      const double stored = values[(at * 7 + static_cast<std::size_t>(round)) % values.size()];
      SCOPED_TRACE(stored);
      long long expected = 42;
      long long kept = 42;
      const bool held = version1Micros(stored, expected);
      EXPECT_EQ(prices.micros(stored, kept), held);
      EXPECT_EQ(kept, held ? expected : 42);
    }
  }
}

// The book's times as the upgrade tells them, without writing each out
// again: exactly the texts that the book's own reading and writing of a
// time give back unchanged, over the edges of months, years, leap years,
// the day and 1970, and texts not of the form at all.
TEST(BookRowsTest, BookTimeTextIsWhatTheBookWritesBack) {
  const auto writtenBack = [](const std::string& text) {
    const std::optional<std::int64_t> seconds = readBookTime(text);
    return seconds && *seconds >= 0 && bookTimeText(*seconds) == text;
  };
  std::vector<std::string> texts = {
      "",
      "yesterday",
      "2026-12-22T18:09:00",
      "2026-12-22T18:09:00Z ",
      "2026-12-22 18:09:00Z",
      "2026-12-22t18:09:00Z",
      "2026/12/22T18:09:00Z",
      "2026-12-2xT18:09:00Z",
      "+026-12-22T18:09:00Z",
      "2026-12-22T18:09:0-Z",
      std::string("2026-12-22T18:09:00Z").replace(3, 1, 1, '\0'),
  };
  char text[64];
  for (const int year : {1969, 1970, 1971, 1972, 1999, 2000, 2024, 2100, 2400, 9999}) {
    for (int month = 0; month <= 13; ++month) {
      for (int day = 0; day <= 32; ++day) {
        for (const char* clock : {"00:00:00", "23:59:59", "23:59:60", "24:00:00", "12:60:00"}) {
          std::snprintf(text, sizeof text, "%04d-%02d-%02dT%sZ", year, month, day, clock);
          texts.emplace_back(text);
        }
      }
    }
  }
  int times = 0;
  for (const std::string& candidate : texts) {
    SCOPED_TRACE(candidate);
    const bool expected = writtenBack(candidate);
    EXPECT_EQ(isBookTimeText(candidate), expected);
    times += expected ? 1 : 0;
  }
  // Every date of the nine years from 1970 (four of them leap years), at
  // the two times of the day that are times.
  EXPECT_EQ(times, 2 * (5 * 365 + 4 * 366));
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
