// The shop's one account: a user name and the crypt(3) hash of its password,
// with the rest of the shop's settings, read at start-up from shop.conf.
#ifndef WEBSHOP_ACCOUNT_SHOP_ACCOUNT_H
#define WEBSHOP_ACCOUNT_SHOP_ACCOUNT_H

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "Settings/shop_settings.h"

class Shop_Account {
 public:
  // How a login's password is checked against the account's hash: true
  // when they match.
  using Password_Check = bool (*)(const std::string& password, const std::string& hash);

  // Reads settings text as Shop_Settings::read does; a password hash that
  // this system cannot check (isCompleteHash) is a fault too. On the first
  // fault writes one line naming `fileName` to `diagnostics` and returns
  // nothing. Logins are checked by `check`; nullptr, which every program
  // takes, checks them by the hash itself (matchesHash). A fuzz target hands
  // a check that computes no hash, so that its runs fuzz the dialogue
  // rather than the hash method.
  static std::optional<Shop_Account> read(std::istream& settings, const std::string& fileName,
                                          std::ostream& diagnostics,
                                          Password_Check check = nullptr);

  // Opens `path` and reads it as Shop_Settings::load does, with the hash
  // checked as above.
  static std::optional<Shop_Account> load(const std::string& path, std::ostream& diagnostics);

  // True when both the user name and the password are the account's. Always
  // checks the password (one hash computation), so a wrong user name
  // answers no faster.
  bool admits(const std::string& username, const std::string& password) const;

  // True when `username` is the account's user name.
  bool isUsername(const std::string& username) const;

  // Seconds to wait after a refused login; 0 for no wait.
  int failedLoginDelay() const;

  // The orderBook setting: where checkouts are recorded; empty when the
  // shop keeps no book.
  const std::string& orderBook() const;

  // The orderBookFailover setting: whether the book's server is replicated.
  bool orderBookFailover() const;

  // The orderBookTimeout setting: the seconds a checkout waits for another
  // shop's hold on the book.
  int orderBookTimeout() const;

  // The tillName setting: the name the book records with each checkout.
  const std::string& tillName() const;

 private:
  Shop_Account(Shop_Settings settings, Password_Check check);

  Shop_Settings settings;
  Password_Check check;
};

#endif  // WEBSHOP_ACCOUNT_SHOP_ACCOUNT_H
