// The catalogue loader, over small catalogue texts.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "FixedMain/web_shop.h"
#include "amount.h"

namespace {

// Runs readCatalogue over catalogue texts held in memory and compares both of its results, the
// filled slots and the diagnostics, with what each text should give. The helpers records and
// expectedRecords build matching input and expectation for the cases around the limit of 100
// products, and the message constants hold wording that several cases share. A second test reads
// from an endless stream buffer that counts the bytes consumed, so it checks where reading stops
// as well as what was loaded.
struct Expected_Product {
  std::string name;
  std::string model;
  Money price;
};

// `count` records "Item<k> M<k> <k>", one per line.
std::string records(int count) {
  std::string text;
  for (int counter = 0; counter < count; ++counter) {
    const std::string k = std::to_string(counter);
    text += "Item" + k + " M" + k + " " + k + "\n";
  }
  return text;
}

// The products that records(count) must load as, in the same order. The two loops must keep the
// same numbering and spelling, or every case built from them fails.
std::vector<Expected_Product> expectedRecords(int count) {
  std::vector<Expected_Product> expected;
  for (int counter = 0; counter < count; ++counter) {
    const std::string k = std::to_string(counter);
    // The price comes from whole micros, not from parsed text, so the expectation does not depend
    // on the number parsing under test: for k = 7 it is 7 * kMicrosPerDollar.
    expected.push_back({"Item" + k, "M" + k, Money::fromMicros(counter * Money::kMicrosPerDollar)});
  }
  return expected;
}

// Built from kWordCap so that the message follows the cap. An overlong word ends the loading and
// leaves the record's slot empty, even if only the price is too long; a price that is not a number
// also ends it, but keeps the name and model.
const std::string kWordTooLong =
    "has a word longer than " + std::to_string(kWordCap) + " bytes; loading stopped there\n";

// The limits themselves are allowed: -1e10 loads, while -10000000000.000001, one micro further,
// gets this message. Only the one record is lost; its slot stays empty and the next record goes
// into the slot after it.
const char kTooLarge[] =
    "has a price beyond the range of -10000000000 to 10000000000; it was not loaded\n";
// For example 1e-7, a tenth of the finest amount 0.000001. Zero is not too fine whatever its
// exponent: -0.0e-99999 loads as 0 without a message.
const char kTooFine[] = "has a price finer than a millionth of a dollar; it was not loaded\n";

// A slot left empty.
const Expected_Product kNoProduct = {"", "", Money()};

// A whole line, naming no line or record, since it speaks of the catalogue and not of one product.
// It comes once, however many records follow the 100th.
const char kSurplus[] =
    "products.dat: the catalogue holds more than 100 products; only the first 100 were loaded\n";

// Each case gets a stream and slots of its own, so nothing loaded by one case can satisfy another.
// The diagnostics are compared as one whole text, which makes a missing, additional or reordered
// message fail.
TEST(CatalogueTest, LoadsRecordsIntoSlotsInFileOrder) {
  const struct {
    const char* what;
    std::string text;
    // Expected slots from slot 0 on. A refused record in between needs a kNoProduct to keep later
    // ones in place; slots past the end of this list must be empty.
    std::vector<Expected_Product> products;
    std::string diagnostics;
  } cases[] = {
      {"empty file", "", {}, ""},
      {"only whitespace", " \n\t\r\n", {}, ""},
      {"trailing line break", "Lamp L1 19.99\n", {{"Lamp", "L1", amount("19.99")}}, ""},
      {"trailing whitespace", "Lamp L1 19.99 \n\n\t  \n", {{"Lamp", "L1", amount("19.99")}}, ""},
      {"no final line break",
       "Lamp L1 19.99\nDesk D7 5",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("5")}},
       ""},
      {"price glued to the next name",
       "Lamp L1 19.99Desk D7 5\n",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("5")}},
       ""},
      {"two records on one line, one spread over lines",
       "Lamp L1 19.99 Desk D7 5\nPen\n  P3\r\n\f1.5e2\v",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("5")}, {"Pen", "P3", amount("150")}},
       ""},
      {"case and punctuation kept",
       "lamp_XL L-1/a +2.50\n",
       {{"lamp_XL", "L-1/a", amount("2.5")}},
       ""},
      {"last record without price",
       "Lamp L1 19.99\nDesk D7\n",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("0")}},
       "products.dat:2: record 2 (Desk) is cut short by the end of the file; it was loaded as far "
       "as it goes\n"},
      {"last record with name only",
       "Lamp L1 19.99\nDesk",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "", amount("0")}},
       "products.dat:2: record 2 (Desk) is cut short by the end of the file; it was loaded as far "
       "as it goes\n"},
      {"price that is not a number stops loading",
       "Lamp L1 19.99\nDesk D7 cheap\nPen P3 1\n",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("0")}},
       "products.dat:2: record 2 (Desk) has a price that is not a number; loading stopped there\n"},
      {"a price with a decimal comma: the record after the number names its line",
       "Lamp L1 19.99\nDesk D7 3,49\nPen P3 1\n",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("3")}, {",49", "Pen", amount("0")}},
       "products.dat:2: record 3 (,49) has a price that is not a number; loading stopped there\n"},
      {"a record spread over lines names the line of its first word",
       "Lamp L1 19.99\r\n\r\n\n  \t Desk\nD7\n\ncheap\n",
       {{"Lamp", "L1", amount("19.99")}, {"Desk", "D7", amount("0")}},
       "products.dat:4: record 2 (Desk) has a price that is not a number; loading stopped there\n"},
      {"records on one line share its number",
       "Lamp L1 19.99\nBig B 1e30 Tiny T 1e-7 Desk D7\n",
       {{"Lamp", "L1", amount("19.99")}, kNoProduct, kNoProduct, {"Desk", "D7", amount("0")}},
       std::string("products.dat:2: record 2 (Big) ") + kTooLarge +
           "products.dat:2: record 3 (Tiny) " + kTooFine +
           "products.dat:2: record 4 (Desk) is cut short by the end of the file; it was loaded "
           "as far as it goes\n"},
      {"prices outside the range leave their slots empty and loading goes on",
       "Lamp L1 1e40\nPen P3 1\nBig B 1e30\nTiny T 1e-7\nLong L 12345678901234567\n"
       "Fine F 12345678.123456789\nMinus M -10000000000.000001\nDesk D7 5\n",
       {kNoProduct,
        {"Pen", "P3", amount("1")},
        kNoProduct,
        kNoProduct,
        kNoProduct,
        kNoProduct,
        kNoProduct,
        {"Desk", "D7", amount("5")}},
       std::string("products.dat:1: record 1 (Lamp) ") + kTooLarge +
           "products.dat:3: record 3 (Big) " + kTooLarge + "products.dat:4: record 4 (Tiny) " +
           kTooFine + "products.dat:5: record 5 (Long) " + kTooLarge +
           "products.dat:6: record 6 (Fine) " + kTooFine + "products.dat:7: record 7 (Minus) " +
           kTooLarge},
      {"the range's ends and its finest amount load",
       "Top T 10000000000\nBottom B -1e10\nMicro M 0.000001\nZero Z -0.0e-99999\n",
       {{"Top", "T", Money::fromMicros(Money::kPriceLimitMicros)},
        {"Bottom", "B", Money::fromMicros(-Money::kPriceLimitMicros)},
        {"Micro", "M", Money::fromMicros(1)},
        {"Zero", "Z", Money()}},
       ""},
      {"a price outside the range glued to the next name",
       "Big B 1e30Desk D7 5\n",
       {kNoProduct, {"Desk", "D7", amount("5")}},
       std::string("products.dat:1: record 1 (Big) ") + kTooLarge},
      {"a price outside the range as the 100th record",
       records(99) + "Item99 M99 1e99\nExtra E 1\n",
       [] {
         auto expected = expectedRecords(99);
         // The refused record still uses up the 100th slot. That is why the Extra record after it
         // does not move into slot 99 but brings the surplus message.
         expected.push_back(kNoProduct);
         return expected;
       }(),
       std::string("products.dat:100: record 100 (Item99) ") + kTooLarge + kSurplus},
      {"exactly 100 records with a final line break", records(100), expectedRecords(100), ""},
      {"exactly 100 records and trailing blank lines", records(100) + "\n\n  \n",
       expectedRecords(100), ""},
      {"more than 100 records", records(150), expectedRecords(100), kSurplus},
      {"a 101st record glued to the 100th price", records(99) + "Item99 M99 99X",
       expectedRecords(100), kSurplus},
      {"words as long as the cap",
       std::string(kWordCap, 'N') + " " + std::string(kWordCap, 'M') + " " +
           std::string(kWordCap - 5, '0') + "19.99\n",
       {{std::string(kWordCap, 'N'), std::string(kWordCap, 'M'), amount("19.99")}},
       ""},
      {"a name past the cap stops loading",
       "Lamp L1 19.99\n" + std::string(kWordCap + 1, 'N') + " D7 5\nPen P3 1\n",
       {{"Lamp", "L1", amount("19.99")}},
       "products.dat:2: record 2 (" + std::string(40, 'N') + "...) " + kWordTooLong},
      {"a model past the cap stops loading",
       "Lamp L1 19.99\nDesk " + std::string(kWordCap + 1, 'M') + " 5\nPen P3 1\n",
       {{"Lamp", "L1", amount("19.99")}},
       "products.dat:2: record 2 (Desk) " + kWordTooLong},
      {"a price past the cap stops loading",
       "Lamp L1 19.99\nDesk D7 " + std::string(kWordCap + 1, '1') + "\nPen P3 1\n",
       {{"Lamp", "L1", amount("19.99")}},
       "products.dat:2: record 2 (Desk) " + kWordTooLong},
      {"a name with controls is quoted escaped",
       "Lamp L1 19.99\nDe\x1bsk\x9b D7 cheap\n",
       {{"Lamp", "L1", amount("19.99")}, {"De\x1bsk\x9b", "D7", amount("0")}},
       "products.dat:2: record 2 (De\\esk\\x9b) has a price that is not a number; loading stopped "
       "there\n"},
      {"bad price as the 100th record", records(99) + "Item99 M99 none\nExtra E 1\n",
       [] {
         auto expected = expectedRecords(100);
         // Name and model were read before the bad price, so they stay and only the price is zero.
         // Loading stops at this record, so the Extra record after it causes no surplus message.
         expected.back().price = Money();
         return expected;
       }(),
       "products.dat:100: record 100 (Item99) has a price that is not a number; loading stopped "
       "there\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream file(c.text);
    std::ostringstream diagnostics;
    Slot_Array slots;
    readCatalogue(file, slots, diagnostics);
    EXPECT_EQ(diagnostics.str(), c.diagnostics);
    // Goes over all the slots, not just the expected products, so that a product loaded beyond the
    // expected ones is noticed.
    for (std::size_t counter = 0; counter < slots.size(); ++counter) {
      if (counter < c.products.size()) {
        EXPECT_EQ(slots[counter].getName(), c.products[counter].name) << "slot " << counter;
        EXPECT_EQ(slots[counter].getModel(), c.products[counter].model) << "slot " << counter;
        EXPECT_EQ(slots[counter].getPrice(), c.products[counter].price) << "slot " << counter;
      } else {
        EXPECT_TRUE(slots[counter].isEmpty()) << "slot " << counter;
      }
    }
  }
}

// A catalogue of 100 records followed by an endless supply of more, which
// counts how many bytes the reader takes.
class Endless_Catalogue : public std::streambuf {
 public:
  Endless_Catalogue() : head(records(100)) {
    // The first get area is the head itself, so the 100 records are handed out without a call to
    // underflow.
    setg(head.data(), head.data(), head.data() + head.size());
  }

  // Bytes of the areas already used up, plus the part consumed of the current one. Characters only
  // peeked at do not count, as gptr has not moved past them.
  std::size_t bytesTaken() const { return taken + static_cast<std::size_t>(gptr() - eback()); }

 protected:
  int_type underflow() override {
    // Must come before setg, which replaces the pointers that give the size of the used-up area.
    // The first call adds the size of head, later ones 9 bytes for "More M 1\n".
    taken += static_cast<std::size_t>(egptr() - eback());
    setg(more.data(), more.data(), more.data() + more.size());
    // Never reports the end of the file, so a reader that went on to the end would not return. The
    // character is returned without being consumed, as underflow requires.
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string head;
  std::string more = "More M 1\n";
  std::size_t taken = 0;
};

TEST(CatalogueTest, ReadsNoFurtherThanTheStartOfThe101stRecord) {
  Endless_Catalogue source;
  std::istream file(&source);
  std::ostringstream diagnostics;
  Slot_Array slots;
  readCatalogue(file, slots, diagnostics);
  EXPECT_EQ(slots[99].getName(), "Item99");
  EXPECT_EQ(diagnostics.str(), kSurplus);
  // records(100) is 10 lines of 11 bytes and 90 of 14, 1370 in all. The reader has to look at the
  // next character to know of a surplus, and may consume that one, so the bound is 1371; reading
  // the whole 101st record would exceed it.
  EXPECT_LE(source.bytesTaken(), records(100).size() + 1);
}

}  // namespace
