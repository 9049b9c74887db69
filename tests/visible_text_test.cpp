/*
 * Pins down how text from outside is made fit to show: which bytes are escaped and which pass,
 * that appending keeps earlier text, where a long quotation is cut, and that the console writer
 * escapes only for a terminal. Each test compares whole strings, so a byte too many or too few
 * fails it.
 */
#include "Text/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VisibleTextTest, EscapesControlsAndStrayBytesOnly) {
  // Literals are split where a hex digit follows an escape, since "\x9b2" would be read as one
  // escape. The text starting with a zero byte needs its length, 3, or it would end up empty. C2
  // 9B encodes U+009B, the last case's C2 A0 the first code point past the C1 controls.
  const struct {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain ASCII", "Ada Lovelace, 12 Row #3", "Ada Lovelace, 12 Row #3"},
      {"screen clear and colours", "A\x1b[2J\x1b[31;41m", "A\\e[2J\\e[31;41m"},
      {"named C0 controls", "\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"other C0 and DEL", std::string("\x00\x01\x7f", 3), "\\x00\\x01\\x7f"},
      {"UTF-8 letters",
       "\xc5\x81\xc3\xb3"
       "d\xc5\xba \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc5\x81\xc3\xb3"
       "d\xc5\xba \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"C1 as UTF-8 (CSI)",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J"},
      {"C1 as a raw byte",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"Latin-1 byte", "caf\xe9", "caf\\xe9"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"sequence cut short", "\xe2\x82", "\\xe2\\x82"},
      {"U+00A0, the first after C1", "\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible(c.text), c.shown) << c.what;
  }
}

TEST(VisibleTextTest, AppendKeepsWhatWasThere) {
  std::string out = "Name: ";
  appendVisible(out, "x\ny");
  EXPECT_EQ(out, "Name: x\\ny");
}

TEST(VisibleTextTest, QuotedCutsLongTextsAndMarksTheCut) {
  const std::string exact(kQuotedBytes, 'w');
  EXPECT_EQ(quoteForDiagnostic(exact), exact);
  EXPECT_EQ(quoteForDiagnostic(exact + "w"), exact + "...");
  // The limit counts bytes before escaping: the escape character is the last one that fits, and
  // shows as two.
  EXPECT_EQ(quoteForDiagnostic(std::string(kQuotedBytes - 1, 'w') + "\x1b" + "tail"),
            std::string(kQuotedBytes - 1, 'w') + "\\e...");
  EXPECT_EQ(quoteForDiagnostic(""), "");
}

TEST(VisibleTextTest, OutsideTextsAreEscapedOnlyAtATerminal) {
  const std::string name = "Ada\x1b[2J\x9b";
  std::string raw = "> ";
  // The "> " already in the string shows that the writer appends.
  consoleTextWriter(false)(raw, name);
  EXPECT_EQ(raw, "> " + name);
  std::string escaped = "> ";
  consoleTextWriter(true)(escaped, name);
  EXPECT_EQ(escaped, "> Ada\\e[2J\\x9b");
}

}  // namespace
