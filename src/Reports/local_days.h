// Days as the shop's owner counts them: calendar days in the local time
// zone (the one TZ names), each the span of UTC instants from its local
// midnight to the next. The order book stores UTC; the reports group by
// these days.
#ifndef WEBSHOP_REPORTS_LOCAL_DAYS_H
#define WEBSHOP_REPORTS_LOCAL_DAYS_H

#include <cstdint>
#include <optional>
#include <string>

#include "OrderBook/takings.h"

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

// The local day that holds the UTC instant `utcSeconds`: the instants at
// which it and the next day begin.
Day_Span localDayOf(std::int64_t utcSeconds);

// How the reports name the time zone: TZ's value, or "the system's local
// time" when TZ is not set.
std::string timeZoneName();

// Whether the system knows the zone TZ names: TZ unset or empty (UTC), a
// zone file of the system's zone folder (or TZDIR) or a path to one, or a
// rule the C library reads (CET-1CEST,M3.5.0,M10.5.0/3). A name it cannot
// find, which the C library would take for UTC without a word, is not.
bool timeZoneIsKnown();

#endif  // WEBSHOP_REPORTS_LOCAL_DAYS_H
