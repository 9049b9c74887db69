/*
 * Tests a text against the one form of a book's time by position: the length and fixed characters
 * first, then the digits between them, held to the calendar and the clock.
 */
#include "SqliteBook/internal/book_time_text.h"

#include <cstddef>

namespace {

// The number that `count` digits of `text` from `start` make; -1 when they
// are not all digits.
int digitsAt(std::string_view text, std::size_t start, std::size_t count) {
  int value = 0;
  for (std::size_t index = start; index < start + count; ++index) {
    if (text[index] < '0' || text[index] > '9') {
      return -1;
    }
    value = value * 10 + (text[index] - '0');
  }
  return value;
}

// 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

}  // namespace

bool isBookTimeText(std::string_view text) {
  // The length, 20 without the literal's closing zero, is tested first, so that every index below
  // lies within the text.
  if (text.size() != sizeof "2026-12-22T18:09:00Z" - 1 || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return false;
  }
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  // A -1 from digitsAt fails its lower bound, and the month is held to 1 to 12 before daysInMonth
  // looks it up.
  return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) &&
         hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}
