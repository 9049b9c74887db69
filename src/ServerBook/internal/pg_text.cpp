/*
 * Converts between strings and PostgreSQL's text forms: bytes to and from hex digits, array
 * elements to quoted text, integers from decimal text. The readers take an optional value, so a
 * NULL column becomes an empty string or 0 instead of an error.
 */
#include "ServerBook/internal/pg_text.h"

#include <cstddef>
#include <cstdlib>

std::string hexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    // Without the unsigned cast, a byte above 127 could be negative and index outside kDigits.
    const auto value = static_cast<unsigned char>(byte);
    hex += kDigits[value >> 4U];
    hex += kDigits[value & 15U];
  }
  return hex;
}

namespace {

int hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  return 0;
}

}  // namespace

// The bytes of a bytea value in its hex output form ("\x4142").
std::string bytesOf(const std::optional<std::string>& value) {
  std::string bytes;
  if (!value || value->size() < 2) {
    return bytes;
  }
  // Starts past the "\x": "\x4142" gives 4 * 16 + 1 = 65, "A", then 66, "B".
  for (std::size_t at = 2; at + 1 < value->size(); at += 2) {
    bytes += static_cast<char>(hexDigit((*value)[at]) * 16 + hexDigit((*value)[at + 1]));
  }
  return bytes;
}

// An array literal's element, quoted.
std::string quoted(const std::string& text) {
  std::string element = "\"";
  for (const char character : text) {
    if (character == '"' || character == '\\') {
      element += '\\';
    }
    element += character;
  }
  return element + '"';
}

std::int64_t integerOf(const std::optional<std::string>& value) {
  return value ? static_cast<std::int64_t>(std::strtoll(value->c_str(), nullptr, 10)) : 0;
}
