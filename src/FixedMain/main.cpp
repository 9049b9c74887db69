// The shop: reads its account from shop.conf, loads products.dat and serves
// customers on the console until "exit" is typed as the user name.
#include <iostream>
#include <optional>

#include "FixedMain/console.h"
#include "FixedMain/shop_account.h"
#include "FixedMain/web_shop.h"

int main() {
  std::optional<Shop_Account> account = Shop_Account::load(kSettingsFile, std::cerr);
  if (!account) {
    return 1;
  }
  Console console;
  // After the console: the shop makes its catalogue listings as it is built.
  Web_Shop shop(*account);
  shop.runShop();
  return 0;
}
