// A driver that types each line only after the shop has shown the prompt
// for it, as a person at a terminal or a program answering prompts does.
// The shop collects its output in a large buffer, so it must write out every
// prompt before it waits for input; otherwise shop and driver wait for each
// other forever, which the driver's patience turns into a failure.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "dialogue_text.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

enum class Transport { pipe, terminal };

void PrintTo(Transport transport, std::ostream* out) {
  *out << (transport == Transport::pipe ? "pipe" : "terminal");
}

// One line typed and the text the shop's answer must end with, the prompt
// it then waits at.
struct Exchange {
  std::string line;
  std::string replyEnd;
};

class Prompt_Test : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    writeShop(folder, Test_Shop().catalogue("Desk_Lamp LX-200 19.99\nOffice_Chair OC-5 149\n"));
    // On a pipe each, or on one terminal whose output is passed unchanged;
    // echo stays on, as a person has it.
    Program_Start start;
    start.terminal = GetParam() == Transport::terminal;
    start.rawOutput = true;
    shop = std::make_unique<Shop_Dialogue>(shopBinary(), folder, start);
  }

  // Reads what the shop writes until it ends with `end`. Fails when the shop
  // falls silent first (it waits without having shown the end) or closes.
  void readReplyEndingWith(const std::string& end) {
    ASSERT_TRUE(shop->readUntil(end)) << "the shop waits or closed its output without having "
                                         "written the end of\n"
                                      << end << "\nIt wrote:\n"
                                      << shop->reply();
  }

  void type(const std::string& line) { ASSERT_TRUE(shop->type(line + "\n")); }

  Work_Dir folder;
  std::unique_ptr<Shop_Dialogue> shop;
};

TEST_P(Prompt_Test, EveryPromptIsShownBeforeTheShopWaits) {
  const std::string menu = kMenu;
  const Exchange session[] = {
      {kTestUser, "Password > "},
      {"wrong",
       "The username and/or password you have provided is invalid.\n\n" + std::string(kWelcome)},
      {kTestUser, "Password > "},
      {kTestPassword, "Kindly provide your name for identification > "},
      {"Customer One", "Kindly provide your shipping address > "},
      {"Street 1", menu},
      {"b", "[Name: Office_Chair][Model: OC-5][Price: $149]\n" + menu},
      {"a", "[Number: 1][Name: Office_Chair][Model: OC-5][Price: $149]\nProduct number to add > "},
      {"1", "Product added.\n" + menu},
      {"d", "Total to Pay: 149\nProduct number to remove > "},
      {"7", "You have provided an invalid product number.\n" + menu},
      // Two options on one line: the shop must not wait after the first.
      {"b s", "Total to Pay: 149\n" + menu},
      {"c", "Invoice Number: 1000\nThank you for shopping\n\n" + std::string(kWelcome)},
  };
  ASSERT_NO_FATAL_FAILURE(readReplyEndingWith(kWelcome));
  for (const Exchange& exchange : session) {
    SCOPED_TRACE("after typing '" + exchange.line + "'");
    ASSERT_NO_FATAL_FAILURE(type(exchange.line));
    ASSERT_NO_FATAL_FAILURE(readReplyEndingWith(exchange.replyEnd));
  }
  type("exit");
  EXPECT_EQ(shop->finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, Prompt_Test,
                         ::testing::Values(Transport::pipe, Transport::terminal),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::pipe ? "Pipe" : "Terminal";
                         });

}  // namespace
