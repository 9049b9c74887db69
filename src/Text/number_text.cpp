#include "Text/number_text.h"

#include <charconv>
#include <system_error>

namespace {

// Room for any int in decimal.
constexpr int kNumberRoom = 16;

}  // namespace

void appendInteger(std::string& text, int number) {
  char digits[kNumberRoom];
  const std::to_chars_result result = std::to_chars(digits, digits + kNumberRoom, number);
  text.append(digits, result.ptr);
}
