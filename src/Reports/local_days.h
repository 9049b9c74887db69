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

// The days from 1970-01-01 to `date`, negative before it.
std::int64_t dayNumber(const Local_Date& date);

// The date `days` days after 1970-01-01 (before it when negative).
Local_Date dateOfDayNumber(std::int64_t days);

// The day of the week of `date`: 0 for Monday to 6 for Sunday.
int weekdayOf(const Local_Date& date);

// The UTC instant (seconds since 1970) at which `date` begins in the local
// time zone: its midnight, or its first instant when the clocks skip
// midnight that day.
std::int64_t localDayStart(const Local_Date& date);

// The local date of the UTC instant `utcSeconds`.
Local_Date localDateOf(std::int64_t utcSeconds);

// The local day that holds the UTC instant `utcSeconds`: the instants at
// which it and the next day begin.
Day_Span localDayOf(std::int64_t utcSeconds);

// The local hour that holds the UTC instant `utcSeconds`: from the last
// full hour of the local clock at or before it to the next, either end cut
// where the clocks change within the hour, so that the hours of a day
// follow one another without a gap or an overlap.
Day_Span localHourOf(std::int64_t utcSeconds);

// The local time of the UTC instant `utcSeconds` in the strftime `format`
// ("%Y-%m-%d %H:%M %Z" gives "2026-12-25 10:15 CET").
std::string localClockText(std::int64_t utcSeconds, const char* format);

// Reads a month written YYYY-MM (four-digit year from 1 on): its first
// day. Nothing when `text` is not one.
std::optional<Local_Date> readMonth(const std::string& text);

// The last day of the month that `date` lies in.
Local_Date lastDayOfMonth(const Local_Date& date);

// A range of days named as people say them, from today.
struct Spoken_Days {
  enum class Kind {
    today,
    yesterday,
    lastDays,  // the last `count` days, today included
    month,     // the calendar month of `month`, or today's when not given
  };
  Kind kind = Kind::today;
  std::int64_t count = 0;
  std::optional<Local_Date> month;  // the month's first day
};

// The first and the last day that `spoken` names when today is `today`.
// False, with `error` (one line), when they would begin before the year 1.
bool daysOfSpoken(const Spoken_Days& spoken, const Local_Date& today, Local_Date& first,
                  Local_Date& last, std::string& error);

// How the reports name the time zone: TZ's value, or "the system's local
// time" when TZ is not set.
std::string timeZoneName();

// Whether the system knows the zone TZ names: TZ unset or empty (UTC), a
// zone file of the system's zone folder (or TZDIR) or a path to one, or a
// rule the C library reads (CET-1CEST,M3.5.0,M10.5.0/3). A name it cannot
// find, which the C library would take for UTC without a word, is not.
bool timeZoneIsKnown();

#endif  // WEBSHOP_REPORTS_LOCAL_DAYS_H
