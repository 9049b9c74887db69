// Days as the shop's owner counts them: calendar days in the local time
// zone (the one TZ names), each the span of UTC instants from its local
// midnight to the next. The order book stores UTC; the reports group by
// these days.
#ifndef WEBSHOP_REPORTS_LOCAL_DAYS_H
#define WEBSHOP_REPORTS_LOCAL_DAYS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A calendar day.
struct Local_Date {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to the month's last

  bool operator==(const Local_Date& other) const {
    return year == other.year && month == other.month && day == other.day;
  }
};

// Reads a date written YYYY-MM-DD (four-digit year from 1 on, a day the
// month has). Nothing when `text` is not one.
std::optional<Local_Date> readDate(const std::string& text);

// The date as YYYY-MM-DD.
std::string dateText(const Local_Date& date);

// The next calendar day.
Local_Date nextDate(const Local_Date& date);

// The UTC instant (seconds since 1970) at which `date` begins in the local
// time zone: its midnight, or its first instant when the clocks skip
// midnight that day.
std::int64_t localDayStart(const Local_Date& date);

// The local date of the UTC instant `utcSeconds`.
Local_Date localDateOf(std::int64_t utcSeconds);

// The UTC instants at which the local days from the one holding `first`
// through the one holding `last` begin, and the start of the day after:
// one more element than there are days, in increasing order.
std::vector<std::int64_t> localDayStarts(std::int64_t first, std::int64_t last);

// How the reports name the time zone: TZ's value, or "the system's local
// time" when TZ is not set.
std::string timeZoneName();

#endif  // WEBSHOP_REPORTS_LOCAL_DAYS_H
