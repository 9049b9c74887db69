// Amounts on their road through the built shop: from the catalogue's price
// words to the prices and the total of the checkout screen, and the line on
// standard error of each price the shop cannot hold exactly; then on into the
// order book and out of it through webshop-orders csv.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "shop_process.h"
#include "test_shop.h"

namespace {

struct Road_Case {
  const char* what;
  // The price words of the catalogue; record k is "P<k> m<k> <word>".
  std::vector<std::string> prices;
  // The catalogue numbers added to the order, in order, before the checkout.
  std::vector<int> added;
  // The console's price of each record, empty for a record left out.
  std::vector<std::string> shown;
  std::string total;
  std::string diagnostics;  // all of standard error
  // The csv's exact price of each record (empty for one left out), and the
  // invoice's total.
  std::vector<std::string> plain;
  std::string plainTotal;
};

const char kTooLarge[] =
    "has a price beyond the range of -10000000000 to 10000000000; it was not loaded\n";
const char kTooFine[] = "has a price finer than a millionth of a dollar; it was not loaded\n";

std::string repeated(const std::string& word, int count) {
  std::string text;
  for (int counter = 0; counter < count; ++counter) {
    text += word;
  }
  return text;
}

const Road_Case kRoad[] = {
    {"9999.99", {"9999.99"}, {0}, {"9999.99"}, "9999.99", "", {"9999.99"}, "9999.99"},
    {"0.02", {"0.02"}, {0}, {"0.02"}, "0.02", "", {"0.02"}, "0.02"},
    {"12345.67", {"12345.67"}, {0}, {"12345.67"}, "12345.67", "", {"12345.67"}, "12345.67"},
    {"1234567.89",
     {"1234567.89"},
     {0},
     {"1234567.89"},
     "1234567.89",
     "",
     {"1234567.89"},
     "1234567.89"},
    {"all four",
     {"9999.99", "0.02", "12345.67", "1234567.89"},
     {0, 1, 2, 3},
     {"9999.99", "0.02", "12345.67", "1234567.89"},
     "1256913.57",
     "",
     {"9999.99", "0.02", "12345.67", "1234567.89"},
     "1256913.57"},
    {"9999.99 and 0.02",
     {"9999.99", "0.02"},
     {0, 1},
     {"9999.99", "0.02"},
     "10000.01",
     "",
     {"9999.99", "0.02"},
     "10000.01"},
    {"a hundred of 0.01", {"0.01"}, std::vector<int>(100, 0), {"0.01"}, "1", "", {"0.01"}, "1.00"},
    {"0.1 and 0.2", {"0.1", "0.2"}, {0, 1}, {"0.1", "0.2"}, "0.3", "", {"0.10", "0.20"}, "0.30"},
    {"a million",
     {"1000000", "1e6", "1e+06"},
     {0, 2},
     {"1e+06", "1e+06", "1e+06"},
     "2e+06",
     "",
     {"1000000.00", "1000000.00", "1000000.00"},
     "2000000.00"},
    {"1.5e2", {"1.5e2"}, {0}, {"150"}, "150", "", {"150.00"}, "150.00"},
    {"-5", {"-5", "19.99"}, {0, 1}, {"-5", "19.99"}, "14.99", "", {"-5.00", "19.99"}, "14.99"},
    {"zero of either sign",
     {"0", "-0", "-0.0e5"},
     {0, 1, 2},
     {"0", "0", "0"},
     "0",
     "",
     {"0.00", "0.00", "0.00"},
     "0.00"},
    {"a price and its opposite",
     {"-0.5", "0.5"},
     {0, 1},
     {"-0.5", "0.5"},
     "0",
     "",
     {"-0.50", "0.50"},
     "0.00"},
    {"2.675",
     {"2.675", "2.675"},
     {0, 1},
     {"2.675", "2.675"},
     "5.35",
     "",
     {"2.675", "2.675"},
     "5.35"},
    {"12.345678", {"12.345678"}, {0}, {"12.345678"}, "12.345678", "", {"12.345678"}, "12.345678"},
    {"the range's ends",
     {"10000000000", "-10000000000", "0.000001", "9999999999.999999"},
     {0, 3, 2},
     {"1e+10", "-1e+10", "1e-06", "9999999999.999999"},
     "2e+10",
     "",
     {"10000000000.00", "-10000000000.00", "0.000001", "9999999999.999999"},
     "20000000000.00"},
    {"a hundred at the top of the range",
     {"1e10"},
     std::vector<int>(100, 0),
     {"1e+10"},
     "1e+12",
     "",
     {"10000000000.00"},
     "1000000000000.00"},
    {"words outside the range leave their numbers empty",
     {"1e30", "5", "1e-7", "12345678901234567", "1.0000000000000001", "1e40", "7"},
     {1, 6},
     {"", "5", "", "", "", "", "7"},
     "12",
     std::string("products.dat:1: record 1 (P0) ") + kTooLarge + "products.dat:3: record 3 (P2) " +
         kTooFine + "products.dat:4: record 4 (P3) " + kTooLarge +
         "products.dat:5: record 5 (P4) " + kTooFine + "products.dat:6: record 6 (P5) " + kTooLarge,
     {"", "5.00", "", "", "", "", "7.00"},
     "12.00"},
    {"a 40-digit price",
     {repeated("1234567890", 4), "1"},
     {1},
     {"", "1"},
     "1",
     std::string("products.dat:1: record 1 (P0) ") + kTooLarge,
     {"", "1.00"},
     "1.00"},
};

// Names the case in failure messages.
void PrintTo(const Road_Case& road, std::ostream* out) { *out << road.what; }

class Money_Road_Test : public ::testing::TestWithParam<Road_Case> {};

TEST_P(Money_Road_Test, CataloguePricesReachTheCheckoutExactly) {
  const Road_Case& road = GetParam();
  Work_Dir dir;
  std::string catalogue;
  for (std::size_t record = 0; record < road.prices.size(); ++record) {
    const std::string k = std::to_string(record);
    catalogue += "P" + k + " m" + k + " " + road.prices[record] + "\n";
  }
  writeShop(dir, Test_Shop().orderBook("orders.db").tillName("T1").catalogue(catalogue));
  std::string input = login("Customer", "Street");
  std::string lines;
  for (std::size_t slot = 0; slot < road.added.size(); ++slot) {
    const int record = road.added[slot];
    const std::string k = std::to_string(record);
    input += "a\n" + k + "\n";
    lines += "[Number: " + std::to_string(slot) + "][Name: P" + k + "][Model: m" + k +
             "][Price: $" + road.shown[static_cast<std::size_t>(record)] + "]\n";
  }
  input += "c\nexit\n";

  const Shop_Run run = runProgram(shopBinary(), dir, input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.diagnostics, road.diagnostics);
  const std::string summary = "Order Summary Information\nHere is the summary of your order\n\n" +
                              lines + "\nNumber of Products: " + std::to_string(road.added.size()) +
                              "\nTotal to Pay: " + road.total + "\nDelivery Information\n";
  EXPECT_NE(run.output.find(summary), std::string::npos) << run.output;

  // The catalogue listing shows every record loaded, and none other.
  std::string listing = "Add a new product to order\n";
  for (std::size_t record = 0; record < road.shown.size(); ++record) {
    if (!road.shown[record].empty()) {
      const std::string k = std::to_string(record);
      listing += "[Number: " + k + "][Name: P" + k + "][Model: m" + k + "][Price: $" +
                 road.shown[record] + "]\n";
    }
  }
  listing += "Product number to add > ";
  EXPECT_NE(run.output.find(listing), std::string::npos) << run.output;

  // The book keeps each exact amount: the csv's price column holds them,
  // and its total column (on the invoice's first row) their exact sum.
  std::string rows =
      "invoice,time,name,address,till,slot,product,model,price,total,kind,credits\r\n";
  for (std::size_t slot = 0; slot < road.added.size(); ++slot) {
    const int record = road.added[slot];
    const std::string k = std::to_string(record);
    rows += "1000,T,Customer,Street,T1," + std::to_string(slot) + ",P" + k + ",m" + k + "," +
            road.plain[static_cast<std::size_t>(record)] + "," +
            (slot == 0 ? road.plainTotal : "") + ",invoice,\r\n";
  }
  const Shop_Run csv = runProgram(ordersBinary(), {"csv"}, dir, "");
  EXPECT_EQ(csv.status, 0) << csv.diagnostics;
  std::string timeless = csv.output;
  for (std::size_t at = timeless.find("\n1000,"); at != std::string::npos;
       at = timeless.find("\n1000,", at + 1)) {
    EXPECT_TRUE(isUtcTime(timeless.substr(at + 6, 20))) << timeless;
    timeless.replace(at + 6, 20, "T");
  }
  EXPECT_EQ(timeless, rows);
}

INSTANTIATE_TEST_SUITE_P(Amounts, Money_Road_Test, ::testing::ValuesIn(kRoad));

}  // namespace
