#include "Product/product.h"

#include <gtest/gtest.h>

#include <sstream>

#include "capture.h"

namespace {

std::string detailsOf(const Product& product) {
  Capture_Stdout capture;
  product.displayDetails();
  return capture.take();
}

TEST(ProductTest, DefaultProductIsAnEmptySlotAndDisplaysBareLabels) {
  const Product product;
  EXPECT_TRUE(product.isEmpty());
  EXPECT_EQ(product.getModel(), "");
  EXPECT_EQ(product.getPrice(), 0.0f);
  EXPECT_EQ(detailsOf(product), "[Name: ][Model: ][Price: $0]");
}

TEST(ProductTest, PricesUseTheStreamsDefaultFloatForm) {
  const struct {
    float price;
    const char* shown;
  } cases[] = {
      {19.99f, "19.99"},     {5.0f, "5"},
      {24.5f, "24.5"},       {0.0f, "0"},
      {10.0f, "10"},         {1e6f, "1e+06"},
      {123456.0f, "123456"}, {0.1f, "0.1"},
      {-2.5f, "-2.5"},       {1234567.0f, "1.23457e+06"},
      {0.0001f, "0.0001"},   {0.00001f, "1e-05"},
  };
  for (const auto& c : cases) {
    Product product;
    product.createProduct("Lamp", "L1", c.price);
    EXPECT_EQ(detailsOf(product), std::string("[Name: Lamp][Model: L1][Price: $") + c.shown + "]")
        << "price " << c.price;
  }
}

TEST(ProductTest, CreateProductWithEmptyNameEmptiesTheSlot) {
  Product product;
  product.createProduct("Lamp", "L1", 19.99f);
  EXPECT_FALSE(product.isEmpty());
  product.createProduct("", "", 0);
  EXPECT_TRUE(product.isEmpty());
  EXPECT_EQ(detailsOf(product), "[Name: ][Model: ][Price: $0]");
}

TEST(ProductTest, ReadRecordReportsWhatItFound) {
  using Result = Product::Read_Result;
  const struct {
    const char* text;
    Result result;
    const char* name;
    const char* model;
    float price;
  } cases[] = {
      {"Lamp L1 19.99\n", Result::complete, "Lamp", "L1", 19.99f},
      {"  Lamp\n\tL1\r\n 1.5e2 ", Result::complete, "Lamp", "L1", 150.0f},
      {"Lamp L1 19.99Desk", Result::complete, "Lamp", "L1", 19.99f},
      {"", Result::noRecord, "", "", 0.0f},
      {" \n\t ", Result::noRecord, "", "", 0.0f},
      {"Lamp", Result::cutShort, "Lamp", "", 0.0f},
      {"Lamp L1", Result::cutShort, "Lamp", "L1", 0.0f},
      {"Lamp L1 \n", Result::cutShort, "Lamp", "L1", 0.0f},
      {"Lamp L1 cheap", Result::badPrice, "Lamp", "L1", 0.0f},
      {"Lamp L1 1e999", Result::badPrice, "Lamp", "L1", 0.0f},
  };
  for (const auto& c : cases) {
    std::istringstream stream(c.text);
    Product product;
    EXPECT_EQ(product.readRecord(stream), c.result) << c.text;
    EXPECT_EQ(product.getName(), c.name) << c.text;
    EXPECT_EQ(product.getModel(), c.model) << c.text;
    EXPECT_EQ(product.getPrice(), c.price) << c.text;
    EXPECT_EQ(static_cast<bool>(stream), c.result == Result::complete) << c.text;
  }
}

}  // namespace
