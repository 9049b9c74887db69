#include "Order/order.h"

#include <gtest/gtest.h>

#include <string>

#include "amount.h"
#include "capture.h"

namespace {

Product product(const std::string& name, const std::string& model, const char* price) {
  Product made;
  made.createProduct(name, model, amount(price));
  return made;
}

// An order as the menu uses it: freshly counted by createOrder.
class OrderTest : public ::testing::Test {
 protected:
  OrderTest() { order.createOrder(Customer()); }

  // The summary as display writes it, counted afresh as in a menu cycle.
  std::string summary() {
    order.createOrder(Customer());
    order.display();
    return capture.take();
  }

  Capture_Stdout capture;
  Order order;
};

TEST_F(OrderTest, EmptyOrderShowsHeadingTwoBlankLinesAndZeroes) {
  EXPECT_EQ(summary(),
            "Here is the summary of your order\n\n"
            "\n"
            "Number of Products: 0\n"
            "Total to Pay: 0\n");
}

TEST_F(OrderTest, SummaryListsSlotNumbersCountAndTotal) {
  order.add(product("Lamp", "L1", "19.99"));
  order.add(product("Chair", "C2", "49"));
  order.add(product("Pen", "P3", "1"));
  order.add(product("Desk", "D7", "5"));
  order.del(1);
  order.del(2);
  EXPECT_EQ(capture.take(),
            "Product added.\nProduct added.\nProduct added.\nProduct added.\n"
            "Product deleted.\nProduct deleted.\n");
  EXPECT_EQ(summary(),
            "Here is the summary of your order\n\n"
            "[Number: 0][Name: Lamp][Model: L1][Price: $19.99]\n"
            "[Number: 3][Name: Desk][Model: D7][Price: $5]\n"
            "\n"
            "Number of Products: 2\n"
            "Total to Pay: 24.99\n");
}

TEST_F(OrderTest, AddFillsLowestFreeSlot) {
  for (int counter = 0; counter < 5; ++counter) {
    order.add(product("Item" + std::to_string(counter), "M", "1"));
  }
  order.del(2);
  order.add(product("Again", "A", "2"));
  capture.take();
  const std::string shown = summary();
  EXPECT_NE(shown.find("[Number: 2][Name: Again][Model: A][Price: $2]\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Number of Products: 5\n"), std::string::npos) << shown;
}

TEST_F(OrderTest, SameProductMayBeAddedManyTimes) {
  const Product lamp = product("Lamp", "L1", "0.5");
  order.add(lamp);
  order.add(lamp);
  order.add(lamp);
  capture.take();
  EXPECT_EQ(summary(),
            "Here is the summary of your order\n\n"
            "[Number: 0][Name: Lamp][Model: L1][Price: $0.5]\n"
            "[Number: 1][Name: Lamp][Model: L1][Price: $0.5]\n"
            "[Number: 2][Name: Lamp][Model: L1][Price: $0.5]\n"
            "\n"
            "Number of Products: 3\n"
            "Total to Pay: 1.5\n");
}

TEST_F(OrderTest, AddRefusesAnEmptyProduct) {
  order.add(Product());
  EXPECT_EQ(capture.take(), "You have selected an invalid product.\n");
  EXPECT_NE(summary().find("Number of Products: 0\n"), std::string::npos);
}

TEST_F(OrderTest, AddToAFullOrderChangesAndWritesNothing) {
  for (int counter = 0; counter < kSlotCount; ++counter) {
    order.add(product("Pen", "P", "1"));
  }
  capture.take();
  order.add(product("Extra", "X", "1000"));
  EXPECT_EQ(capture.take(), "");
  const std::string shown = summary();
  EXPECT_EQ(shown.find("Extra"), std::string::npos);
  EXPECT_NE(shown.find("[Number: 99][Name: Pen]"), std::string::npos);
  EXPECT_NE(shown.find("Number of Products: 100\nTotal to Pay: 100\n"), std::string::npos);
}

TEST_F(OrderTest, DeleteRejectsNumbersThatNameNoProduct) {
  order.add(product("Lamp", "L1", "19.99"));
  capture.take();
  for (const int number : {-1, 100, 1, 99, -2147483647 - 1, 2147483647}) {
    order.del(number);
    EXPECT_EQ(capture.take(), "You have provided an invalid product number.\n") << number;
  }
  EXPECT_NE(summary().find("[Number: 0][Name: Lamp]"), std::string::npos);
}

TEST_F(OrderTest, DeleteEmptiesTheSlotOnce) {
  order.add(product("Lamp", "L1", "19.99"));
  order.del(0);
  order.del(0);
  EXPECT_EQ(capture.take(),
            "Product added.\nProduct deleted.\nYou have provided an invalid product number.\n");
  EXPECT_NE(summary().find("Number of Products: 0\nTotal to Pay: 0\n"), std::string::npos);
}

TEST_F(OrderTest, TotalIsTheExactSum) {
  order.add(product("A", "a", "0.1"));
  order.add(product("B", "b", "0.2"));
  capture.take();
  EXPECT_NE(summary().find("Total to Pay: 0.3\n"), std::string::npos);
}

TEST_F(OrderTest, CreateOrderKeepsProductsAndClearEmptiesThem) {
  order.add(product("Lamp", "L1", "19.99"));
  Customer someoneElse;
  someoneElse.createCust("B", "Elsewhere");
  order.createOrder(someoneElse);
  capture.take();
  EXPECT_NE(summary().find("[Number: 0][Name: Lamp]"), std::string::npos);
  order.clear();
  EXPECT_NE(summary().find("Number of Products: 0\nTotal to Pay: 0\n"), std::string::npos);
}

TEST_F(OrderTest, SearchWritesEveryExactMatchWithoutSeparators) {
  order.add(product("Lamp", "L1", "1"));
  order.add(product("lamp", "L2", "2"));
  order.add(product("Lamp", "L3", "3"));
  capture.take();
  order.search("Lamp");
  EXPECT_EQ(capture.take(), "[Name: Lamp][Model: L1][Price: $1][Name: Lamp][Model: L3][Price: $3]");
  order.search("Desk");
  EXPECT_EQ(capture.take(), "");
}

TEST_F(OrderTest, SearchForTheEmptyNameListsEveryEmptySlot) {
  order.add(product("Lamp", "L1", "1"));
  capture.take();
  order.search("");
  std::string expected;
  for (int counter = 1; counter < kSlotCount; ++counter) {
    expected += "[Name: ][Model: ][Price: $0]";
  }
  EXPECT_EQ(capture.take(), expected);
}

TEST(CustomerTest, DetailsShowNameAndAddressWhole) {
  Capture_Stdout capture;
  Customer customer;
  customer.createCust("Customer One", "Street 1, Town");
  customer.displayDetails();
  Customer nobody;
  nobody.displayDetails();
  EXPECT_EQ(capture.take(),
            "Reciever Name > Customer One\nDelivery Address > Street 1, Town\n"
            "Reciever Name > \nDelivery Address > \n");
}

}  // namespace
