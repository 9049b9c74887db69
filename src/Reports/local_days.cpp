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
