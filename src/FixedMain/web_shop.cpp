#include "FixedMain/web_shop.h"

#include <chrono>
#include <istream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include "Account/password_hash.h"
#include "Console/console.h"
#include "Money/money.h"
#include "Receipt/receipt.h"
#include "Text/bounded_line.h"
#include "Text/number_text.h"
#include "Text/text_file.h"
#include "Text/visible_text.h"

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

// The answer to a checkout that the book could not record.
constexpr char kOrderKept[] = "The order could not be recorded; it is kept, please try again.\n";

// Reads another stream buffer through, counting the line breaks taken, so
// that a catalogue problem can name the line its record begins on. It keeps
// no buffer of its own: it takes from the source no byte the reader has not
// asked for.
class Line_Counter : public std::streambuf {
 public:
  explicit Line_Counter(std::streambuf* source) : source(source) {}

  // The number, from 1, of the line the next byte is on.
  int lineNumber() const { return breaks + 1; }

 protected:
  int_type underflow() override { return source->sgetc(); }

  int_type uflow() override {
    const int_type taken = source->sbumpc();
    if (taken == traits_type::to_int_type('\n')) {
      ++breaks;
    }
    return taken;
  }

 private:
  std::streambuf* source;
  int breaks = 0;
};

}  // namespace

Web_Shop::Web_Shop(Shop_Account account, Shop_World world)
    : invoiceNumber(kFirstInvoiceNumber),
      order(world.console.output, consoleTextWriter(world.console.outputIsTerminal)),
      account(std::move(account)),
      world(std::move(world)),
      writeText(consoleTextWriter(this->world.console.outputIsTerminal)) {
  readProducts();
}

void Web_Shop::login() {
  std::istream& in = world.console.input;
  std::ostream& out = world.console.output;
  std::string username;
  std::string password;
  while (!loginOK) {
    out << "Welcome to my Web Shop\n"
        << "To exit, type 'exit' as your username\n"
        << "Username > ";
    const Line_Read usernameRead = readBoundedLine(in, username);
    if (usernameRead == Line_Read::endOfInput) {
      endOfInput();
      return;
    }
    if (usernameRead == Line_Read::whole && username == "exit") {
      doTerminate = true;
      return;
    }
    bool passwordCut = false;
    const bool gotPassword = readHiddenLine(in, world.console.inputFd, out, world.console.outputFd,
                                            "Password > ", password, &passwordCut);
    // A line past the cap is not the one typed, so it never logs in, even
    // where its first bytes are the account's.
    const bool admitted = gotPassword && account.admits(username, password) &&
                          usernameRead == Line_Read::whole && !passwordCut;
    wipe(password);
    if (!gotPassword) {
      endOfInput();
      return;
    }
    if (!admitted) {
      out << "The username and/or password you have provided is invalid.\n\n";
      refuseLogin(username);
      continue;
    }
    std::string name;
    std::string address;
    out << "Kindly provide your name for identification > ";
    // A name or address past the cap is kept as far as the cap.
    if (readBoundedLine(in, name) == Line_Read::endOfInput) {
      endOfInput();
      return;
    }
    out << "Kindly provide your shipping address > ";
    if (readBoundedLine(in, address) == Line_Read::endOfInput) {
      endOfInput();
      return;
    }
    customer.createCust(name, address);
    loginOK = true;
  }
}

void Web_Shop::refuseLogin(const std::string& username) const {
  world.reportFailedLogin(username, account.isUsername(username));
  const int delay = account.failedLoginDelay();
  if (delay > 0) {
    // The refusal is on the screen while the shop waits.
    world.console.output << std::flush;
    world.sleep(std::chrono::seconds(delay));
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
  std::istream& in = world.console.input;
  std::ostream& out = world.console.output;
  order.createOrder(customer);
  out << kMenu;
  char option = 0;
  if (!(in >> option)) {
    endOfInput();
    return;
  }
  out << '\n';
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
      out << "Order has been cancelled\n\n";
      order.clear();
      loginOK = false;
      break;
    default:
      break;
  }
  // The input ended at the add or delete prompt: there is nothing to drop,
  // and at a terminal another read would wait for more.
  if (doTerminate) {
    return;
  }
  // Usually drops the line break after what was typed; whatever else
  // followed on the line is read by the next cycle. But what stood where a
  // number was asked for is no command: the rest of its line goes too.
  const bool numberUnread = in.fail();
  in.clear();
  if (numberUnread) {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  } else {
    in.ignore();
  }
}

void Web_Shop::browseProducts() const { world.console.output << browseListing; }

void Web_Shop::addProduct() {
  world.console.output << addListing;
  int number = 0;
  const bool gotNumber = readNumber(number);
  if (doTerminate) {
    return;
  }
  if (!gotNumber || number < 0 || number >= kSlotCount) {
    world.console.output << "You have provided an invalid number.\n";
    return;
  }
  order.add(productsList[number]);
}

void Web_Shop::deleteProduct() {
  std::ostream& out = world.console.output;
  out << "Delete an order\n";
  order.display();
  out << "Product number to remove > ";
  int number = 0;
  const bool gotNumber = readNumber(number);
  if (doTerminate) {
    return;
  }
  if (!gotNumber) {
    out << kInvalidProductNumber;
    return;
  }
  order.del(number);
}

void Web_Shop::checkout() {
  const Receipt sold = receipt();
  if (world.book != nullptr) {
    // Recorded first: an invoice number on the screen is always in the book.
    const Book_Result<int> recorded = world.book->record(sold);
    if (!recorded.ok()) {
      world.console.output << "Checkout order\n" << kOrderKept;
      world.faults.report(recorded.message());
      return;
    }
    invoiceNumber = recorded.value();
  }
  // The same text as the owner's report shows of the recorded invoice.
  std::string text = "Checkout order\n";
  appendCheckoutText(text, sold, invoiceNumber, writeText);
  text += "Thank you for shopping\n\n";
  world.console.output << text;
  ++invoiceNumber;
  order.clear();
  loginOK = false;
}

Receipt Web_Shop::receipt() const {
  Receipt sold;
  sold.customerName = customer.getName();
  sold.address = customer.getAddress();
  const Slot_Array& products = order.products();
  for (int counter = 0; counter < kSlotCount; ++counter) {
    const Product& slot = products[counter];
    if (slot.isEmpty()) {
      continue;
    }
    Receipt_Line line;
    line.slot = counter;
    line.product = slot.getName();
    line.model = slot.getModel();
    slot.getPrice().appendConsoleText(line.priceText);
    line.price = slot.getPrice();
    sold.lines.push_back(std::move(line));
  }
  sold.total = order.total();
  sold.total.appendConsoleText(sold.totalText);
  sold.till = account.tillName();
  return sold;
}

bool Web_Shop::readNumber(int& number) {
  std::istream& in = world.console.input;
  if (in >> number) {
    return true;
  }
  // Letters, a lone sign or a number beyond int fail without reaching the
  // end; only a read that met the end of input ends the shop.
  if (in.eof()) {
    endOfInput();
  }
  return false;
}

void Web_Shop::endOfInput() {
  world.console.output << '\n';
  loginOK = false;
  doTerminate = true;
}

void Web_Shop::readProducts() {
  productsList = world.catalogue();
  makeListings();
}

void loadCatalogue(Slot_Array& slots, std::ostream& diagnostics) {
  Text_File file(kCatalogueFile);
  if (file.isMissing()) {
    return;
  }
  if (!file.isOpen()) {
    diagnostics << kCatalogueFile << ": cannot be read (" << file.fault()
                << "); the shop starts with an empty catalogue\n";
    return;
  }
  std::istream infile(&file);
  // A read that failed half-way is what stopped the loading, whatever the
  // loader made of the text before it.
  std::ostringstream loaded;
  readCatalogue(infile, slots, loaded);
  if (!file.fault().empty()) {
    diagnostics << kCatalogueFile << ": cannot be read to its end (" << file.fault()
                << "); loading stopped there\n";
    return;
  }
  diagnostics << loaded.str();
}

// The catalogue does not change between loads, so both listings are put
// together once a load, each to be written whole with one stream insertion.
void Web_Shop::makeListings() {
  browseListing = "Browse products\n";
  addListing = "Add a new product to order\n";
  for (int counter = 0; counter < kSlotCount; ++counter) {
    const Product& slot = productsList[counter];
    if (slot.isEmpty()) {
      continue;
    }
    slot.appendDetails(browseListing, writeText);
    browseListing += '\n';
    addListing += "[Number: ";
    appendInteger(addListing, counter);
    addListing += ']';
    slot.appendDetails(addListing, writeText);
    addListing += '\n';
  }
  addListing += "Product number to add > ";
}

void readCatalogue(std::istream& file, Slot_Array& slots, std::ostream& diagnostics) {
  // A stream that failed, or never opened, holds no record.
  if (!file.good()) {
    return;
  }
  Line_Counter lines(file.rdbuf());
  std::istream infile(&lines);
  int counter = 0;
  while (counter < kSlotCount && infile.peek() != std::istream::traits_type::eof()) {
    Product& slot = slots[counter];
    // A record begins where its first word does.
    infile >> std::ws;
    const int firstLine = lines.lineNumber();
    const Product::Read_Result result = slot.readRecord(infile);
    ++counter;
    std::string fault;
    switch (result) {
      case Product::Read_Result::badPrice:
        fault = "has a price that is not a number; loading stopped there";
        break;
      case Product::Read_Result::cutShort:
        fault = "is cut short by the end of the file; it was loaded as far as it goes";
        break;
      case Product::Read_Result::wordTooLong:
        fault =
            "has a word longer than " + std::to_string(kWordCap) + " bytes; loading stopped there";
        break;
      case Product::Read_Result::priceTooLarge: {
        const std::string limit = Money::fromMicros(Money::kPriceLimitMicros).trimmedText();
        fault = "has a price beyond the range of -";
        fault += limit;
        fault += " to ";
        fault += limit;
        fault += "; it was not loaded";
        break;
      }
      case Product::Read_Result::priceTooFine:
        fault = "has a price finer than a millionth of a dollar; it was not loaded";
        break;
      case Product::Read_Result::complete:
      case Product::Read_Result::noRecord:
        break;
    }
    if (!fault.empty()) {
      diagnostics << kCatalogueFile << ':' << firstLine << ": record " << counter << " ("
                  << quoteForDiagnostic(slot.getName()) << ") " << fault << '\n';
    }
    if (result == Product::Read_Result::wordTooLong) {
      // Such a record is no product; nor is what follows it.
      slot.createProduct("", "", Money());
    }
    if (result == Product::Read_Result::priceTooLarge ||
        result == Product::Read_Result::priceTooFine) {
      // A price the shop cannot hold exactly is neither rounded nor made
      // free: the slot stays empty, so that later products keep their numbers.
      slot.createProduct("", "", Money());
    }
  }
  // Only the next word is looked at, so a huge file costs no more to start.
  if (counter == kSlotCount && infile.good() &&
      (infile >> std::ws).peek() != std::istream::traits_type::eof()) {
    diagnostics << kCatalogueFile << ": the catalogue holds more than " << kSlotCount
                << " products; only the first " << kSlotCount << " were loaded\n";
  }
}
