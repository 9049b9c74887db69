#include "Text/bounded_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every line of `text` with a cap of 4, until the end of input.
std::vector<std::pair<Line_Read, std::string>> linesOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::pair<Line_Read, std::string>> lines;
  std::string line = "stale";
  Line_Read result = Line_Read::whole;
  while ((result = readBoundedLine(in, line, 4)) != Line_Read::endOfInput) {
    lines.emplace_back(result, line);
  }
  EXPECT_EQ(line, "");
  return lines;
}

TEST(BoundedLineTest, KeepsLinesUpToTheCapAndDropsTheRestOfLongerOnes) {
  using L = Line_Read;
  const struct {
    const char* what;
    std::string text;
    std::vector<std::pair<Line_Read, std::string>> lines;
  } cases[] = {
      {"no input", "", {}},
      {"empty lines", "\n\n", {{L::whole, ""}, {L::whole, ""}}},
      {"short lines", "ab\ncd", {{L::whole, "ab"}, {L::whole, "cd"}}},
      {"exactly the cap", "abcd\nef\n", {{L::whole, "abcd"}, {L::whole, "ef"}}},
      {"exactly the cap at the end", "abcd", {{L::whole, "abcd"}}},
      {"one past the cap", "abcde\nef\n", {{L::cut, "abcd"}, {L::whole, "ef"}}},
      {"far past the cap",
       std::string(100000, 'x') + "\nef\n",
       {{L::cut, "xxxx"}, {L::whole, "ef"}}},
      {"past the cap at the end", "abcdefgh", {{L::cut, "abcd"}}},
      {"NUL bytes and CRs kept", std::string("a\0\r\n", 4), {{L::whole, std::string("a\0\r", 3)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(linesOf(c.text), c.lines);
  }
}

TEST(BoundedLineTest, ReadsNoFurtherThanTheLineBreakOfALongLine) {
  std::istringstream in(std::string(10000, 'x') + "\nrest");
  std::string line;
  EXPECT_EQ(readBoundedLine(in, line), Line_Read::cut);
  EXPECT_EQ(line, std::string(kLineCap, 'x'));
  std::string rest;
  EXPECT_TRUE(std::getline(in, rest));
  EXPECT_EQ(rest, "rest");
}

}  // namespace
