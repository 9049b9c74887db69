/*
 * Checks that Money, which counts millionths of a dollar in a signed 64-bit integer, stays exact
 * from parsing through sums to its text forms. Tables pair words or micros with the expected
 * result, and each failure message carries the input that caused it. Two sweeps then compare
 * consoleText with streamed, the form a stream gives a double: they must agree where six
 * significant digits state the amount, and must differ where six would round. The tests share only
 * constants and that helper, so they can run in any order.
 */
#include "Money/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using Result = Money::Parse_Result;

// The two ends are not mirror images: the minimum's magnitude is one more than the maximum, so
// negating kMinMicros does not fit in 64 bits. The text tables use both ends for that reason.
constexpr std::int64_t kMaxMicros = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinMicros = std::numeric_limits<std::int64_t>::min();

TEST(MoneyTest, ParseTakesTheWordsValueExactly) {
  // Digits and exponent count together, not apart. In 100000000000000000000e-14 the digits alone
  // exceed 64 bits, yet the value is 1000000 dollars, or 1'000'000'000'000 micros. Likewise 10e-7
  // is exactly one micro, and a zero stays zero under an exponent of any size.
  const struct {
    const char* word;
    std::int64_t micros;
  } cases[] = {
      {"19.99", 19'990'000},
      {"0", 0},
      {"-0", 0},
      {"+0.000", 0},
      {"0e99999999999999999999", 0},
      {"000.000e-99999999", 0},
      {"5", 5'000'000},
      {"-5", -5'000'000},
      {"+.5", 500'000},
      {"1.", 1'000'000},
      {".000001", 1},
      {"0.000001", 1},
      {"-0.000001", -1},
      {"1.50000000", 1'500'000},
      {"1.5e2", 150'000'000},
      {"1.5E+2", 150'000'000},
      {"2e-3", 2'000},
      {"10e-7", 1},
      {"100000000000000000000e-14", 1'000'000'000'000},
      {"0019.990000", 19'990'000},
      {"2.675", 2'675'000},
      {"1e+06", 1'000'000'000'000},
      {"1234567.89", 1'234'567'890'000},
      {"10000000000", Money::kPriceLimitMicros},
      {"-10000000000", -Money::kPriceLimitMicros},
      {"1e10", Money::kPriceLimitMicros},
      {"10000000000.000000", Money::kPriceLimitMicros},
      {"0.000001e16", Money::kPriceLimitMicros},
      {"9999999999.999999", Money::kPriceLimitMicros - 1},
      {"-9999999999.999999", 1 - Money::kPriceLimitMicros},
      {"12345678.123456", 12'345'678'123'456},
  };
  for (const auto& c : cases) {
    // Starting from 42 rather than zero exposes a parse that reports exact without storing
    // anything, which the zero cases would otherwise hide.
    Money amount = Money::fromMicros(42);
    EXPECT_EQ(Money::parse(c.word, amount), Result::exact) << c.word;
    EXPECT_EQ(amount.micros(), c.micros) << c.word;
  }
}

TEST(MoneyTest, ParseRefusesWhatIsNoNumberOrOutOfRangeAndLeavesTheAmount) {
  const std::string fortyDigits(40, '9');
  // The only nonzero digit stands at decimal place 4001, so the word must be refused as too fine
  // and not taken for zero.
  const std::string longZeros = "0." + std::string(4000, '0') + "1";
  // Each word has one expected result even when two reasons apply: 10000000000.0000001 is both
  // over the limit and finer than a micro, and tooLarge wins. A malformed word is notANumber, and
  // that includes a space before or after the digits.
  const struct {
    std::string word;
    Result result;
  } cases[] = {
      {"", Result::notANumber},
      {"-", Result::notANumber},
      {"+", Result::notANumber},
      {".", Result::notANumber},
      {"-.", Result::notANumber},
      {"e5", Result::notANumber},
      {".e5", Result::notANumber},
      {"1e", Result::notANumber},
      {"1e+", Result::notANumber},
      {"1e-", Result::notANumber},
      {"1.5.2", Result::notANumber},
      {"19.99abc", Result::notANumber},
      {" 19.99", Result::notANumber},
      {"19.99 ", Result::notANumber},
      {"1e5e5", Result::notANumber},
      {"+-5", Result::notANumber},
      {"inf", Result::notANumber},
      {"nan", Result::notANumber},
      {"0x10", Result::notANumber},
      {"1,5", Result::notANumber},
      {"1e30", Result::tooLarge},
      {"1e40", Result::tooLarge},
      {"-1e40", Result::tooLarge},
      {"1e99999999999999999999", Result::tooLarge},
      {"10000000000.000001", Result::tooLarge},
      {"-10000000000.000001", Result::tooLarge},
      {"10000000001", Result::tooLarge},
      {"20000000000", Result::tooLarge},
      {"99999999999", Result::tooLarge},
      {"12345678901234567", Result::tooLarge},
      {fortyDigits, Result::tooLarge},
      {"10000000000.0000001", Result::tooLarge},
      {"0.0000001", Result::tooFine},
      {"1e-7", Result::tooFine},
      {"-1e-7", Result::tooFine},
      {"1e-99999999999999999999", Result::tooFine},
      {"12345678.123456789", Result::tooFine},
      {"1.0000001", Result::tooFine},
      {longZeros, Result::tooFine},
  };
  for (const auto& c : cases) {
    Money amount = Money::fromMicros(42);
    EXPECT_EQ(Money::parse(c.word, amount), c.result) << c.word;
    // A refusal must leave the caller's amount as it was, so the 42 set above has to survive.
    EXPECT_EQ(amount.micros(), 42) << c.word;
  }
}

TEST(MoneyTest, TextsOfAnAmount) {
  // The plain form keeps at least two decimals and the trimmed form drops trailing zeros:
  // 19'900'000 micros give 19.90 and 19.9. The console form depends on the count of significant
  // digits, not on size: 1'234'560'000'000 has six and becomes 1.23456e+06, while
  // 1'234'567'000'000 has seven and stays 1234567.
  const struct {
    std::int64_t micros;
    const char* console;
    const char* plain;
    const char* trimmed;
  } cases[] = {
      // Where 6 significant digits state the amount, general notation.
      {0, "0", "0.00", "0"},
      {19'990'000, "19.99", "19.99", "19.99"},
      {19'900'000, "19.9", "19.90", "19.9"},
      {5'000'000, "5", "5.00", "5"},
      {-5'000'000, "-5", "-5.00", "-5"},
      {24'500'000, "24.5", "24.50", "24.5"},
      {300'000, "0.3", "0.30", "0.3"},
      {10'000'000, "10", "10.00", "10"},
      {150'000'000, "150", "150.00", "150"},
      {2'675'000, "2.675", "2.675", "2.675"},
      {123'456'000'000, "123456", "123456.00", "123456"},
      {999'999'000'000, "999999", "999999.00", "999999"},
      {1'000'000'000'000, "1e+06", "1000000.00", "1000000"},
      {-1'000'000'000'000, "-1e+06", "-1000000.00", "-1000000"},
      {1'200'000'000'000, "1.2e+06", "1200000.00", "1200000"},
      {1'234'560'000'000, "1.23456e+06", "1234560.00", "1234560"},
      {Money::kPriceLimitMicros, "1e+10", "10000000000.00", "10000000000"},
      {-Money::kPriceLimitMicros, "-1e+10", "-10000000000.00", "-10000000000"},
      {100, "0.0001", "0.0001", "0.0001"},
      {123, "0.000123", "0.000123", "0.000123"},
      {10, "1e-05", "0.00001", "0.00001"},
      {15, "1.5e-05", "0.000015", "0.000015"},
      {1, "1e-06", "0.000001", "0.000001"},
      {-1, "-1e-06", "-0.000001", "-0.000001"},
      // Where they would round, the exact plain decimal.
      {12'345'670'000, "12345.67", "12345.67", "12345.67"},
      {1'234'567'890'000, "1234567.89", "1234567.89", "1234567.89"},
      {1'234'567'000'000, "1234567", "1234567.00", "1234567"},
      {10'000'010'000, "10000.01", "10000.01", "10000.01"},
      {1'256'913'570'000, "1256913.57", "1256913.57", "1256913.57"},
      {12'345'678, "12.345678", "12.345678", "12.345678"},
      {-12'345'678, "-12.345678", "-12.345678", "-12.345678"},
      {Money::kPriceLimitMicros - 1, "9999999999.999999", "9999999999.999999", "9999999999.999999"},
      {100 * Money::kPriceLimitMicros, "1e+12", "1000000000000.00", "1000000000000"},
      {kMaxMicros, "9223372036854.775807", "9223372036854.775807", "9223372036854.775807"},
      {kMinMicros, "-9223372036854.775808", "-9223372036854.775808", "-9223372036854.775808"},
  };
  for (const auto& c : cases) {
    const Money amount = Money::fromMicros(c.micros);
    EXPECT_EQ(amount.consoleText(), c.console) << c.micros;
    EXPECT_EQ(amount.plainText(), c.plain) << c.micros;
    EXPECT_EQ(amount.trimmedText(), c.trimmed) << c.micros;
    // The leading dollar sign shows that appendConsoleText adds to the string and does not replace
    // it.
    std::string text = "$";
    amount.appendConsoleText(text);
    EXPECT_EQ(text, std::string("$") + c.console) << c.micros;
  }
}

// The reader's form groups the whole dollars by three from the point, the
// sign outside the groups, and leaves the decimals as plainText has them.
TEST(MoneyTest, GroupedTextPutsACommaBetweenThousands) {
  // 999.50 and 1,000.00 lie on either side of the first comma. In -100,000.00 the leading group is
  // full, so a grouping that counted the sign as a digit would put a comma right after it.
  const struct {
    std::int64_t micros;
    const char* grouped;
  } cases[] = {
      {0, "0.00"},
      {999'500'000, "999.50"},
      {-999'500'000, "-999.50"},
      {1'000'000'000, "1,000.00"},
      {-1'000'000'000, "-1,000.00"},
      {12'345'678, "12.345678"},
      {123'456'789'000, "123,456.789"},
      {1'000'506'970'000, "1,000,506.97"},
      {-100'000'000'000, "-100,000.00"},
      {kMaxMicros, "9,223,372,036,854.775807"},
      {kMinMicros, "-9,223,372,036,854.775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Money::fromMicros(c.micros).groupedText(), c.grouped) << c.micros;
  }
}

TEST(MoneyTest, SumsAreExact) {
  const auto price = [](const char* word) {
    Money amount;
    EXPECT_EQ(Money::parse(word, amount), Result::exact) << word;
    return amount;
  };
  EXPECT_EQ((price("0.1") + price("0.2")).consoleText(), "0.3");
  // The sum has seven significant digits, so the stream's six-digit form would show 10000 and lose
  // the cent.
  EXPECT_EQ((price("9999.99") + price("0.02")).consoleText(), "10000.01");
  Money cents;
  for (int count = 0; count < 100; ++count) {
    cents += price("0.01");
  }
  EXPECT_EQ(cents, price("1"));
  Money ends;
  for (int count = 0; count < 100; ++count) {
    // Each pair adds 10000000000 and takes away 9999999999.999999, which leaves one micro, so the
    // 50 pairs must come to exactly 50. A double near the top of this range could not hold that
    // remainder reliably.
    ends += price(count % 2 == 0 ? "1e10" : "-9999999999.999999");
  }
  EXPECT_EQ(ends.micros(), 50);
  Money most;
  for (int count = 0; count < 100; ++count) {
    most += price("-1e10");
  }
  // One hundred times the price limit is 10^18 micros, still inside the 64-bit range of about 9.2
  // * 10^18.
  EXPECT_EQ(most.micros(), -100 * Money::kPriceLimitMicros);
  EXPECT_EQ(most.consoleText(), "-1e+12");
}

TEST(MoneyTest, ASumBeyondSixtyFourBitsThrowsInsteadOfWrapping) {
  const Money top = Money::fromMicros(kMaxMicros);
  EXPECT_THROW(top + Money::fromMicros(1), std::overflow_error);
  Money bottom = Money::fromMicros(kMinMicros);
  EXPECT_THROW(bottom += Money::fromMicros(-1), std::overflow_error);
  // The failed addition must leave its left side unchanged, so the overflow has to be found before
  // the result is stored.
  EXPECT_EQ(bottom.micros(), kMinMicros);
  // Operands at opposite ends cannot overflow: the maximum plus the minimum is -1, and a check on
  // operand size alone would wrongly refuse it.
  EXPECT_EQ((top + Money::fromMicros(kMinMicros)).micros(), -1);
}

TEST(MoneyTest, ComparisonFollowsTheAmount) {
  const Money less = Money::fromMicros(-1);
  const Money more = Money::fromMicros(1);
  EXPECT_TRUE(less < more);
  EXPECT_TRUE(less <= more);
  EXPECT_TRUE(more > less);
  EXPECT_TRUE(more >= less);
  EXPECT_TRUE(less != more);
  EXPECT_FALSE(less == more);
  EXPECT_TRUE(Money() == Money::fromMicros(0));
  // Equal amounts are what separate <= from <, which the unequal pair above cannot do.
  EXPECT_TRUE(more <= Money::fromMicros(1));
  EXPECT_FALSE(more < Money::fromMicros(1));
}

// The stream's default form of the amount, from the double nearest to it:
// its 6 significant digits are those of the exact amount wherever the
// amount has no more.
std::string streamed(std::int64_t micros) {
  std::ostringstream stream;
  // Dividing as doubles keeps the decimals that integer division would drop: 19'990'000 micros
  // give 19.99, not 19.
  stream << static_cast<double>(micros) / static_cast<double>(Money::kMicrosPerDollar);
  return stream.str();
}

TEST(MoneyTest, ConsoleTextIsWhatTheStreamWritesWhereSixDigitsStateTheAmount) {
  int mismatches = 0;
  // Covers each cent from -10000.00 to 9999.99, amounts that need no more than six significant
  // digits. The loop ends at ten mismatches so that one broken rule does not flood the log.
  for (std::int64_t cents = -1'000'000; cents < 1'000'000 && mismatches < 10; ++cents) {
    const std::int64_t micros = cents * 10'000;
    if (Money::fromMicros(micros).consoleText() != streamed(micros)) {
      ADD_FAILURE() << cents << " cents: " << Money::fromMicros(micros).consoleText()
                    << " instead of " << streamed(micros);
      ++mismatches;
    }
  }
  // Six digits and fewer at every power of ten of the range, both signs.
  constexpr std::int64_t kStride = 997;
  for (std::int64_t scale = 1; scale <= Money::kPriceLimitMicros && mismatches < 10; scale *= 10) {
    for (std::int64_t digits = 1; digits < 1'000'000; digits += kStride) {
      // Keeps digits * scale within the price limit and so also within 64 bits. At the last scale,
      // 10^16, the quotient is 1 and only digits = 1 is tried.
      if (digits > Money::kPriceLimitMicros / scale) {
        break;
      }
      const std::int64_t micros = digits * scale;
      for (const std::int64_t signedMicros : {micros, -micros}) {
        if (Money::fromMicros(signedMicros).consoleText() != streamed(signedMicros)) {
          ADD_FAILURE() << signedMicros
                        << " micros: " << Money::fromMicros(signedMicros).consoleText()
                        << " instead of " << streamed(signedMicros);
          ++mismatches;
        }
      }
    }
  }
}

TEST(MoneyTest, ConsoleTextIsThePlainDecimalWhereSixDigitsWouldRound) {
  // Seven significant digits and more, from 1.000001 dollars up to the limit.
  constexpr std::int64_t kStride = 7'777'777'777;
  int mismatches = 0;
  // Stepping by the stride samples about 1.3 million amounts across the range, where visiting each
  // micro would take some 10^16 rounds.
  for (std::int64_t micros = 1'000'001; micros <= Money::kPriceLimitMicros && mismatches < 10;
       micros += kStride) {
    for (const std::int64_t signedMicros : {micros, -micros}) {
      const Money money = Money::fromMicros(signedMicros);
      // The second condition confirms that the sample belongs here: six digits must really
      // misstate it. For 1'000'001 micros the stream writes 1, while both Money forms must give
      // 1.000001.
      if (money.consoleText() != money.trimmedText() ||
          money.consoleText() == streamed(signedMicros)) {
        ADD_FAILURE() << signedMicros << " micros: " << money.consoleText();
        ++mismatches;
      }
    }
  }
}

}  // namespace
