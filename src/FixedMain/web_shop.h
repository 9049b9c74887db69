// Web_Shop: the one shop of the program. It owns the catalogue, the logged-in
// customer, the order and the invoice counter, and runs the console dialogue.
#ifndef WEBSHOP_FIXEDMAIN_WEB_SHOP_H
#define WEBSHOP_FIXEDMAIN_WEB_SHOP_H

#include <chrono>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "Account/shop_account.h"
#include "Console/console.h"
#include "Console/fault_log.h"
#include "Order/order.h"
#include "OrderBook/order_book.h"
#include "Product/product.h"
#include "Receipt/receipt.h"
#include "Settings/shop_settings.h"
#include "Text/visible_text.h"

// What the shop reaches outside itself, each part handed in: a program's
// main wires the real ones (the console on descriptors 0 and 1, products.dat,
// the clock's sleep, the system log, the book shop.conf names), a test or a
// fuzzer string streams and parts of its own. Every function must be set.
struct Shop_World {
  // The console the dialogue runs on.
  Console_Streams console;
  // Gives the catalogue, each time the shop loads it (readProducts).
  std::function<Slot_Array()> catalogue;
  // Waits the given time: the failed-login delay.
  std::function<void(std::chrono::seconds)> sleep;
  // Reports a refused login of `username`, telling whether it is the
  // account's user name (reportFailedLogin, the system log).
  std::function<void(const std::string& username, bool accountName)> reportFailedLogin;
  // Where the faults met while serving go (a checkout the book could not
  // record).
  Fault_Log faults;
  // Where every checkout is recorded and takes its invoice number from (not
  // owned; it must outlive the shop); nullptr for none, and then the numbers
  // start at kFirstInvoiceNumber in every run.
  Order_Book* book = nullptr;
};

class Web_Shop {
 public:
  // Loads the catalogue (readProducts) and starts logged out, with the first
  // invoice number; `account` is the one account that may log in, `world`
  // what the shop reads, writes, waits on and reports to.
  Web_Shop(Shop_Account account, Shop_World world);

  // Greets, asks for user name and password until they are the account's,
  // then takes the customer's name and address. Returns with a visit begun,
  // or with the shop ending ("exit" as user name, or the end of input).
  void login();

  // The program's loop: logins and menu cycles until the shop ends.
  void runShop();

  // Loads the catalogue anew from the world's catalogue, in place of the
  // one before, and puts together the listings of "b" and "a" from it.
  void readProducts();

 private:
  // After the refusal of `username`: reports the failed login, then waits
  // the account's failedLoginDelay, so that guessing passwords through one
  // console is slow.
  void refuseLogin(const std::string& username) const;

  // One pass of the menu: show it, read an option and carry it out.
  void runMenuCycle();
  void browseProducts() const;
  void addProduct();
  void deleteProduct();
  void checkout();

  // The order and the customer as the checkout shows them and the book
  // records them.
  Receipt receipt() const;

  // Reads the slot number typed at the add or delete prompt. False when
  // none could be read: the console's input is then left failed, so that
  // the cycle drops the rest of the line; at the end of input the shop is
  // ending instead.
  bool readNumber(int& number);

  // Ends the shop because the console's input has run out.
  void endOfInput();

  // Puts together the two catalogue listings from productsList.
  void makeListings();

  int invoiceNumber;
  Customer customer;
  Order order;
  Slot_Array productsList;
  // "Browse products" and the numbered listing with the prompt of "Add a new
  // product to order", as they are written.
  std::string browseListing;
  std::string addListing;
  bool doTerminate = false;
  bool loginOK = false;
  Shop_Account account;
  Shop_World world;
  // How the console shows outside texts: escaped at a terminal.
  Outside_Text_Writer writeText;
};

// Fills `slots` from products.dat in the working directory, as the shop does
// at start-up: a missing file leaves them empty, and so does one that is not
// a regular file or cannot be read, with one line to `diagnostics` saying
// why; what readCatalogue finds wrong goes there too.
void loadCatalogue(Slot_Array& slots, std::ostream& diagnostics);

// Reads catalogue records from `infile` into `slots`, record k into slot k,
// stopping at the end of the stream, at a record that cannot be read, or
// after the last slot. What stopped it early goes as one line to `diagnostics`;
// so does each record left out, its slot empty, for a price that is a number
// the shop cannot hold exactly (beyond the price range or finer than a micro).
// A record's line names the line of the file where the record begins and its
// first word: "products.dat:2: record 3 (,49) has a price that ...".
void readCatalogue(std::istream& infile, Slot_Array& slots, std::ostream& diagnostics);

#endif  // WEBSHOP_FIXEDMAIN_WEB_SHOP_H
