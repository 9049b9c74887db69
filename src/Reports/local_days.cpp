#include "Reports/local_days.h"

#include <cstdlib>
#include <ctime>
#include <istream>

#include "Text/text_file.h"

namespace {

// Where the C library finds the zones that TZ names, unless TZDIR says.
constexpr char kSystemZoneFolder[] = "/usr/share/zoneinfo";

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` digits of `text` from `start`; -1 when they are not.
int readDigits(const std::string& text, std::size_t start, std::size_t count) {
  int value = 0;
  for (std::size_t index = start; index < start + count; ++index) {
    if (index >= text.size() || text[index] < '0' || text[index] > '9') {
      return -1;
    }
    value = value * 10 + (text[index] - '0');
  }
  return value;
}

std::string twoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::optional<Local_Date> readDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return std::nullopt;
  }
  const Local_Date date{readDigits(text, 0, 4), readDigits(text, 5, 2), readDigits(text, 8, 2)};
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > daysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

std::string dateText(const Local_Date& date) {
  std::string year = std::to_string(date.year);
  if (year.size() < 4) {
    year.insert(0, 4 - year.size(), '0');
  }
  return year + '-' + twoDigits(date.month) + '-' + twoDigits(date.day);
}

Local_Date nextDate(const Local_Date& date) {
  if (date.day < daysInMonth(date.year, date.month)) {
    return {date.year, date.month, date.day + 1};
  }
  if (date.month < 12) {
    return {date.year, date.month + 1, 1};
  }
  return {date.year + 1, 1, 1};
}

std::int64_t dayNumber(const Local_Date& date) {
  // Counted in eras of 400 years from 0000-03-01, so that a leap day ends
  // its year and every era is alike.
  const std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear =
      (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

Local_Date dateOfDayNumber(std::int64_t days) {
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

int weekdayOf(const Local_Date& date) {
  // 1970-01-01 was a Thursday, the fourth day of its week.
  const std::int64_t weekday = (dayNumber(date) + 3) % 7;
  return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

std::int64_t localDayStart(const Local_Date& date) {
  std::tm parts{};
  parts.tm_year = date.year - 1900;
  parts.tm_mon = date.month - 1;
  parts.tm_mday = date.day;
  // Whether summer time holds at that midnight is for mktime to find out.
  parts.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&parts));
}

Local_Date localDateOf(std::int64_t utcSeconds) {
  const auto instant = static_cast<std::time_t>(utcSeconds);
  std::tm parts{};
  localtime_r(&instant, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

Day_Span localDayOf(std::int64_t utcSeconds) {
  const Local_Date date = localDateOf(utcSeconds);
  return {localDayStart(date), localDayStart(nextDate(date))};
}

namespace {

// The local clock's offset from UTC at `utcSeconds`, in seconds.
std::int64_t offsetAt(std::int64_t utcSeconds) {
  const auto instant = static_cast<std::time_t>(utcSeconds);
  std::tm parts{};
  localtime_r(&instant, &parts);
  return parts.tm_gmtoff;
}

// The first instant after `before` and at or before `after` at which the
// offset is the one at `after`: where the clocks changed between them.
std::int64_t changeBetween(std::int64_t before, std::int64_t after) {
  const std::int64_t offset = offsetAt(after);
  while (after - before > 1) {
    const std::int64_t middle = before + (after - before) / 2;
    (offsetAt(middle) == offset ? after : before) = middle;
  }
  return after;
}

constexpr std::int64_t kSecondsPerHour = 3600;

}  // namespace

Day_Span localHourOf(std::int64_t utcSeconds) {
  const std::int64_t offset = offsetAt(utcSeconds);
  std::int64_t intoHour = (utcSeconds + offset) % kSecondsPerHour;
  intoHour += intoHour < 0 ? kSecondsPerHour : 0;
  Day_Span hour{utcSeconds - intoHour, utcSeconds - intoHour + kSecondsPerHour};
  // The clocks change at most once within an hour.
  if (offsetAt(hour.start) != offset) {
    hour.start = changeBetween(hour.start, utcSeconds);
  }
  if (offsetAt(hour.end - 1) != offset) {
    hour.end = changeBetween(utcSeconds, hour.end - 1);
  }
  return hour;
}

std::string localClockText(std::int64_t utcSeconds, const char* format) {
  const auto instant = static_cast<std::time_t>(utcSeconds);
  std::tm parts{};
  localtime_r(&instant, &parts);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

std::optional<Local_Date> readMonth(const std::string& text) {
  return text.size() == 7 ? readDate(text + "-01") : std::nullopt;
}

Local_Date lastDayOfMonth(const Local_Date& date) {
  return {date.year, date.month, daysInMonth(date.year, date.month)};
}

bool daysOfSpoken(const Spoken_Days& spoken, const Local_Date& today, Local_Date& first,
                  Local_Date& last, std::string& error) {
  const std::int64_t todayNumber = dayNumber(today);
  const std::int64_t earliest = dayNumber({1, 1, 1});
  switch (spoken.kind) {
    case Spoken_Days::Kind::today:
      first = last = today;
      return true;
    case Spoken_Days::Kind::yesterday:
      if (todayNumber == earliest) {
        error = "--yesterday lies before the year 1";
        return false;
      }
      first = last = dateOfDayNumber(todayNumber - 1);
      return true;
    case Spoken_Days::Kind::lastDays:
      if (spoken.count - 1 > todayNumber - earliest) {
        error = "--days " + std::to_string(spoken.count) + " reaches back before the year 1";
        return false;
      }
      first = dateOfDayNumber(todayNumber - (spoken.count - 1));
      last = today;
      return true;
    case Spoken_Days::Kind::month:
      first = spoken.month.value_or(Local_Date{today.year, today.month, 1});
      last = lastDayOfMonth(first);
      return true;
  }
  return false;
}

std::string timeZoneName() {
  const char* zone = std::getenv("TZ");
  return zone != nullptr ? zone : "the system's local time";
}

namespace {

// What is at `path`, where the C library looks for the zone TZ names.
enum class Zone_File { zone, other, missing };

// Compiled zone data begins "TZif"; a FIFO or a device is not waited for.
Zone_File zoneFileAt(const std::string& path) {
  Text_File file(path);
  if (file.isMissing()) {
    return Zone_File::missing;
  }
  std::istream in(&file);
  char magic[4] = {};
  return file.isOpen() && in.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "TZif"
             ? Zone_File::zone
             : Zone_File::other;
}

}  // namespace

bool timeZoneIsKnown() {
  const char* value = std::getenv("TZ");
  if (value == nullptr) {
    return true;
  }
  std::string zone = value;
  if (!zone.empty() && zone[0] == ':') {
    zone.erase(0, 1);
  }
  if (zone.empty()) {
    return true;
  }
  const char* folder = std::getenv("TZDIR");
  const std::string zoneFolder = folder != nullptr && *folder != '\0' ? folder : kSystemZoneFolder;
  // A file that is not a zone's the C library would read, or wait for, in
  // vain before it took the name for a rule.
  const Zone_File file = zoneFileAt(zone[0] == '/' ? zone : zoneFolder + "/" + zone);
  if (file != Zone_File::missing) {
    return file == Zone_File::zone;
  }
  // No file, so a rule: the C library names its summer time, or
  // its standard time twice when there is none, only when it read the
  // rule whole; of one it could not read, as of a zone name it could not
  // find, it knows no summer time name.
  tzset();
  return tzname[1] != nullptr && tzname[1][0] != '\0';
}
