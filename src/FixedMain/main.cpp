// The shop: reads its account from shop.conf, opens the order book it names,
// loads products.dat and serves customers on the console until "exit" is
// typed as the user name.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Account/shop_account.h"
#include "Console/command_line.h"
#include "Console/console.h"
#include "Console/fault_log.h"
#include "FixedMain/web_shop.h"
#include "OrderBook/order_book.h"

namespace {

constexpr Program_Description kProgram = {
    "webshop",
    "Serves the shop's customers at this console, one at a time. Reads the\n"
    "account from shop.conf and the catalogue from products.dat in the working\n"
    "directory. See webshop(1).\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n",
};

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> status =
          answerCommandLine(argc, argv, kProgram, std::cout, std::cerr)) {
    return *status;
  }
  keepMemoryPrivate();
  std::optional<Shop_Account> account = Shop_Account::load(kSettingsFile, std::cerr);
  if (!account) {
    return 1;
  }
  std::unique_ptr<Order_Book> book;
  if (!account->orderBook().empty()) {
    std::string reason;
    book = openOrderBook(account->orderBook(), account->orderBookTimeout(), reason);
    if (!book) {
      std::cerr << reason << '\n';
      return 1;
    }
  }
  Console console;
  // After the console: the shop makes its catalogue listings as it is built.
  // Once the shop serves, standard error may be the customer's screen.
  Web_Shop shop(*account, book.get(), Fault_Log::ofConsole());
  shop.runShop();
  return 0;
}
