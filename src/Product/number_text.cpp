#include "Product/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// The precision every output stream starts with: six significant digits.
constexpr int kStreamPrecision = 6;

// Room for any int, and for any double in "%.6g" form ("-1.23457e+308").
constexpr int kNumberRoom = 32;

// "%.6g" writes fixed notation for a value that rounds to at least 10^-4 and
// below 10^6, the range of nearly every price; writeFixedPrice does those.
constexpr int kLowestFixedExponent = -4;
constexpr int kFirstExponentForm = kStreamPrecision;

// 10^-4 to 10^6 as doubles, to find a price's decimal exponent. No float is
// equal to the doubles nearest 10^-1 to 10^-4, so a float compares with
// them as with the exact powers.
constexpr double kPowersOfTen[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

constexpr double powerOfTen(int exponent) { return kPowersOfTen[exponent - kLowestFixedExponent]; }

// 10^0 to 10^9: the scales that bring such a price to six integer digits.
constexpr std::uint64_t kScales[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

constexpr std::uint64_t kLowestSixDigits = 100000;

// Writes `price` in the "%.6g" form to `out` when that is fixed notation.
// Returns the end of what was written, or nullptr (nothing written) for any
// other price. The float is an integer times a power of two, so scaling it
// by a power of ten and rounding it to nearest, ties to even, as printf does
// with the exact value, is exact in integers.
char* writeFixedPrice(char* out, float price) {
  const double magnitude = std::fabs(static_cast<double>(price));
  if (!(magnitude >= powerOfTen(kLowestFixedExponent) &&
        magnitude < powerOfTen(kFirstExponentForm))) {
    return nullptr;
  }
  // magnitude = significand * 2^-shift, read from the float's bits (binary32:
  // 23 fraction bits below 8 exponent bits, biased by 127; the leading 1 of a
  // normal float is implied). In this range shift runs from 4 to 37.
  constexpr int kFractionBits = std::numeric_limits<float>::digits - 1;
  constexpr int kExponentBias = std::numeric_limits<float>::max_exponent - 1;
  constexpr std::uint32_t kExponentMask = 0xFF;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &price, sizeof bits);
  const std::uint64_t leadingOne = std::uint64_t{1} << kFractionBits;
  const std::uint64_t significand = (bits & (leadingOne - 1)) | leadingOne;
  const int shift =
      kExponentBias + kFractionBits - static_cast<int>((bits >> kFractionBits) & kExponentMask);

  int exponent = kLowestFixedExponent;
  while (magnitude >= powerOfTen(exponent + 1)) {
    ++exponent;
  }
  // magnitude * 10^(5 - exponent) lies in [10^5, 10^6): six integer digits.
  const std::uint64_t scaled = significand * kScales[kStreamPrecision - 1 - exponent];
  std::uint64_t digits = scaled >> shift;
  const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && digits % 2 == 1)) {
    ++digits;
  }
  if (digits == kLowestSixDigits * 10) {
    digits = kLowestSixDigits;
    ++exponent;
  }
  if (exponent == kFirstExponentForm) {
    return nullptr;
  }

  char text[kStreamPrecision];
  for (int counter = kStreamPrecision - 1; counter >= 0; --counter) {
    text[counter] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  // Trailing zeros of the fraction are dropped, and the point with them.
  const int lastInteger = std::max(exponent, 0);
  int last = kStreamPrecision - 1;
  while (last > lastInteger && text[last] == '0') {
    --last;
  }
  if (std::signbit(price)) {
    *out++ = '-';
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exponent - 1, '0');
    return std::copy(text, text + last + 1, out);
  }
  out = std::copy(text, text + exponent + 1, out);
  if (last > exponent) {
    *out++ = '.';
    out = std::copy(text + exponent + 1, text + last + 1, out);
  }
  return out;
}

}  // namespace

void appendInteger(std::string& text, int number) {
  char digits[kNumberRoom];
  const std::to_chars_result result = std::to_chars(digits, digits + kNumberRoom, number);
  text.append(digits, static_cast<std::size_t>(result.ptr - digits));
}

void appendPrice(std::string& text, float price) {
  char digits[kNumberRoom];
  char* end = writeFixedPrice(digits, price);
  if (end == nullptr) {
    // A stream writes a float as the double it widens to, in printf's "%.6g"
    // form; to_chars in general form with the same precision gives the same
    // characters (checked over every float).
    end = std::to_chars(digits, digits + kNumberRoom, static_cast<double>(price),
                        std::chars_format::general, kStreamPrecision)
              .ptr;
  }
  text.append(digits, static_cast<std::size_t>(end - digits));
}
