// The takings report's text at a terminal, its page and chart, and the
// local days and hours they group by.
#include "Reports/takings_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "Reports/local_days.h"
#include "Reports/takings_chart.h"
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

// Day numbers count from 1970-01-01 both ways, over leap days and eras.
TEST(LocalDaysTest, DayNumbersAndWeekdays) {
  const struct {
    Local_Date date;
    std::int64_t number;
    int weekday;  // 0 Monday
  } cases[] = {
      {{1970, 1, 1}, 0, 3},       {{1969, 12, 31}, -1, 2},     {{2000, 2, 29}, 11016, 1},
      {{2026, 12, 25}, 20812, 4}, {{1, 1, 1}, -719162, 0},     {{9999, 12, 31}, 2932896, 4},
      {{2100, 3, 1}, 47541, 0},   {{1600, 2, 29}, -135081, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dateText(c.date));
    EXPECT_EQ(dayNumber(c.date), c.number);
    EXPECT_EQ(dateOfDayNumber(c.number), c.date);
    EXPECT_EQ(weekdayOf(c.date), c.weekday);
  }
  for (Local_Date date{1999, 12, 1}; date.year < 2002; date = nextDate(date)) {
    ASSERT_EQ(dateOfDayNumber(dayNumber(date) + 1), nextDate(date)) << dateText(date);
  }
}

// A day's hours follow one another from its first instant to the next
// day's, each from a full hour of the local clock, but where the clocks
// change within one: then the change cuts it.
TEST(LocalDaysTest, HoursOfADayFollowOneAnother) {
  const struct {
    const char* zone;
    Local_Date date;
    std::size_t hours;
    std::int64_t seconds;             // from the day's start to the next's
    std::vector<std::string> labels;  // of the hours from the second to the fourth
  } cases[] = {
      {"America/New_York", {2026, 12, 21}, 24, 24 * 3600, {"01:00", "02:00", "03:00"}},
      {"America/New_York", {2026, 3, 8}, 23, 23 * 3600, {"01:00", "03:00", "04:00"}},
      {"America/New_York", {2026, 11, 1}, 25, 25 * 3600, {"01:00", "01:00", "02:00"}},
      {"Asia/Kolkata", {2026, 12, 21}, 24, 24 * 3600, {"01:00", "02:00", "03:00"}},
      // Half an hour forward at 02:00: an hour of 30 minutes, from 02:30.
      {"Australia/Lord_Howe", {2026, 10, 4}, 24, 23 * 3600 + 1800, {"01:00", "02:30", "03:00"}},
      // Half an hour back at 02:00: 01:30 to 02:00 twice, the second an hour of its own.
      {"Australia/Lord_Howe", {2026, 4, 5}, 25, 24 * 3600 + 1800, {"01:00", "01:30", "02:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + dateText(c.date));
    const Time_Zone zone(c.zone);
    const std::int64_t start = localDayStart(c.date);
    const std::int64_t end = localDayStart(nextDate(c.date));
    EXPECT_EQ(end - start, c.seconds);
    std::vector<std::string> labels;
    std::size_t hours = 0;
    for (std::int64_t at = start; at < end && hours < 30; ++hours) {
      const Day_Span hour = localHourOf(at);
      ASSERT_EQ(hour.start, at);
      ASSERT_GT(hour.end, hour.start);
      ASSERT_LE(hour.end - hour.start, 3600);
      // Any instant of the hour lies in it.
      EXPECT_EQ(localHourOf(hour.end - 1).start, hour.start);
      EXPECT_EQ(localHourOf((hour.start + hour.end) / 2).end, hour.end);
      if (hours >= 1 && hours <= 3) {
        labels.push_back(localClockText(hour.start, "%H:%M"));
      }
      at = hour.end;
    }
    EXPECT_EQ(hours, c.hours);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(LocalDaysTest, SpokenDaysFromToday) {
  const auto spoken = [](Spoken_Days::Kind kind, std::int64_t count = 0,
                         std::optional<Local_Date> month = std::nullopt) {
    Spoken_Days days;
    days.kind = kind;
    days.count = count;
    days.month = month;
    return days;
  };
  using Kind = Spoken_Days::Kind;
  const struct {
    Spoken_Days days;
    Local_Date today;
    std::string range;  // "first last", or the error
  } cases[] = {
      {spoken(Kind::today), {2026, 12, 25}, "2026-12-25 2026-12-25"},
      {spoken(Kind::yesterday), {2027, 1, 1}, "2026-12-31 2026-12-31"},
      {spoken(Kind::yesterday), {2024, 3, 1}, "2024-02-29 2024-02-29"},
      {spoken(Kind::lastDays, 1), {2026, 12, 25}, "2026-12-25 2026-12-25"},
      {spoken(Kind::lastDays, 7), {2026, 1, 3}, "2025-12-28 2026-01-03"},
      {spoken(Kind::lastDays, 366), {2024, 12, 31}, "2024-01-01 2024-12-31"},
      {spoken(Kind::month), {2024, 2, 10}, "2024-02-01 2024-02-29"},
      {spoken(Kind::month, 0, Local_Date{2026, 4, 1}), {2026, 12, 25}, "2026-04-01 2026-04-30"},
      {spoken(Kind::lastDays, 739975), {2026, 12, 25}, "0001-01-01 2026-12-25"},
      {spoken(Kind::lastDays, 739976),
       {2026, 12, 25},
       "--days 739976 reaches back before the year 1"},
      {spoken(Kind::lastDays, std::numeric_limits<std::int64_t>::max()),
       {2026, 12, 25},
       "--days 9223372036854775807 reaches back before the year 1"},
      {spoken(Kind::yesterday), {1, 1, 1}, "--yesterday lies before the year 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Local_Date first;
    Local_Date last;
    std::string error;
    const bool named = daysOfSpoken(c.days, c.today, first, last, error);
    EXPECT_EQ(named ? dateText(first) + " " + dateText(last) : error, c.range);
  }
}

TEST(LocalDaysTest, MonthsAreReadWhole) {
  EXPECT_EQ(readMonth("2026-02"), (Local_Date{2026, 2, 1}));
  for (const char* wrong : {"2026-13", "2026-00", "2026-2", "26-02", "2026-02-01", "", "2026/02"}) {
    EXPECT_FALSE(readMonth(wrong)) << wrong;
  }
}

// Long spans are cut into weeks, from Monday, the first and the last cut to
// the span, or months or years; every part has its slot.
TEST(TakingsChartTest, LongSpansGroupIntoWeeksMonthsOrYears) {
  const struct {
    Local_Date from;
    Local_Date to;
    Chart_Unit unit;
    std::size_t slots;
    std::vector<std::string> first;  // the keys of the first three slots
    const char* last;                // and of the last
  } cases[] = {
      {{2026, 1, 1},
       {2026, 3, 3},
       Chart_Unit::day,
       62,
       {"2026-01-01", "2026-01-02", "2026-01-03"},
       "2026-03-03"},
      {{2026, 1, 7},
       {2026, 4, 6},
       Chart_Unit::week,
       14,
       {"2026-01-07", "2026-01-12", "2026-01-19"},
       "2026-04-06"},
      {{2025, 1, 1},
       {2026, 12, 31},
       Chart_Unit::month,
       24,
       {"2025-01", "2025-02", "2025-03"},
       "2026-12"},
      {{2020, 5, 17},
       {2025, 1, 2},
       Chart_Unit::month,
       57,
       {"2020-05", "2020-06", "2020-07"},
       "2025-01"},
      {{2001, 1, 1}, {2026, 1, 1}, Chart_Unit::year, 26, {"2001", "2002", "2003"}, "2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dateText(c.from) + " " + dateText(c.to));
    Takings_Report report;
    report.from = c.from;
    report.to = c.to;
    report.days = {{c.from, 1, 1, dollars(1'000'000)},
                   {c.to, 2, 2, dollars(2'000'000)},
                   {c.to, 1, 1, dollars(-500'000)}};
    Takings_Chart chart;
    std::string reason;
    ASSERT_TRUE(chartOfReport(report, chart, reason)) << reason;
    EXPECT_EQ(chart.unit, c.unit);
    ASSERT_EQ(chart.slots.size(), c.slots);
    EXPECT_EQ(chart.slots.back().key, c.last);
    std::vector<std::string> first;
    for (std::size_t slot = 0; slot < 3; ++slot) {
      first.push_back(chart.slots[slot].key);
    }
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(chart.slots.front().total, dollars(1'000'000));
    EXPECT_EQ(chart.slots.back().total, dollars(1'500'000));
    EXPECT_EQ(chart.slots.back().invoices, 3);
    EXPECT_EQ(chart.slots[1].invoices, 0);
  }
}

// The takings of a part are summed exactly; a part whose sum lies beyond an
// amount is told, not wrapped.
TEST(TakingsChartTest, APartBeyondAnAmountIsRefused) {
  Takings_Report report;
  report.from = Local_Date{2026, 1, 5};
  report.to = Local_Date{2026, 3, 31};
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  report.days = {{{2026, 1, 5}, 1, 1, dollars(most)},
                 {{2026, 1, 6}, 1, 1, dollars(most)},
                 {{2026, 3, 31}, 1, 1, dollars(-most)}};
  Takings_Chart chart;
  std::string reason;
  EXPECT_FALSE(chartOfReport(report, chart, reason));
  EXPECT_EQ(reason, "the takings of a part of the chart add up to more than an amount can hold");
  std::string html;
  EXPECT_FALSE(appendTakingsPage(html, report, {"shop", 0}, reason));
}

// The page names the shop and when it was made, and the grand total comes
// before the chart and the tables.
TEST(TakingsPageTest, ShopNameTimeAndGrandTotalComeFirst) {
  const Time_Zone zone("Europe/Berlin");
  Takings_Report report;
  report.timeZone = "Europe/Berlin";
  report.days = {{{2026, 12, 24}, 1, 1, dollars(1'000'506'970'000)},
                 {{2026, 12, 25}, 1, 1, dollars(1'000'000)}};
  report.products = {{"Rug", "R4", 1, dollars(1'000'506'970'000)},
                     {"Pen", "P3", 1, dollars(1'000'000)}};
  report.invoices = 2;
  report.productsSold = 2;
  report.total = dollars(1'000'507'970'000);
  const std::string html = pageOf(report, "Caf\xc3\xa9 <Nord> & \x1b[2J");
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  EXPECT_NE(html.find("@media print{"), std::string::npos);
  EXPECT_NE(html.find("<title>Caf\xc3\xa9 &lt;Nord&gt; &amp; \\e[2J: Takings of the whole book"
                      "</title>"),
            std::string::npos);
  EXPECT_NE(html.find("<p class=\"shop\">Caf\xc3\xa9 &lt;Nord&gt; &amp; \\e[2J</p>"),
            std::string::npos);
  // 2026-12-25 09:30 UTC is 10:30 in Berlin.
  EXPECT_NE(html.find("<p class=\"as-of\">As of 2026-12-25 10:30 CET.</p>"), std::string::npos);
  const std::size_t total = html.find("<span class=\"total\">1,000,507.97</span>");
  ASSERT_NE(total, std::string::npos);
  EXPECT_LT(total, html.find("<svg"));
  EXPECT_NE(html.find("<td class=\"n\">1,000,506.97</td>"), std::string::npos);
  EXPECT_NE(html.find("<title>2026-12-24: 1,000,506.97</title>"), std::string::npos);
  EXPECT_NE(html.find("data-total=\"1000506.97\""), std::string::npos);
}

}  // namespace
