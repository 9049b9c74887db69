// The takings report's text at a terminal, and the local days it groups by.
#include "Reports/takings_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "Reports/local_days.h"
#include "Reports/takings_page.h"

namespace {

// Sets TZ for the test's process and back when it ends.
class Time_Zone {
 public:
  explicit Time_Zone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) {
      before = old;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~Time_Zone() {
    if (before.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", before.c_str(), 1);
    }
    tzset();
  }
  Time_Zone(const Time_Zone&) = delete;
  Time_Zone& operator=(const Time_Zone&) = delete;

 private:
  std::string before;
};

Money dollars(std::int64_t micros) { return Money::fromMicros(micros); }

// The page of `report`, made at 2026-12-25 09:30 UTC for a shop of that name.
std::string pageOf(const Takings_Report& report, const std::string& shop = "Corner Shop") {
  std::string html;
  std::string reason;
  EXPECT_TRUE(appendTakingsPage(html, report, {shop, 1798191000}, reason)) << reason;
  return html;
}

TEST(TakingsReportTest, TerminalTextAlignsColumnsAndEscapesBookTexts) {
  Takings_Report report;
  report.from = Local_Date{2026, 12, 21};
  report.to = Local_Date{2026, 12, 22};
  report.timeZone = "America/New_York";
  report.days = {{{2026, 12, 21}, 3, 5, dollars(70'790'000)},
                 {{2026, 12, 22}, 12, 1, dollars(1'000'000'000'000)}};
  report.products = {{"Caf\xc3\xa9", "C-1", 4, dollars(123)},
                     {"Lamp\x1b[2J", "L1", 12, dollars(1'000'070'667'000)}};
  report.tills = {{"", 1, dollars(0)}, {"till-a", 14, dollars(1'000'070'790'000)}};
  report.invoices = 15;
  report.productsSold = 6;
  report.total = dollars(1'000'070'790'000);
  std::string text;
  appendTakingsText(text, report, Report_Layout::aligned);
  EXPECT_EQ(text,
            "Takings from 2026-12-21 to 2026-12-22, days in America/New_York\n"
            "\n"
            "date        invoices  products         total\n"
            "2026-12-21         3         5         70.79\n"
            "2026-12-22        12         1  1,000,000.00\n"
            "\n"
            "product    model  sold         amount\n"
            "Caf\xc3\xa9       C-1       4       0.000123\n"
            "Lamp\\e[2J  L1       12  1,000,070.667\n"
            "\n"
            "till    invoices         total\n"
            "               1          0.00\n"
            "till-a        14  1,000,070.79\n"
            "(blank: invoices recorded without a till name)\n"
            "\n"
            "grand total: 15 invoices, 6 products, 1,000,070.79\n");
}

// A till the book does not know is a blank cell, with a note under the
// table: a till really named as any label would be is then told apart.
TEST(TakingsReportTest, TillOfNoNameIsBlankSoNoTillNameLooksTheSame) {
  const struct {
    std::vector<std::string> tills;
    const char* text;  // the table of tills at a terminal
    bool note;         // whether the page has the note
  } cases[] = {
      {{"", "(unknown)"},
       "till       invoices  total\n"
       "                  1   1.00\n"
       "(unknown)         1   1.00\n"
       "(blank: invoices recorded without a till name)\n\n",
       true},
      {{"(blank: invoices recorded without a till name)"},
       "till                                            invoices  total\n"
       "(blank: invoices recorded without a till name)         1   1.00\n\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tills.back());
    Takings_Report report;
    for (const std::string& till : c.tills) {
      report.tills.push_back({till, 1, dollars(1'000'000)});
    }
    report.days.push_back({{2026, 1, 1}, 2, 0, dollars(2'000'000)});
    std::string text;
    appendTakingsText(text, report, Report_Layout::aligned);
    const std::size_t table = text.find("till ");
    ASSERT_NE(table, std::string::npos) << text;
    EXPECT_EQ(text.substr(table, text.find("grand total") - table), c.text);
    const std::string html = pageOf(report);
    EXPECT_EQ(html.find("<p class=\"note\">(blank: invoices recorded without a till name)</p>") !=
                  std::string::npos,
              c.note)
        << html;
    EXPECT_EQ(html.find("<tr><td class=\"text\"></td>") != std::string::npos,
              c.tills.front().empty())
        << html;
  }
}

TEST(TakingsReportTest, TitleNamesTheDays) {
  const struct {
    std::optional<Local_Date> from;
    std::optional<Local_Date> to;
    const char* title;
  } kCases[] = {
      {std::nullopt, std::nullopt, "Takings of the whole book"},
      {Local_Date{2026, 1, 2}, std::nullopt, "Takings from 2026-01-02 on"},
      {std::nullopt, Local_Date{2026, 1, 2}, "Takings up to 2026-01-02"},
      {Local_Date{2026, 1, 2}, Local_Date{2026, 1, 2}, "Takings of 2026-01-02"},
      {Local_Date{2025, 12, 31}, Local_Date{2026, 1, 2}, "Takings from 2025-12-31 to 2026-01-02"},
  };
  for (const auto& testCase : kCases) {
    Takings_Report report;
    report.from = testCase.from;
    report.to = testCase.to;
    EXPECT_EQ(takingsTitle(report), testCase.title);
  }
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A bar per slot with invoices, labelled while the slots are few; a slot
// whose refunds outweigh its sales falls below the zero line.
TEST(TakingsPageTest, BarsPerSlotLabelledWhileFewAndRefundsBelowTheLine) {
  const struct {
    int slots;         // days with invoices: that many days in a row, or 1 January of as many years
    const char* unit;  // the chart's unit
    bool labelled;     // whether the bars have labels
    const char* second;  // the second slot's attribute
  } cases[] = {
      {20, "day", true, "data-day=\"2026-01-02\""},
      {70, "year", false, "data-year=\"2027\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    Takings_Report report;
    for (int slot = 0; slot < c.slots; ++slot) {
      const Local_Date date =
          c.labelled ? Local_Date{2026, 1, 1 + slot} : Local_Date{2026 + slot, 1, 1};
      report.days.push_back({date, 1, 1, dollars(slot == 1 ? -5'000'000 : 10'000'000)});
    }
    const std::string html = pageOf(report);
    EXPECT_NE(html.find(std::string("aria-label=\"Takings per ") + c.unit + "\""),
              std::string::npos);
    EXPECT_EQ(occurrences(html, "<g class=\"bar"), static_cast<std::size_t>(c.slots));
    EXPECT_EQ(occurrences(html, "<g class=\"empty"), 0U);
    EXPECT_EQ(occurrences(html, "<title>"), static_cast<std::size_t>(c.slots) + 1);
    EXPECT_EQ(occurrences(html, "<text class=\"amount\""),
              c.labelled ? static_cast<std::size_t>(c.slots) : 0U);
    EXPECT_NE(html.find(std::string("<g class=\"bar negative\" ") + c.second +
                        " data-total=\"-5.00\"><title>"),
              std::string::npos);
    // The plot is 240 pixels from the highest bar (10.00) to the lowest
    // (-5.00): the zero line is 160 below the top of the plot.
    EXPECT_NE(html.find("y1=\"250\" y2=\"250\""), std::string::npos);
    EXPECT_NE(html.find("y=\"250\" width="), std::string::npos);
    EXPECT_NE(html.find("y=\"90\" width="), std::string::npos);
  }
}

// Whatever the days' totals, the bars fit the plot: from the highest to the
// lowest, 240 pixels at most, so the chart is 420 high at most (90 above and
// below for the labels).
TEST(TakingsPageTest, BarsFitThePlotForAnyTotals) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::vector<std::int64_t> totals;  // in micros
    const char* height;                // of the svg
  } cases[] = {
      // Each over two days, as one day would be charted by its hours.
      {{kMost, 0}, "height=\"419\""},
      {{kMost, kLeast}, "height=\"418\""},
      {{kMost - 100, kLeast + 100}, "height=\"418\""},
      {{0, kLeast}, "height=\"419\""},
      {{1, -1}, "height=\"182\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.totals.front());
    Takings_Report report;
    Local_Date date{2026, 1, 1};
    for (const std::int64_t total : c.totals) {
      report.days.push_back({date, 1, 1, dollars(total)});
      date = nextDate(date);
    }
    EXPECT_NE(pageOf(report).find(c.height), std::string::npos);
  }
}

TEST(LocalDaysTest, DatesAreReadWholeAndValid) {
  EXPECT_EQ(readDate("2024-02-29"), (Local_Date{2024, 2, 29}));
  EXPECT_EQ(readDate("2000-02-29"), (Local_Date{2000, 2, 29}));
  for (const char* wrong :
       {"2026-02-29", "1900-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01",
        "26-01-01", "2026/01/01", "2026-01-01x", "0000-01-01", "", "２026-01-01"}) {
    EXPECT_FALSE(readDate(wrong)) << wrong;
  }
  EXPECT_EQ(dateText(nextDate({2026, 12, 31})), "2027-01-01");
  EXPECT_EQ(dateText(nextDate({2024, 2, 28})), "2024-02-29");
}

// A day's start is its local midnight; the day the clocks go forward has 23
// hours, the day they go back 25.
TEST(LocalDaysTest, DaysFollowTheZonesClock) {
  const Time_Zone zone("America/New_York");
  // 2026-03-08 05:00 UTC is midnight in New York (EST, UTC-5).
  EXPECT_EQ(localDayStart({2026, 3, 8}), 1772946000);
  const Day_Span spring = localDayOf(1772946000 + 23 * 3600 - 1);
  EXPECT_EQ(spring.start, 1772946000);
  EXPECT_EQ(spring.end - spring.start, 23 * 3600);
  const std::int64_t autumn = localDayStart({2026, 11, 1});
  EXPECT_EQ(localDayStart({2026, 11, 2}) - autumn, 25 * 3600);
  EXPECT_EQ(localDateOf(autumn + 25 * 3600 - 1), (Local_Date{2026, 11, 1}));
  EXPECT_EQ(localDateOf(autumn + 25 * 3600), (Local_Date{2026, 11, 2}));
  // A time of the long day lies in it; one two calendar days on, in the third.
  EXPECT_EQ(localDayOf(autumn + 10).start, autumn);
  EXPECT_EQ(localDayOf(autumn + 10).end, autumn + 25 * 3600);
  EXPECT_EQ(localDayOf(autumn + 2 * 86400 + 3600 + 10).start, localDayStart({2026, 11, 3}));
}

}  // namespace
