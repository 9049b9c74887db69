/*
 * Drives an order through a sequence of calls and checks the text that reaches a string stream,
 * since the answers, the slots, the count and the total all show there. The fixture and its order
 * share that one stream, and whatever a test leaves in it stands in front of the next text read.
 * Tests that compare a whole later output therefore empty it first. Two more tests at the end do
 * the same for a customer's details, with one writer that keeps stored text as it is and one that
 * escapes control characters.
 */
#include "Order/order.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Text/visible_text.h"
#include "amount.h"

namespace {

// The price comes in as text and goes straight to amount(), so a decimal such as 19.99 is never
// rounded through a double on its way into the product.
Product product(const std::string& name, const std::string& model, const char* price) {
  Product made;
  made.createProduct(name, model, amount(price));
  return made;
}

// An order as the menu uses it: freshly counted by createOrder, writing to
// a screen that is no terminal.
class OrderTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so slots filled in one test don't reach
  // another.
  OrderTest() { order.createOrder(Customer()); }

  // Everything the order wrote since the last take.
  std::string take() {
    // str() only copies the text, so the stream has to be emptied too; otherwise the next take
    // would return this text a second time.
    std::string text = screen.str();
    screen.str("");
    return text;
  }

  // The summary as display writes it, counted afresh as in a menu cycle.
  std::string summary() {
    // Products stay in their slots through createOrder, so a summary can be asked for at any point
    // of a test. Answers not yet taken would come out in front of the heading.
    order.createOrder(Customer());
    order.display();
    return take();
  }

  // Members are built in the order they are declared, and order is given this stream, so screen
  // has to stay above it.
  std::ostringstream screen;
  Order order{screen, appendVerbatim};
};

TEST_F(OrderTest, EmptyOrderShowsHeadingTwoBlankLinesAndZeroes) {
  EXPECT_EQ(summary(),
            "Here is the summary of your order\n\n"
            "\n"
            "Number of Products: 0\n"
            "Total to Pay: 0\n");
}

// Deleting slots 1 and 2 leaves 0 and 3: the products that remain keep their numbers and don't
// close up. The count is of filled slots, 2, and the total is 19.99 + 5 = 24.99.
TEST_F(OrderTest, SummaryListsSlotNumbersCountAndTotal) {
  order.add(product("Lamp", "L1", "19.99"));
  order.add(product("Chair", "C2", "49"));
  order.add(product("Pen", "P3", "1"));
  order.add(product("Desk", "D7", "5"));
  order.del(1);
  order.del(2);
  EXPECT_EQ(take(),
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
  // Slots 0 to 4 are filled and 2 is freed, so the next product has to land in 2 and not in 5, and
  // the count is back at 5.
  order.del(2);
  order.add(product("Again", "A", "2"));
  take();
  const std::string shown = summary();
  EXPECT_NE(shown.find("[Number: 2][Name: Again][Model: A][Price: $2]\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Number of Products: 5\n"), std::string::npos) << shown;
}

// Equal products are not merged: each add takes a slot of its own, and the total counts each one,
// 3 x 0.5 = 1.5.
TEST_F(OrderTest, SameProductMayBeAddedManyTimes) {
  const Product lamp = product("Lamp", "L1", "0.5");
  order.add(lamp);
  order.add(lamp);
  order.add(lamp);
  take();
  EXPECT_EQ(summary(),
            "Here is the summary of your order\n\n"
            "[Number: 0][Name: Lamp][Model: L1][Price: $0.5]\n"
            "[Number: 1][Name: Lamp][Model: L1][Price: $0.5]\n"
            "[Number: 2][Name: Lamp][Model: L1][Price: $0.5]\n"
            "\n"
            "Number of Products: 3\n"
            "Total to Pay: 1.5\n");
}

// A product on which createProduct was never called is refused with a message and takes no slot.
TEST_F(OrderTest, AddRefusesAnEmptyProduct) {
  order.add(Product());
  EXPECT_EQ(take(), "You have selected an invalid product.\n");
  EXPECT_NE(summary().find("Number of Products: 0\n"), std::string::npos);
}

TEST_F(OrderTest, AddToAFullOrderChangesAndWritesNothing) {
  for (int counter = 0; counter < kSlotCount; ++counter) {
    order.add(product("Pen", "P", "1"));
  }
  // Drops the hundred answers of the loop, so that the next take holds only what the refused add
  // wrote, which is nothing.
  take();
  order.add(product("Extra", "X", "1000"));
  EXPECT_EQ(take(), "");
  const std::string shown = summary();
  EXPECT_EQ(shown.find("Extra"), std::string::npos);
  EXPECT_NE(shown.find("[Number: 99][Name: Pen]"), std::string::npos);
  EXPECT_NE(shown.find("Number of Products: 100\nTotal to Pay: 100\n"), std::string::npos);
}

TEST_F(OrderTest, DeleteRejectsNumbersThatNameNoProduct) {
  order.add(product("Lamp", "L1", "19.99"));
  take();
  // -1 and 100 lie just outside the slots 0 to 99, 1 and 99 are slots that hold nothing, and the
  // last two are the ends of int. The lowest is written as a subtraction because 2147483648
  // doesn't fit an int, and the list's elements must all have one type.
  for (const int number : {-1, 100, 1, 99, -2147483647 - 1, 2147483647}) {
    order.del(number);
    EXPECT_EQ(take(), "You have provided an invalid product number.\n") << number;
  }
  EXPECT_NE(summary().find("[Number: 0][Name: Lamp]"), std::string::npos);
}

TEST_F(OrderTest, DeleteEmptiesTheSlotOnce) {
  order.add(product("Lamp", "L1", "19.99"));
  order.del(0);
  order.del(0);
  EXPECT_EQ(take(),
            "Product added.\nProduct deleted.\nYou have provided an invalid product number.\n");
  EXPECT_NE(summary().find("Number of Products: 0\nTotal to Pay: 0\n"), std::string::npos);
}

// Neither 0.1 nor 0.2 has an exact binary form. The line's end is part of the text looked for, so
// a sum shown as 0.30000000000000004 would fail.
TEST_F(OrderTest, TotalIsTheExactSum) {
  order.add(product("A", "a", "0.1"));
  order.add(product("B", "b", "0.2"));
  take();
  EXPECT_NE(summary().find("Total to Pay: 0.3\n"), std::string::npos);
}

TEST_F(OrderTest, CreateOrderKeepsProductsAndClearEmptiesThem) {
  order.add(product("Lamp", "L1", "19.99"));
  Customer someoneElse;
  someoneElse.createCust("B", "Elsewhere");
  // A new customer on the same order leaves the slots alone; only clear() below empties them.
  order.createOrder(someoneElse);
  take();
  EXPECT_NE(summary().find("[Number: 0][Name: Lamp]"), std::string::npos);
  order.clear();
  EXPECT_NE(summary().find("Number of Products: 0\nTotal to Pay: 0\n"), std::string::npos);
}

// The match is by whole name and by case, so "lamp" is passed over. Matches come in slot order,
// without slot numbers or line ends, and no match writes nothing at all.
TEST_F(OrderTest, SearchWritesEveryExactMatchWithoutSeparators) {
  order.add(product("Lamp", "L1", "1"));
  order.add(product("lamp", "L2", "2"));
  order.add(product("Lamp", "L3", "3"));
  take();
  order.search("Lamp");
  EXPECT_EQ(take(), "[Name: Lamp][Model: L1][Price: $1][Name: Lamp][Model: L3][Price: $3]");
  order.search("Desk");
  EXPECT_EQ(take(), "");
}

TEST_F(OrderTest, SearchForTheEmptyNameListsEveryEmptySlot) {
  order.add(product("Lamp", "L1", "1"));
  take();
  order.search("");
  std::string expected;
  // Slot 0 holds the lamp, so the slots from 1 on, 99 of them, each answer with an empty name and
  // model and a price of 0.
  for (int counter = 1; counter < kSlotCount; ++counter) {
    expected += "[Name: ][Model: ][Price: $0]";
  }
  EXPECT_EQ(take(), expected);
}

// What came from outside, the catalogue's names and models, is written as
// the order's writer writes it, in the answers and the summary alike.
TEST_F(OrderTest, NamesAreWrittenAsTheOrdersWriterWritesThem) {
  // A second order on the same stream, with the escaping writer; the fixture's own order stays
  // empty until the end of the test.
  Order escaping(screen, appendVisible);
  escaping.createOrder(Customer());
  escaping.add(product("Lamp\x1b[2J", "L\x9b", "1"));
  escaping.createOrder(Customer());
  escaping.display();
  // The search is given the raw name and finds it, so escaping touches only what is written and
  // not the stored name that is compared.
  escaping.search("Lamp\x1b[2J");
  EXPECT_EQ(take(),
            "Product added.\n"
            "Here is the summary of your order\n\n"
            "[Number: 0][Name: Lamp\\e[2J][Model: L\\x9b][Price: $1]\n"
            "\n"
            "Number of Products: 1\n"
            "Total to Pay: 1\n"
            "[Name: Lamp\\e[2J][Model: L\\x9b][Price: $1]");
  // The same product through the fixture's order, whose writer changes nothing: the control bytes
  // come out as they went in.
  order.add(product("Lamp\x1b[2J", "L\x9b", "1"));
  take();
  EXPECT_NE(summary().find("[Number: 0][Name: Lamp\x1b[2J][Model: L\x9b][Price: $1]\n"),
            std::string::npos);
}

TEST(CustomerTest, DetailsShowNameAndAddressWhole) {
  std::ostringstream screen;
  Customer customer;
  customer.createCust("Customer One", "Street 1, Town");
  customer.displayDetails(screen, appendVerbatim);
  // A customer never given details still gets both labels, each followed by nothing.
  Customer nobody;
  nobody.displayDetails(screen, appendVerbatim);
  EXPECT_EQ(screen.str(),
            "Reciever Name > Customer One\nDelivery Address > Street 1, Town\n"
            "Reciever Name > \nDelivery Address > \n");
}

TEST(CustomerTest, DetailsAreWrittenAsTheWriterWritesThem) {
  std::ostringstream screen;
  Customer customer;
  // Written raw, the carriage return would send a terminal back to the start of the line, and the
  // text after it would cover the label.
  customer.createCust("Ada\x1b[2J", "Row\r1");
  customer.displayDetails(screen, appendVisible);
  EXPECT_EQ(screen.str(), "Reciever Name > Ada\\e[2J\nDelivery Address > Row\\r1\n");
}

}  // namespace
