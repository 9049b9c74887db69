// webshop-orders: the shop owner's view of the order book. Reads the book
// that --book or the orderBook setting of ./shop.conf names, read-only, and
// prints the list of invoices, one invoice, or the whole book as CSV.
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrderBook/order_book.h"
#include "OrderBook/order_report.h"
#include "Settings/shop_settings.h"
#include "Text/visible_text.h"

namespace {

constexpr char kProgram[] = "webshop-orders";

constexpr char kUsage[] =
    "Usage: webshop-orders [--book PATH] COMMAND\n"
    "Prints what the shop's order book holds: the book named by orderBook in\n"
    "./shop.conf, or PATH. The book is only read; shops may run meanwhile.\n"
    "\n"
    "Commands:\n"
    "  list    one line per invoice: number, time, customer name, number of\n"
    "          products, total; separated by tabs\n"
    "  show N  invoice N as the customer saw it at checkout\n"
    "  csv     the whole book as CSV, one row per product line\n"
    "\n"
    "Options:\n"
    "  --book PATH  read the book at PATH instead\n"
    "  --help       show this help and end\n"
    "  --version    show the version and end\n";

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// A usage error: one line on standard error, then status 2.
int usageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << " (see " << kProgram << " --help)\n";
  return kUsageError;
}

// Reads a whole invoice number: digits only, small enough for an int.
bool readInvoiceNumber(const std::string& text, int& number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::optional<std::string> bookPath;
  std::vector<std::string> words;
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    if (argument == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (argument == "--version") {
      std::cout << kProgram << ' ' << WEBSHOP_VERSION << '\n';
      return 0;
    }
    if (argument == "--book" || argument.rfind("--book=", 0) == 0) {
      if (bookPath) {
        return usageError("--book is given twice");
      }
      if (argument == "--book") {
        if (index + 1 == argc) {
          return usageError("--book needs the path of the book");
        }
        bookPath = argv[++index];
      } else {
        bookPath = argument.substr(std::string("--book=").size());
      }
      if (bookPath->empty()) {
        return usageError("--book needs the path of the book");
      }
      continue;
    }
    if (argument.size() > 1 && argument[0] == '-') {
      return usageError("unknown option '" + quoteForDiagnostic(argument) + "'");
    }
    words.push_back(argument);
  }
  if (words.empty()) {
    return usageError("no command; the commands are list, show N and csv");
  }
  const std::string& command = words[0];
  int invoice = 0;
  if (command == "list" || command == "csv") {
    if (words.size() != 1) {
      return usageError(command + " takes no argument");
    }
  } else if (command == "show") {
    if (words.size() != 2) {
      return usageError("show takes one invoice number");
    }
    if (!readInvoiceNumber(words[1], invoice)) {
      return usageError("'" + quoteForDiagnostic(words[1]) + "' is not an invoice number");
    }
  } else {
    return usageError("unknown command '" + quoteForDiagnostic(command) +
                      "'; the commands are list, show N and csv");
  }

  if (!bookPath) {
    const std::optional<Shop_Settings> settings =
        Shop_Settings::load(kSettingsFile, std::cerr, Shop_Settings::acceptAnyHash);
    if (!settings) {
      return kFailure;
    }
    if (settings->orderBook().empty()) {
      std::cerr << kSettingsFile << ": sets no orderBook; name the book with --book PATH\n";
      return kFailure;
    }
    bookPath = settings->orderBook();
  }
  std::string reason;
  const std::unique_ptr<Order_Book_Reader> book = openOrderBookReader(*bookPath, reason);
  if (!book) {
    std::cerr << reason << '\n';
    return kFailure;
  }

  bool read = true;
  if (command == "list") {
    read = writeInvoiceList(*book, std::cout, reason);
  } else if (command == "csv") {
    read = writeCsv(*book, std::cout, reason);
  } else {
    Book_Invoice found;
    if (!book->find(invoice, found, reason)) {
      if (reason.empty()) {
        std::cerr << orderBookName(*bookPath) << ": holds no invoice " << invoice << '\n';
        return kFailure;
      }
      read = false;
    } else {
      std::string text;
      appendInvoiceText(text, found);
      std::cout << text << std::flush;
    }
  }
  if (!read) {
    std::cerr << reason << '\n';
    return kFailure;
  }
  if (!std::cout) {
    std::cerr << kProgram << ": cannot write the output\n";
    return kFailure;
  }
  return 0;
}
