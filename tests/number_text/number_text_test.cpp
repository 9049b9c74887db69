// The listings format slot and invoice numbers themselves instead of through
// the stream; not one character may differ from what `std::cout << number`
// writes.
#include "Text/number_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

namespace {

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
