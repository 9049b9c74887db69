// The shop's one account: a user name and the crypt(3) hash of its password,
// how long a refused login waits and the shop's optional order book, read at
// start-up from the settings file.
#ifndef WEBSHOP_FIXEDMAIN_SHOP_ACCOUNT_H
#define WEBSHOP_FIXEDMAIN_SHOP_ACCOUNT_H

#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "OrderBook/order_book.h"

// The settings file, looked up in the working directory beside the catalogue.
inline constexpr char kSettingsFile[] = "shop.conf";

// Seconds a refused login waits before the welcome comes back, unless
// failedLoginDelay says otherwise, and the most it may say.
inline constexpr int kDefaultFailedLoginDelay = 2;
inline constexpr int kLongestFailedLoginDelay = 3600;

class Shop_Account {
 public:
  // Reads settings text: one "key = value" per line, blank lines and lines
  // starting with '#' ignored, keys shopUsername and shopPasswordHash each
  // exactly once; failedLoginDelay (whole seconds, 0 to
  // kLongestFailedLoginDelay), orderBook and orderBookTimeout at most once; no
  // line longer than kLineCap bytes. On the first fault writes one line naming
  // `fileName` to `diagnostics` and returns nothing.
  static std::optional<Shop_Account> read(std::istream& settings, const std::string& fileName,
                                          std::ostream& diagnostics);

  // Opens `path` and reads it as above. A file that is missing, cannot be
  // read, is not a regular file, may be written by its group or others, or
  // belongs to a user other than root and the shop's own is a fault too.
  static std::optional<Shop_Account> load(const std::string& path, std::ostream& diagnostics);

  // True when both the user name and the password are the account's. Always
  // costs one hash computation, so a wrong user name answers no faster.
  bool admits(const std::string& username, const std::string& password) const;

  // True when `username` is the account's user name.
  bool isUsername(const std::string& username) const;

  // Seconds to wait after a refused login; 0 for no wait.
  int failedLoginDelay() const;

  // The orderBook setting: where checkouts are recorded; empty when the
  // shop keeps no book.
  const std::string& orderBook() const;

  // The orderBookTimeout setting: the seconds a checkout waits for another
  // shop's hold on the book (kDefaultBookTimeoutSeconds when not set).
  int orderBookTimeout() const;

 private:
  Shop_Account() = default;

  std::string shopUsername;
  std::string shopPasswordHash;
  int loginDelay = kDefaultFailedLoginDelay;
  std::string orderBookSetting;
  int orderBookTimeoutSeconds = kDefaultBookTimeoutSeconds;
};

#endif  // WEBSHOP_FIXEDMAIN_SHOP_ACCOUNT_H
