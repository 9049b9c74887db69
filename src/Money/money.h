// Money: an exact amount of dollars, its catalogue word and its texts.
#ifndef WEBSHOP_MONEY_MONEY_H
#define WEBSHOP_MONEY_MONEY_H

#include <cstdint>
#include <string>
#include <string_view>

// An exact amount, held as a signed count of millionths of a dollar (micros),
// so that 19.99 is 19990000 micros and sums are exact: no binary fraction
// ever stands for an amount.
//
// A price lies between -kPriceLimitDollars and kPriceLimitDollars, both
// included; a sum of kSlotCount (100) such prices stays within +-1e18
// micros, well inside the 64 bits. The default amount is zero.
class Money {
 public:
  // The millionths in a dollar: the finest amount held is one micro.
  static constexpr std::int64_t kMicrosPerDollar = 1'000'000;
  // The largest price in dollars, either sign; 1e16 micros.
  static constexpr std::int64_t kPriceLimitDollars = 10'000'000'000;
  static constexpr std::int64_t kPriceLimitMicros = kPriceLimitDollars * kMicrosPerDollar;

  // What parse made of a word.
  enum class Parse_Result {
    exact,       // a number within the price range, in whole micros: the amount is set
    notANumber,  // not one number in the catalogue's notation
    tooLarge,    // a number beyond the price range, either sign
    tooFine,     // a number within the range that is no whole number of micros
  };

  // Zero.
  constexpr Money() = default;

  // The amount of `micros` millionths of a dollar.
  static constexpr Money fromMicros(std::int64_t micros) { return Money(micros); }

  // The amount as a count of millionths of a dollar.
  constexpr std::int64_t micros() const { return count; }

  // Reads `word`, the whole of which must be one number in the catalogue's
  // notation: an optional sign, digits with at most one decimal point (at
  // least one digit, either side of it), and an optional exponent: 'e' or
  // 'E', an optional sign and at least one digit ("19.99", "-5", "+.5",
  // "1.", "1.5e2", "2E-3", "0019.990000"). Its value is taken exactly,
  // never rounded: "0.0000001" is tooFine, "1e30" and "1e99999999999" are
  // tooLarge, "0e99999" is zero. Sets `amount` only when exact.
  static Parse_Result parse(std::string_view word, Money& amount);

  // The exact sum. A sum beyond 64 bits, which no sum of 100 prices
  // reaches, throws std::overflow_error rather than wrap around.
  Money operator+(Money other) const;
  Money& operator+=(Money other);
  // Adds `other` when the sum lies within 64 bits; false, and the amount
  // left as it was, when it does not.
  bool add(Money other);

  constexpr bool operator==(Money other) const { return count == other.count; }
  constexpr bool operator!=(Money other) const { return count != other.count; }
  constexpr bool operator<(Money other) const { return count < other.count; }
  constexpr bool operator<=(Money other) const { return count <= other.count; }
  constexpr bool operator>(Money other) const { return count > other.count; }
  constexpr bool operator>=(Money other) const { return count >= other.count; }

  // The console's form of an amount: where general notation with 6
  // significant digits and no trailing zeros (an output stream's default)
  // states the amount exactly, that ("19.99", "5", "0.3", "-5", "1e+06",
  // "1.5e+07", "1e-06", "0.000123"); where it would round, the exact amount
  // in plain decimal without trailing zeros or exponent ("12345.67",
  // "1234567.89", "12.345678"). Zero is "0".
  std::string consoleText() const;
  // Appends consoleText() to `text`.
  void appendConsoleText(std::string& text) const;

  // The exact amount in plain decimal with at least two decimals and no
  // trailing zeros beyond them, for reports and csv ("19.90", "1256913.57",
  // "0.000123", "-5.00", "0.00"); never an exponent.
  std::string plainText() const;
  // Appends plainText() to `text`.
  void appendPlainText(std::string& text) const;

  // plainText() with a comma between each group of three digits of the
  // whole dollars, for a reader ("1,000,506.97", "-12,345.00", "999.50");
  // the decimals are not grouped.
  std::string groupedText() const;

  // The exact amount in plain decimal without trailing zeros or exponent
  // ("12345.67", "19.9", "5", "-5", "0.000123", "0").
  std::string trimmedText() const;

 private:
  constexpr explicit Money(std::int64_t micros) : count(micros) {}

  std::int64_t count = 0;
};

#endif  // WEBSHOP_MONEY_MONEY_H
