#include "FixedMain/web_shop.h"

#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "FixedMain/console.h"
#include "FixedMain/password_hash.h"
#include "Product/number_text.h"

namespace {

constexpr char kMenu[] =
    "\nWhat would you like to do?\n"
    "b - browse products\n"
    "a - add a new product to order\n"
    "s - show order\n"
    "d - delete ordered product\n"
    "c - checkout order\n"
    "e - exit\n"
    "Option > ";

}  // namespace

// The answer to a checkout that the book could not record.
constexpr char kOrderKept[] = "The order could not be recorded; it is kept, please try again.\n";

Web_Shop::Web_Shop(Shop_Account account, Order_Book* book)
    : invoiceNumber(kFirstInvoiceNumber), account(std::move(account)), book(book) {
  readProducts();
}

void Web_Shop::login() {
  std::string username;
  std::string password;
  while (!loginOK) {
    std::cout << "Welcome to my Web Shop\n"
              << "To exit, type 'exit' as your username\n"
              << "Username > ";
    if (!std::getline(std::cin, username)) {
      endOfInput();
      return;
    }
    if (username == "exit") {
      doTerminate = true;
      return;
    }
    const bool gotPassword = readHiddenLine(std::cin, std::cout, "Password > ", password);
    const bool admitted = gotPassword && account.admits(username, password);
    wipe(password);
    if (!gotPassword) {
      endOfInput();
      return;
    }
    if (!admitted) {
      std::cout << "The username and/or password you have provided is invalid.\n\n";
      continue;
    }
    std::string name;
    std::string address;
    std::cout << "Kindly provide your name for identification > ";
    if (!std::getline(std::cin, name)) {
      endOfInput();
      return;
    }
    std::cout << "Kindly provide your shipping address > ";
    if (!std::getline(std::cin, address)) {
      endOfInput();
      return;
    }
    customer.createCust(name, address);
    loginOK = true;
  }
}

void Web_Shop::runShop() {
  while (!doTerminate) {
    if (!loginOK) {
      login();
    } else {
      runMenuCycle();
    }
  }
}

void Web_Shop::runMenuCycle() {
  order.createOrder(customer);
  std::cout << kMenu;
  char option = 0;
  if (!(std::cin >> option)) {
    endOfInput();
    return;
  }
  std::cout << '\n';
  switch (option) {
    case 'b':
      browseProducts();
      break;
    case 'a':
      addProduct();
      break;
    case 's':
      order.display();
      break;
    case 'd':
      deleteProduct();
      break;
    case 'c':
      checkout();
      break;
    case 'e':
      std::cout << "Order has been cancelled\n\n";
      order.clear();
      loginOK = false;
      break;
    default:
      break;
  }
  // Usually drops the line break after what was typed; whatever else
  // followed on the line is read by the next cycle.
  std::cin.clear();
  std::cin.ignore();
}

// The listings are put together whole and written at once: one stream
// insertion instead of several per line of a hundred-line catalogue.
void Web_Shop::browseProducts() const {
  std::string text = "Browse products\n";
  for (const Product& slot : productsList) {
    if (!slot.isEmpty()) {
      slot.appendDetails(text);
      text += '\n';
    }
  }
  std::cout << text;
}

void Web_Shop::addProduct() {
  std::string text = "Add a new product to order\n";
  for (int counter = 0; counter < kSlotCount; ++counter) {
    if (!productsList[counter].isEmpty()) {
      text += "[Number: ";
      appendInteger(text, counter);
      text += ']';
      productsList[counter].appendDetails(text);
      text += '\n';
    }
  }
  text += "Product number to add > ";
  std::cout << text;
  int number = 0;
  const bool gotNumber = readNumber(number);
  if (doTerminate) {
    return;
  }
  if (!gotNumber || number < 0 || number >= kSlotCount) {
    std::cout << "You have provided an invalid number.\n";
    return;
  }
  order.add(productsList[number]);
}

void Web_Shop::deleteProduct() {
  std::cout << "Delete an order\n";
  order.display();
  std::cout << "Product number to remove > ";
  int number = 0;
  const bool gotNumber = readNumber(number);
  if (doTerminate) {
    return;
  }
  if (!gotNumber) {
    std::cout << kInvalidProductNumber;
    return;
  }
  order.del(number);
}

void Web_Shop::checkout() {
  if (book != nullptr) {
    // Recorded first: an invoice number on the screen is always in the book.
    std::string reason;
    const int recorded = book->record(bookOrder(), reason);
    if (recorded < 0) {
      std::cout << "Checkout order\n" << kOrderKept;
      std::cerr << reason << '\n';
      return;
    }
    invoiceNumber = recorded;
  }
  std::cout << "Checkout order\n"
            << "Order Summary Information\n";
  order.display();
  std::cout << "Delivery Information\n";
  customer.displayDetails();
  std::cout << '\n' << "Invoice Number: " << invoiceNumber << '\n' << "Thank you for shopping\n\n";
  ++invoiceNumber;
  order.clear();
  loginOK = false;
}

Book_Order Web_Shop::bookOrder() const {
  Book_Order recorded;
  recorded.customerName = customer.getName();
  recorded.address = customer.getAddress();
  const Slot_Array& products = order.products();
  for (int counter = 0; counter < kSlotCount; ++counter) {
    const Product& slot = products[counter];
    if (slot.isEmpty()) {
      continue;
    }
    Book_Line line;
    line.slot = counter;
    line.product = slot.getName();
    line.model = slot.getModel();
    appendPrice(line.priceText, slot.getPrice());
    line.price = slot.getPrice();
    recorded.lines.push_back(std::move(line));
  }
  appendPrice(recorded.totalText, order.total());
  return recorded;
}

bool Web_Shop::readNumber(int& number) {
  if (std::cin >> number) {
    return true;
  }
  // Letters, a lone sign or a number beyond int fail without reaching the
  // end; only a read that met the end of input ends the shop.
  if (std::cin.eof()) {
    endOfInput();
  }
  return false;
}

void Web_Shop::endOfInput() {
  std::cout << '\n';
  loginOK = false;
  doTerminate = true;
}

void Web_Shop::readProducts() {
  std::ifstream infile(kCatalogueFile);
  readCatalogue(infile, productsList, std::cerr);
}

void readCatalogue(std::istream& infile, Slot_Array& slots, std::ostream& diagnostics) {
  int counter = 0;
  // A stream that failed, or never opened, peeks as the end of the file.
  while (counter < kSlotCount && infile.peek() != std::istream::traits_type::eof()) {
    Product& slot = slots[counter];
    const Product::Read_Result result = slot.readRecord(infile);
    ++counter;
    if (result == Product::Read_Result::badPrice || result == Product::Read_Result::cutShort) {
      diagnostics
          << kCatalogueFile << ": record " << counter << " (" << slot.getName() << ") "
          << (result == Product::Read_Result::badPrice
                  ? "has a price that is not a number; loading stopped there\n"
                  : "is cut short by the end of the file; it was loaded as far as it goes\n");
    }
  }
  // Only the next word is looked at, so a huge file costs no more to start.
  if (counter == kSlotCount && infile.good() &&
      (infile >> std::ws).peek() != std::istream::traits_type::eof()) {
    diagnostics << kCatalogueFile << ": the catalogue holds more than " << kSlotCount
                << " products; only the first " << kSlotCount << " were loaded\n";
  }
}
