#include "Product/product.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

#include "Text/visible_text.h"
#include "amount.h"

namespace {

// What displayDetails writes on a screen that is no terminal.
std::string detailsOf(const Product& product) {
  std::ostringstream screen;
  product.displayDetails(screen, appendVerbatim);
  return screen.str();
}

TEST(ProductTest, DefaultProductIsAnEmptySlotAndDisplaysBareLabels) {
  const Product product;
  EXPECT_TRUE(product.isEmpty());
  EXPECT_EQ(product.getModel(), "");
  EXPECT_EQ(product.getPrice(), Money());
  EXPECT_EQ(detailsOf(product), "[Name: ][Model: ][Price: $0]");
}

TEST(ProductTest, PricesUseTheConsolesForm) {
  const struct {
    const char* price;
    const char* shown;
  } cases[] = {
      {"19.99", "19.99"},
      {"5", "5"},
      {"24.5", "24.5"},
      {"0", "0"},
      {"-0", "0"},
      {"10", "10"},
      {"1e6", "1e+06"},
      {"123456", "123456"},
      {"0.1", "0.1"},
      {"-2.5", "-2.5"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"1234567", "1234567"},
      {"12345.67", "12345.67"},
  };
  for (const auto& c : cases) {
    Product product;
    product.createProduct("Lamp", "L1", amount(c.price));
    EXPECT_EQ(detailsOf(product), std::string("[Name: Lamp][Model: L1][Price: $") + c.shown + "]")
        << "price " << c.price;
  }
}

// Name and model come from the catalogue file: they are written as the
// writer given writes them, escaped for a terminal.
TEST(ProductTest, DetailsAreWrittenAsTheWriterWritesThem) {
  Product product;
  product.createProduct("Lamp\x1b[2J", "L\x9b", amount("1"));
  std::ostringstream screen;
  product.displayDetails(screen, appendVisible);
  EXPECT_EQ(screen.str(), "[Name: Lamp\\e[2J][Model: L\\x9b][Price: $1]");
  std::string listing = "> ";
  product.appendDetails(listing, appendVisible);
  EXPECT_EQ(listing, "> [Name: Lamp\\e[2J][Model: L\\x9b][Price: $1]");
  EXPECT_EQ(detailsOf(product), "[Name: Lamp\x1b[2J][Model: L\x9b][Price: $1]");
}

TEST(ProductTest, CreateProductWithEmptyNameEmptiesTheSlot) {
  Product product;
  product.createProduct("Lamp", "L1", amount("19.99"));
  EXPECT_FALSE(product.isEmpty());
  product.createProduct("", "", Money());
  EXPECT_TRUE(product.isEmpty());
  EXPECT_EQ(detailsOf(product), "[Name: ][Model: ][Price: $0]");
}

TEST(ProductTest, ReadRecordReportsWhatItFound) {
  using Result = Product::Read_Result;
  const struct {
    std::string text;
    Result result;
    const char* name;
    const char* model;
    std::int64_t priceMicros;
    // What the stream holds after the record: the characters a float
    // extraction would have left.
    const char* rest;
  } cases[] = {
      {"Lamp L1 19.99\n", Result::complete, "Lamp", "L1", 19'990'000, "\n"},
      {"  Lamp\n\tL1\r\n 1.5e2 ", Result::complete, "Lamp", "L1", 150'000'000, " "},
      {"Lamp L1 19.99Desk", Result::complete, "Lamp", "L1", 19'990'000, "Desk"},
      {"Lamp L1 1.5.2", Result::complete, "Lamp", "L1", 1'500'000, ".2"},
      {"Lamp L1 1e5e5", Result::complete, "Lamp", "L1", 100'000'000'000, "e5"},
      {"Lamp L1 1e2.5", Result::complete, "Lamp", "L1", 100'000'000, ".5"},
      {"Lamp L1 +5-3", Result::complete, "Lamp", "L1", 5'000'000, "-3"},
      {"Lamp L1 0x10", Result::complete, "Lamp", "L1", 0, "x10"},
      {"Lamp L1 -0", Result::complete, "Lamp", "L1", 0, ""},
      {"Lamp L1 1E+2E", Result::complete, "Lamp", "L1", 100'000'000, "E"},
      {"Lamp L1 00012.50000000x", Result::complete, "Lamp", "L1", 12'500'000, "x"},
      {"Lamp L1 1e10", Result::complete, "Lamp", "L1", Money::kPriceLimitMicros, ""},
      {"Lamp L1 -1e10", Result::complete, "Lamp", "L1", -Money::kPriceLimitMicros, ""},
      {"", Result::noRecord, "", "", 0, ""},
      {" \n\t ", Result::noRecord, "", "", 0, ""},
      {"Lamp", Result::cutShort, "Lamp", "", 0, ""},
      {"Lamp L1", Result::cutShort, "Lamp", "L1", 0, ""},
      {"Lamp L1 \n", Result::cutShort, "Lamp", "L1", 0, ""},
      // Not a number: the extraction failed, and the stream with it.
      {"Lamp L1 cheap", Result::badPrice, "Lamp", "L1", 0, "cheap"},
      {"Lamp L1 .e5", Result::badPrice, "Lamp", "L1", 0, "e5"},
      {"Lamp L1 -x", Result::badPrice, "Lamp", "L1", 0, "x"},
      {"Lamp L1 1e", Result::badPrice, "Lamp", "L1", 0, ""},
      {"Lamp L1 1e+x", Result::badPrice, "Lamp", "L1", 0, "x"},
      {"Lamp L1 1e-.5", Result::badPrice, "Lamp", "L1", 0, ".5"},
      {"Lamp L1 inf", Result::badPrice, "Lamp", "L1", 0, "inf"},
      // A number outside the range: the stream goes on after it.
      {"Lamp L1 1e999 Desk", Result::priceTooLarge, "Lamp", "L1", 0, " Desk"},
      {"Lamp L1 1e40", Result::priceTooLarge, "Lamp", "L1", 0, ""},
      {"Lamp L1 -10000000000.000001", Result::priceTooLarge, "Lamp", "L1", 0, ""},
      {"Lamp L1 " + std::string(40, '9') + "x", Result::priceTooLarge, "Lamp", "L1", 0, "x"},
      {"Lamp L1 1e-7\n", Result::priceTooFine, "Lamp", "L1", 0, "\n"},
      {"Lamp L1 12345678.123456789Desk", Result::priceTooFine, "Lamp", "L1", 0, "Desk"},
  };
  for (const auto& c : cases) {
    std::istringstream stream(c.text);
    Product product;
    EXPECT_EQ(product.readRecord(stream), c.result) << c.text;
    EXPECT_EQ(product.getName(), c.name) << c.text;
    EXPECT_EQ(product.getModel(), c.model) << c.text;
    EXPECT_EQ(product.getPrice().micros(), c.priceMicros) << c.text;
    EXPECT_EQ(static_cast<bool>(stream), c.result != Result::noRecord &&
                                             c.result != Result::cutShort &&
                                             c.result != Result::badPrice)
        << c.text;
    stream.clear();
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stream), {}), c.rest) << c.text;
  }
}

// The characters of a price that a float extraction takes are the ones a
// price is read from: whatever follows them is left where it was.
TEST(ProductTest, ReadRecordStopsWherePricesAsFloatsStopped) {
  const char* const words[] = {
      "19.99",  "19.99Desk", "1.5.2", "1e5e5", "1e2.5",  "+5-3",  "0x10",   "-0",    "1E+2E",
      "cheap",  ".e5",       "-x",    "1e",    "1e+x",   "1e-.5", "inf",    "nan",   "+-1",
      "-.5",    ".",         "0.e1",  "00.0e", "1e+-1",  "1e--1", "1ee1",   "1e1e",  "1.e.",
      "1e999",  "1e-999",    "1e40",  "-1e40", "5,5",    "5..5",  "e5",     "E",     "0e",
      "00000x", "1.5e2",     "1e-7",  "12e",   "3.4e38", "1-",    "7+7e+7", "-.e-1", "9e+",
  };
  for (const char* word : words) {
    const std::string text = std::string("Lamp L1 ") + word + " rest";
    std::istringstream read(text);
    Product product;
    product.readRecord(read);
    read.clear();
    const std::string restAfterRecord(std::istreambuf_iterator<char>(read), {});

    std::istringstream asFloat(text);
    std::string name;
    std::string model;
    float price = 0;
    asFloat >> name >> model >> price;
    asFloat.clear();
    const std::string restAfterFloat(std::istreambuf_iterator<char>(asFloat), {});
    EXPECT_EQ(restAfterRecord, restAfterFloat) << word;
  }
}

}  // namespace
