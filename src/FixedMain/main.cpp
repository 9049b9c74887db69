// The shop: reads its account from shop.conf, opens the order book it names,
// loads products.dat and serves customers on the console until "exit" is
// typed as the user name.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "FixedMain/console.h"
#include "FixedMain/shop_account.h"
#include "FixedMain/web_shop.h"
#include "OrderBook/order_book.h"

int main() {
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
  Web_Shop shop(*account, book.get());
  shop.runShop();
  return 0;
}
