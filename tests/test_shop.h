// The folder a test runs a shop in, written from a short description (the
// account, the settings of shop.conf, the catalogue), and what is typed to
// log in with the one account the tests use (test_account.h).
#ifndef WEBSHOP_TESTS_TEST_SHOP_H
#define WEBSHOP_TESTS_TEST_SHOP_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shop_process.h"
#include "test_account.h"

// What is typed at the welcome to log in as the test account.
inline constexpr char kLogin[] = "test\n135\n";

// kLogin, then the customer's name and address: what is typed from the
// welcome to the menu.
std::string login(const std::string& name, const std::string& address);

// A shop's folder as a test wants it. Unless told otherwise: the test
// account, no wait after a refused login, the test catalogue
// (tests/fixtures/catalogue.dat) and no order book.
class Test_Shop {
 public:
  Test_Shop();

  // Another account; an empty `user` or `passwordHash` leaves its line out.
  Test_Shop& account(std::string user, std::string passwordHash);

  // The setting `key = value`, after the account in the order set; a key
  // set again keeps its place and takes the new value.
  Test_Shop& set(const std::string& key, const std::string& value);
  Test_Shop& orderBook(const std::string& setting) { return set("orderBook", setting); }
  Test_Shop& tillName(const std::string& name) { return set("tillName", name); }

  // Leaves the setting `key` out, so that the shop takes its default.
  Test_Shop& unset(const std::string& key);

  // products.dat's content; no products.dat at all when empty.
  Test_Shop& catalogue(std::optional<std::string> content);

  // The text of shop.conf: the account's lines, then the settings.
  std::string settingsText() const;

  const std::optional<std::string>& catalogueText() const { return products; }

 private:
  std::string user = kTestUser;
  std::string passwordHash = kTestPasswordHash;
  std::vector<std::pair<std::string, std::string>> settings = {{"failedLoginDelay", "0"}};
  std::optional<std::string> products;
};

// Writes `shop`'s shop.conf and its products.dat, if it has one, into `dir`.
void writeShop(const Work_Dir& dir, const Test_Shop& shop = Test_Shop());

// The test catalogue, tests/fixtures/catalogue.dat: 13 products.
std::string testCatalogue();

#endif  // WEBSHOP_TESTS_TEST_SHOP_H
