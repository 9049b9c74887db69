#include "SqliteBook/internal/version1_amount.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

bool version1Amount(double stored, Money& amount) {
  // No price the shop stored was infinite, not a number, or beyond a
  // float's range (such a double does not even convert to a float); a
  // damaged book may hold one all the same.
  if (!(std::fabs(stored) <= static_cast<double>(FLT_MAX))) {
    return false;
  }
  // The shortest digits of the float, and where the decimal point goes:
  // "d.ddde+XX" is digits x 10^(XX - (number of digits - 1)).
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<float>(stored),
                                     std::chars_format::scientific);
  const std::string_view form(text, static_cast<std::size_t>(written.ptr - text));
  const bool negative = form[0] == '-';
  const std::size_t e = form.find('e');
  std::string digits;
  for (std::size_t at = negative ? 1 : 0; at < e; ++at) {
    if (form[at] != '.') {
      digits += form[at];
    }
  }
  int exponent = 0;
  const std::string_view exponentText = form.substr(e + (form[e + 1] == '+' ? 2 : 1));
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  // The count of micros is the digits that come before the millionths'
  // end (`kept` of them, zeros added past the float's own), rounded by the
  // first digit after it.
  const int count = static_cast<int>(digits.size());
  const int kept = exponent + 1 + 6;
  // More digits than the largest price has: beyond the range.
  constexpr int kLimitDigits = 17;
  if (kept > kLimitDigits) {
    return false;
  }
  std::int64_t micros = 0;
  for (int at = 0; at < kept; ++at) {
    micros = micros * 10 + (at < count ? digits[static_cast<std::size_t>(at)] - '0' : 0);
  }
  if (kept >= 0 && kept < count && digits[static_cast<std::size_t>(kept)] >= '5') {
    ++micros;
  }
  if (micros > Money::kPriceLimitMicros) {
    return false;
  }
  amount = Money::fromMicros(negative ? -micros : micros);
  return true;
}

bool version1Micros(double stored, long long& micros) {
  Money amount;
  if (!version1Amount(stored, amount)) {
    return false;
  }
  micros = static_cast<long long>(amount.micros());
  return true;
}

bool Version1_Prices::micros(double stored, long long& micros) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &stored, sizeof bits);
  // The bits that tell a catalogue's prices apart are the high ones.
  Known& place = known[(bits ^ (bits >> 23) ^ (bits >> 47)) % kPlaces];
  if (!place.filled || place.bits != bits) {
    place.filled = true;
    place.bits = bits;
    place.held = version1Micros(stored, place.micros);
  }
  if (place.held) {
    micros = place.micros;
  }
  return place.held;
}
