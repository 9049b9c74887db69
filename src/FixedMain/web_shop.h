// Web_Shop: the one shop of the program. It owns the catalogue, the logged-in
// customer, the order and the invoice counter, and runs the console dialogue.
#ifndef WEBSHOP_FIXEDMAIN_WEB_SHOP_H
#define WEBSHOP_FIXEDMAIN_WEB_SHOP_H

#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "Account/shop_account.h"
#include "Console/fault_log.h"
#include "Order/order.h"
#include "OrderBook/order_book.h"
#include "Product/product.h"
#include "Receipt/receipt.h"

// The catalogue file, read from the working directory at start-up.
inline constexpr char kCatalogueFile[] = "products.dat";

class Web_Shop {
 public:
  // Loads the catalogue from products.dat and starts logged out, with the
  // first invoice number; `account` is the one account that may log in.
  // With a `book` (not owned; it must outlive the shop), every checkout is
  // recorded there and takes its invoice number from it; without one, the
  // numbers start at kFirstInvoiceNumber in every run. The faults met while
  // serving (a checkout the book could not record) are reported to `faults`;
  // what goes wrong at the start, in the catalogue, to standard error.
  explicit Web_Shop(Shop_Account account, Order_Book* book = nullptr,
                    Fault_Log faults = Fault_Log(std::cerr));

  // Greets, asks for user name and password until they are the account's,
  // then takes the customer's name and address. Returns with a visit begun,
  // or with the shop ending ("exit" as user name, or the end of input).
  void login();

  // The program's loop: logins and menu cycles until the shop ends.
  void runShop();

  // Fills the catalogue from products.dat with loadCatalogue, its faults
  // reported on standard error.
  void readProducts();

 private:
  // After the refusal of `username`: reports the failed login to the system
  // log, then waits the account's failedLoginDelay, so that guessing
  // passwords through one console is slow.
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
  // none could be read: standard input is then left failed, so that the
  // cycle drops the rest of the line; at the end of input the shop is
  // ending instead.
  bool readNumber(int& number);

  // Ends the shop because standard input has run out.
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
  Order_Book* book;
  Fault_Log faults;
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
void readCatalogue(std::istream& infile, Slot_Array& slots, std::ostream& diagnostics);

#endif  // WEBSHOP_FIXEDMAIN_WEB_SHOP_H
