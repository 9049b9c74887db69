#include "OrderBook/book_time.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

// Reads exactly `count` digits of `text` from `start`; -1 when they are not.
int readDigits(std::string_view text, std::size_t start, std::size_t count) {
  int value = 0;
  for (std::size_t index = start; index < start + count; ++index) {
    if (text[index] < '0' || text[index] > '9') {
      return -1;
    }
    value = value * 10 + (text[index] - '0');
  }
  return value;
}

// The numbers of a text in the book's form ("2026-12-22T18:09:00Z"), each
// -1 where its place holds no digits; none when the form's other bytes are
// not in their places.
struct Time_Fields {
  int year, month, day, hour, minute, second;
};
std::optional<Time_Fields> readFields(std::string_view text) {
  if (text.size() != sizeof "2026-12-22T18:09:00Z" - 1 || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  return Time_Fields{readDigits(text, 0, 4),  readDigits(text, 5, 2),  readDigits(text, 8, 2),
                     readDigits(text, 11, 2), readDigits(text, 14, 2), readDigits(text, 17, 2)};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t daysFromEpoch(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

std::string bookTimeText(std::int64_t utcSeconds) {
  const auto instant = static_cast<std::time_t>(utcSeconds);
  std::tm parts{};
  gmtime_r(&instant, &parts);
  // Not strftime's %Y, which writes the year 999 as "999", sorting after 2026.
  char text[sizeof "2026-12-22T18:09:00Z" + 16];
  const int length =
      std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900LL,
                    parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::int64_t> readBookTime(const std::string& text) {
  const std::optional<Time_Fields> read = readFields(text);
  if (!read) {
    return std::nullopt;
  }
  const auto [year, month, day, hour, minute, second] = *read;
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  return daysFromEpoch(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
         std::int64_t{minute} * 60 + second;
}

bool isBookTimeText(std::string_view text) {
  const std::optional<Time_Fields> read = readFields(text);
  if (!read) {
    return false;
  }
  const auto [year, month, day, hour, minute, second] = *read;
  return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
         hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}
