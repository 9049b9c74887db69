// The shop in the test process, handed its console, catalogue, sleep and
// failed-login report: what it does with what it is handed.
#include "FixedMain/web_shop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "Console/fault_log.h"
#include "dialogue_text.h"
#include "in_process_shop.h"
#include "test_shop.h"

namespace {

const std::string kLoginPrompts = std::string(kWelcome) +
                                  "Password > Kindly provide your name for identification > "
                                  "Kindly provide your shipping address > ";

// The menu and the line break after the option typed.
const std::string kMenuAndAnswer = std::string(kMenu) + "\n";

// A catalogue loaded a second time replaces the first in every listing and
// in what "a" adds: a slot the new one leaves empty holds nothing.
TEST(WebShopTest, ReadingTheCatalogueAgainRebuildsEveryListing) {
  const std::vector<std::string> catalogues = {
      "Lamp L1 19.99\nChair C2 49\nPen P3 1\n",
      "Desk D7 5\nMug M4 2.5\n",
  };
  std::size_t loads = 0;
  std::ostringstream diagnostics;
  std::istringstream keyboard(login("Ada", "Row 1") + "b\na\n1\na\n2\ns\ne\nexit\n");
  std::ostringstream screen;
  std::ostringstream faults;
  Web_Shop shop(
      accountOf(Test_Shop()),
      Shop_World{Console_Streams{keyboard, screen},
                 [&] { return catalogueOf(catalogues.at(loads++), diagnostics)(); },
                 [](std::chrono::seconds) {}, [](const std::string&, bool) {}, Fault_Log(faults)});
  shop.readProducts();
  shop.runShop();
  EXPECT_EQ(loads, 2u);
  const std::string addListing =
      "Add a new product to order\n"
      "[Number: 0][Name: Desk][Model: D7][Price: $5]\n"
      "[Number: 1][Name: Mug][Model: M4][Price: $2.5]\n"
      "Product number to add > ";
  EXPECT_EQ(screen.str(), kLoginPrompts + kMenuAndAnswer +
                              "Browse products\n"
                              "[Name: Desk][Model: D7][Price: $5]\n"
                              "[Name: Mug][Model: M4][Price: $2.5]\n" +
                              kMenuAndAnswer + addListing + "Product added.\n" + kMenuAndAnswer +
                              addListing + "You have selected an invalid product.\n" +
                              kMenuAndAnswer +
                              "Here is the summary of your order\n\n"
                              "[Number: 0][Name: Mug][Model: M4][Price: $2.5]\n"
                              "\n"
                              "Number of Products: 1\n"
                              "Total to Pay: 2.5\n" +
                              kMenuAndAnswer + "Order has been cancelled\n\n" +
                              "Welcome to my Web Shop\n"
                              "To exit, type 'exit' as your username\n"
                              "Username > ");
  EXPECT_EQ(diagnostics.str(), "");
}

// Names and models from the catalogue and the customer's name and address
// are shown escaped where the console is a terminal, in the listings, the
// summary and the checkout alike, and byte for byte where it is not.
TEST(WebShopTest, OutsideTextsAreEscapedOnlyWhereTheConsoleIsATerminal) {
  const std::string input = login("Ada\x1b[31m", "Row\x1b[K 1") + "b\na\n0\ns\nc\nexit\n";
  const struct {
    bool atTerminal;
    const char* product;
    const char* customer;
  } cases[] = {
      {true, "[Name: Lamp\\e[2J][Model: L\\x9b][Price: $1]",
       "Reciever Name > Ada\\e[31m\nDelivery Address > Row\\e[K 1\n"},
      {false, "[Name: Lamp\x1b[2J][Model: L\x9b][Price: $1]",
       "Reciever Name > Ada\x1b[31m\nDelivery Address > Row\x1b[K 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atTerminal ? "at a terminal" : "through a pipe");
    const In_Process_Run run =
        runInProcess(accountOf(Test_Shop()), "Lamp\x1b[2J L\x9b 1\n", input, c.atTerminal);
    const std::string& shown = run.output;
    EXPECT_NE(shown.find(std::string("Browse products\n") + c.product + "\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(std::string("Add a new product to order\n[Number: 0]") + c.product + "\n"),
              std::string::npos)
        << shown;
    // In the summary of "s" and in that of the checkout.
    const std::string summaryLine = std::string("\n[Number: 0]") + c.product + "\n";
    const std::size_t first = shown.find(summaryLine);
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find(summaryLine, first + 1), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.customer), std::string::npos) << shown;
    EXPECT_EQ(shown.find_first_of("\x1b\x9b") == std::string::npos, c.atTerminal) << shown;
  }
}

}  // namespace
