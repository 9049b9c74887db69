// The listings format numbers themselves instead of through the stream; not
// one character may differ from what `std::cout << number` writes.
#include "Text/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace {

std::string streamed(float price) {
  std::ostringstream stream;
  stream << price;
  return stream.str();
}

std::string appended(float price) {
  std::string text;
  appendPrice(text, price);
  return text;
}

float fromBits(std::uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(AppendPrice, WritesWhatTheStreamWritesForEdgeValues) {
  const struct {
    float price;
    const char* expected;
  } cases[] = {
      {19.99f, "19.99"},
      {5.0f, "5"},
      {24.5f, "24.5"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {-19.99f, "-19.99"},
      {0.1f + 0.2f, "0.3"},
      {1e6f, "1e+06"},
      {999999.0f, "999999"},
      // Rounding up to the seventh digit carries into the exponent.
      {999999.5f, "1e+06"},
      {9.999995f, "10"},
      // Exactly halfway at the sixth digit: rounds to even.
      {123456.5f, "123456"},
      {123457.5f, "123458"},
      {12345.25f, "12345.2"},
      {12345.75f, "12345.8"},
      {1234565.0f, "1.23456e+06"},
      {1234575.0f, "1.23458e+06"},
      // Where fixed notation gives way to exponents, both ends.
      {0.0001f, "0.0001"},
      {0.00001f, "1e-05"},
      {123456.0f, "123456"},
      {FLT_MAX, "3.40282e+38"},
      {FLT_MIN, "1.17549e-38"},
      {FLT_TRUE_MIN, "1.4013e-45"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(appended(testCase.price), testCase.expected) << "price " << testCase.price;
    EXPECT_EQ(appended(testCase.price), streamed(testCase.price)) << "price " << testCase.price;
  }
  EXPECT_EQ(appended(NAN), streamed(NAN));
  EXPECT_EQ(appended(-NAN), streamed(-NAN));
}

TEST(AppendPrice, WritesWhatTheStreamWritesOverAllFloatRanges) {
  // A stride prime to 2^32 walks every exponent and sign with varied
  // mantissas, denormals, infinities and NaNs included.
  constexpr std::uint64_t kStride = 4099;
  int mismatches = 0;
  for (std::uint64_t bits = 0; bits <= UINT32_MAX && mismatches < 10; bits += kStride) {
    const float price = fromBits(static_cast<std::uint32_t>(bits));
    if (appended(price) != streamed(price)) {
      ADD_FAILURE() << "bits " << std::hex << bits << ": " << appended(price) << " instead of "
                    << streamed(price);
      ++mismatches;
    }
  }
}

TEST(AppendPrice, WritesWhatTheStreamWritesForEveryCentUpToTenThousandDollars) {
  int mismatches = 0;
  for (int cents = 0; cents < 1000000 && mismatches < 10; ++cents) {
    const float price = static_cast<float>(cents) / 100.0f;
    if (appended(price) != streamed(price)) {
      ADD_FAILURE() << cents << " cents: " << appended(price) << " instead of " << streamed(price);
      ++mismatches;
    }
  }
}

TEST(AppendPrice, AppendsAfterWhatTheTextHolds) {
  std::string text = "[Price: $";
  appendPrice(text, 149.0f);
  text += ']';
  EXPECT_EQ(text, "[Price: $149]");
}

TEST(AppendInteger, WritesWhatTheStreamWrites) {
  const struct {
    int number;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {99, "99"},
      {100, "100"},
      {-1, "-1"},
      {1000, "1000"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const auto& testCase : cases) {
    std::string text = "[Number: ";
    appendInteger(text, testCase.number);
    EXPECT_EQ(text, std::string("[Number: ") + testCase.expected);
    std::ostringstream stream;
    stream << testCase.number;
    EXPECT_EQ(text, "[Number: " + stream.str());
  }
}

}  // namespace
