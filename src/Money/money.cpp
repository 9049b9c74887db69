#include "Money/money.h"

#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <system_error>

namespace {

// Decimal digits of a micro in a dollar.
constexpr int kMicroDigits = 6;
// Significant digits of the console's general notation.
constexpr int kConsoleDigits = 6;
// Below this exponent of its leading digit general notation turns to e-form.
constexpr int kLowestPlainExponent = -4;
// Digits of the integer part of kPriceLimitDollars (1 followed by ten zeros).
constexpr std::int64_t kLimitDigits = 11;
// Room for any uint64 in decimal.
constexpr int kDigitRoom = 24;
// An exponent beyond this is as good as infinite for an amount; clamping it
// keeps the sums below far from int64's edge whatever the word's length.
constexpr std::int64_t kExponentClamp = 1'000'000'000'000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of a number's mantissa, the integer part's and the fraction's,
// seen as one run without the point between them.
class Mantissa_Digits {
 public:
  Mantissa_Digits(std::string_view whole, std::string_view fraction)
      : whole(whole), fraction(fraction) {}

  std::int64_t size() const { return static_cast<std::int64_t>(whole.size() + fraction.size()); }

  char at(std::int64_t index) const {
    const auto i = static_cast<std::size_t>(index);
    return i < whole.size() ? whole[i] : fraction[i - whole.size()];
  }

 private:
  std::string_view whole;
  std::string_view fraction;
};

// Reads the digits of `word` from `at` on; returns them and moves `at` past them.
std::string_view takeDigits(std::string_view word, std::size_t& at) {
  const std::size_t start = at;
  while (at < word.size() && isDigit(word[at])) {
    ++at;
  }
  return word.substr(start, at - start);
}

// The magnitude of `micros`, exact even for int64's lowest value.
std::uint64_t magnitudeOf(std::int64_t micros) {
  return micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
}

// Appends the magnitude `micros` as plain decimal, keeping at least
// `leastDecimals` decimals and dropping any trailing zero beyond them.
void appendPlain(std::string& text, std::uint64_t micros, int leastDecimals) {
  const auto perDollar = static_cast<std::uint64_t>(Money::kMicrosPerDollar);
  // The whole number, the point and the decimals, gathered to be appended at once.
  char digits[kDigitRoom + 1 + kMicroDigits];
  char* const point = std::to_chars(digits, digits + kDigitRoom, micros / perDollar).ptr;
  *point = '.';
  std::uint64_t fraction = micros % perDollar;
  for (int place = kMicroDigits; place > 0; --place) {
    point[place] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  int kept = kMicroDigits;
  while (kept > leastDecimals && point[kept] == '0') {
    --kept;
  }
  const char* const end = kept > 0 ? point + 1 + kept : point;
  text.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

Money::Parse_Result Money::parse(std::string_view word, Money& amount) {
  std::size_t at = 0;
  bool negative = false;
  if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
    negative = word[at] == '-';
    ++at;
  }
  const std::string_view whole = takeDigits(word, at);
  std::string_view fraction;
  if (at < word.size() && word[at] == '.') {
    ++at;
    fraction = takeDigits(word, at);
  }
  if (whole.empty() && fraction.empty()) {
    return Parse_Result::notANumber;
  }
  std::int64_t exponent = 0;
  if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < word.size() && (word[at] == '+' || word[at] == '-')) {
      negativeExponent = word[at] == '-';
      ++at;
    }
    const std::string_view exponentDigits = takeDigits(word, at);
    if (exponentDigits.empty()) {
      return Parse_Result::notANumber;
    }
    for (const char digit : exponentDigits) {
      exponent = exponent * 10 + (digit - '0');
      if (exponent > kExponentClamp) {
        exponent = kExponentClamp;
      }
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
  }
  if (at != word.size()) {
    return Parse_Result::notANumber;
  }

  // The value is the digits' run times 10 to the exponent less the
  // fraction's length; leading and trailing zeros of the run are dropped,
  // the trailing ones into the power of ten.
  const Mantissa_Digits digits(whole, fraction);
  std::int64_t first = 0;
  while (first < digits.size() && digits.at(first) == '0') {
    ++first;
  }
  if (first == digits.size()) {
    amount = Money();
    return Parse_Result::exact;
  }
  std::int64_t last = digits.size() - 1;
  while (digits.at(last) == '0') {
    --last;
  }
  const std::int64_t significant = last - first + 1;
  const std::int64_t power =
      exponent - static_cast<std::int64_t>(fraction.size()) + (digits.size() - 1 - last);
  // significant + power is the count of digits before the point.
  const std::int64_t wholeDigits = significant + power;
  if (wholeDigits > kLimitDigits ||
      (wholeDigits == kLimitDigits && (significant != 1 || digits.at(first) != '1'))) {
    return Parse_Result::tooLarge;
  }
  if (power + kMicroDigits < 0) {
    return Parse_Result::tooFine;
  }
  // At most 17 digits: the micros fit in 64 bits.
  std::int64_t micros = 0;
  for (std::int64_t index = first; index <= last; ++index) {
    micros = micros * 10 + (digits.at(index) - '0');
  }
  for (std::int64_t place = 0; place < power + kMicroDigits; ++place) {
    micros *= 10;
  }
  amount = Money(negative ? -micros : micros);
  return Parse_Result::exact;
}

Money Money::operator+(Money other) const {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(count, other.count, &sum)) {
    throw std::overflow_error("a sum of money beyond 64 bits of micros");
  }
  return Money(sum);
}

bool Money::add(Money other) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(count, other.count, &sum)) {
    return false;
  }
  count = sum;
  return true;
}

Money& Money::operator+=(Money other) {
  *this = *this + other;
  return *this;
}

std::string Money::consoleText() const {
  std::string text;
  appendConsoleText(text);
  return text;
}

void Money::appendConsoleText(std::string& text) const {
  if (count == 0) {
    text += '0';
    return;
  }
  if (count < 0) {
    text += '-';
  }
  const std::uint64_t magnitude = magnitudeOf(count);
  char digits[kDigitRoom];
  const std::to_chars_result written = std::to_chars(digits, digits + kDigitRoom, magnitude);
  int significant = static_cast<int>(written.ptr - digits);
  const int length = significant;
  while (digits[significant - 1] == '0') {
    --significant;
  }
  // The power of ten of the leading digit.
  const int leading = length - 1 - kMicroDigits;
  // General notation turns to e-form below 1e-4 and from 1e6 on; it states
  // the amount exactly when it has no more than 6 significant digits.
  // Otherwise, and where it writes a plain number, that number is the
  // plain decimal without trailing zeros.
  if (significant <= kConsoleDigits &&
      (leading < kLowestPlainExponent || leading >= kConsoleDigits)) {
    text += digits[0];
    if (significant > 1) {
      text += '.';
      text.append(digits + 1, static_cast<std::size_t>(significant - 1));
    }
    text += leading < 0 ? "e-" : "e+";
    const int exponent = leading < 0 ? -leading : leading;
    if (exponent < 10) {
      text += '0';
    }
    char exponentDigits[kDigitRoom];
    const std::to_chars_result end =
        std::to_chars(exponentDigits, exponentDigits + kDigitRoom, exponent);
    text.append(exponentDigits, end.ptr);
    return;
  }
  appendPlain(text, magnitude, 0);
}

std::string Money::plainText() const {
  std::string text;
  appendPlainText(text);
  return text;
}

void Money::appendPlainText(std::string& text) const {
  if (count < 0) {
    text += '-';
  }
  appendPlain(text, magnitudeOf(count), 2);
}

std::string Money::groupedText() const {
  std::string text = plainText();
  const std::size_t digits = count < 0 ? 1 : 0;
  const std::size_t point = text.find('.');
  for (std::size_t at = point; at > digits + 3; at -= 3) {
    text.insert(at - 3, 1, ',');
  }
  return text;
}

std::string Money::trimmedText() const {
  std::string text;
  if (count < 0) {
    text += '-';
  }
  appendPlain(text, magnitudeOf(count), 0);
  return text;
}
