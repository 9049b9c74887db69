#include "Text/number_text.h"

#include <charconv>
#include <system_error>

namespace {

// The precision every output stream starts with.
constexpr int kStreamPrecision = 6;

// Room for any int, and for any double in "%.6g" form ("-1.23457e+308").
constexpr int kNumberRoom = 32;

}  // namespace

void appendInteger(std::string& text, int number) {
  char digits[kNumberRoom];
  const std::to_chars_result result = std::to_chars(digits, digits + kNumberRoom, number);
  text.append(digits, result.ptr);
}

void appendPrice(std::string& text, float price) {
  // A stream writes a float as the double it widens to, in printf's "%.6g"
  // form; to_chars in general form with the same precision gives the same
  // characters (checked over every float), several times faster.
  char digits[kNumberRoom];
  const std::to_chars_result result =
      std::to_chars(digits, digits + kNumberRoom, static_cast<double>(price),
                    std::chars_format::general, kStreamPrecision);
  text.append(digits, result.ptr);
}
