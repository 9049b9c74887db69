// Test helpers: a Web_Shop in the test process itself, handed string streams
// for its console, a catalogue read from a text, and a sleep and a
// failed-login report that only record what the shop asks of them. No
// working directory, file or standard stream of the test is touched.
#ifndef WEBSHOP_TESTS_IN_PROCESS_SHOP_H
#define WEBSHOP_TESTS_IN_PROCESS_SHOP_H

#include <chrono>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Account/shop_account.h"
#include "FixedMain/web_shop.h"
#include "test_shop.h"

// The account of a shop.conf text. Throws std::invalid_argument, which
// fails the test, when the account is refused.
Shop_Account accountOf(const std::string& settings);

// The account of `shop`'s shop.conf (Test_Shop::settingsText): the test
// account unless `shop` names another. A refused login's wait is recorded,
// not slept.
Shop_Account accountOf(const Test_Shop& shop);

// A catalogue source that reads `text` as products.dat at each load,
// writing what it finds wrong to `diagnostics` (which must outlive it).
std::function<Slot_Array()> catalogueOf(std::string text, std::ostream& diagnostics);

// One failed login as the shop reported it.
struct Failed_Login {
  std::string username;
  bool accountName = false;

  bool operator==(const Failed_Login& other) const {
    return username == other.username && accountName == other.accountName;
  }
};

// A console screen that keeps what was flushed apart from what was only
// written: flushed() is what the screen showed at its last flush.
class Flushed_Screen : public std::stringbuf {
 public:
  const std::string& flushed() const { return shown; }

 protected:
  int sync() override;

 private:
  std::string shown;
};

// What one in-process run of a shop did.
struct In_Process_Run {
  std::string output;                       // all the console showed
  std::string diagnostics;                  // what loading the catalogue reported
  std::string faults;                       // what the shop reported while serving
  std::vector<std::chrono::seconds> waits;  // each sleep asked for, in order
  // The screen as flushed when each wait began, in order.
  std::vector<std::string> shownAtWaits;
  std::vector<Failed_Login> failedLogins;  // each report, in order
};

// Runs a shop of `account` with the catalogue `catalogue` (a products.dat
// text) on the typed `input` until it ends. Outside texts are shown escaped
// when `atTerminal`, as on a terminal's console.
In_Process_Run runInProcess(const Shop_Account& account, const std::string& catalogue,
                            const std::string& input, bool atTerminal = false);

#endif  // WEBSHOP_TESTS_IN_PROCESS_SHOP_H
