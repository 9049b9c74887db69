// The shop: reads its account from shop.conf, opens the order book it names,
// loads products.dat and serves customers on the console until "exit" is
// typed as the user name. With --check it reads the same files and book as
// a start-up, says what it finds wrong, and serves nobody.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "Account/auth_log.h"
#include "Account/password_hash.h"
#include "Account/shop_account.h"
#include "BookOpener/book_opener.h"
#include "Console/command_line.h"
#include "Console/console.h"
#include "Console/fault_log.h"
#include "FixedMain/web_shop.h"
#include "Text/visible_text.h"

namespace {

constexpr Program_Description kProgram = {
    "webshop",
    "Serves the shop's customers at this console, one at a time. Reads the\n"
    "account from shop.conf and the catalogue from products.dat in the working\n"
    "directory. See webshop(1).\n"
    "\n"
    "  --check    read shop.conf, products.dat and the order book as a start\n"
    "             does, report every problem, serve nobody; status 0 when the\n"
    "             shop would start cleanly\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n",
    "--check",
};

// Opens the order book that `settings` name, if any, into `book`, which
// hands its server's notices to `notices`. False, with the reason as one
// line on `diagnostics`, when the book cannot be used.
template <typename Settings>
bool openBook(const Settings& settings, std::unique_ptr<Order_Book>& book,
              std::ostream& diagnostics, Book_Notices notices = {}) {
  if (settings.orderBook().empty()) {
    return true;
  }
  Book_Result<std::unique_ptr<Order_Book>> opened =
      openOrderBook(settings.orderBook(), settings.orderBookTimeout(), settings.orderBookFailover(),
                    std::move(notices));
  if (!opened.ok()) {
    // The message names the book as shop.conf does, control bytes and all.
    diagnostics << visible(opened.message()) << '\n';
    return false;
  }
  book = std::move(opened.value());
  return true;
}

// webshop --check: every problem it can find, each on standard error as a
// start-up writes it: every faulty line of shop.conf, then the book that a
// good orderBook line names, then the catalogue. Then one line of summary
// on standard output. Returns the exit status: 0 when there was none.
int checkShop() {
  // A warning, not a problem: the start takes such a file.
  Shop_Settings::warnIfReadableByOthers(kSettingsFile, std::cerr);
  std::ostringstream problems;
  const std::optional<Shop_Settings> settings =
      Shop_Settings::loadTellingEvery(kSettingsFile, problems, isCompleteHash);
  // The book as the start would find it; the check itself changes nothing.
  const bool hasBook = settings && !settings->orderBook().empty();
  if (hasBook) {
    if (const Book_Status checked = checkOrderBook(
            settings->orderBook(), settings->orderBookTimeout(), settings->orderBookFailover());
        !checked.ok()) {
      problems << visible(checked.message()) << '\n';
    }
  }
  Slot_Array products;
  loadCatalogue(products, problems);
  const std::string found = problems.str();
  std::cerr << found << std::flush;
  const auto problemCount = std::count(found.begin(), found.end(), '\n');
  if (problemCount > 0) {
    std::cout << "webshop --check: " << problemCount
              << (problemCount == 1 ? " problem" : " problems") << " found\n";
    return 1;
  }
  const auto productCount = std::count_if(products.begin(), products.end(),
                                          [](const Product& slot) { return !slot.isEmpty(); });
  std::cout << "webshop --check: the shop would start cleanly, with " << productCount
            << (productCount == 1 ? " product" : " products") << " and "
            << (hasBook ? "the order book " + visible(orderBookName(settings->orderBook()))
                        : std::string("no order book"))
            << '\n';
  return 0;
}

// The catalogue of products.dat in the working directory. What is wrong
// with it goes where the console's faults go (Fault_Log::ofConsole): at a
// door the customer would read standard error, so there the system log.
Slot_Array catalogueOfWorkingDirectory() {
  Slot_Array products;
  std::ostringstream problems;
  loadCatalogue(products, problems);
  const Fault_Log faults = Fault_Log::ofConsole();
  std::istringstream lines(problems.str());
  for (std::string line; std::getline(lines, line);) {
    faults.report(line);
  }
  return products;
}

void sleepFor(std::chrono::seconds time) { std::this_thread::sleep_for(time); }

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> status =
          answerCommandLine(argc, argv, kProgram, std::cout, std::cerr)) {
    return *status;
  }
  keepMemoryPrivate();
  // answerCommandLine lets only --check through.
  if (argc > 1) {
    return checkShop();
  }
  std::optional<Shop_Account> account = Shop_Account::load(kSettingsFile, std::cerr);
  if (!account) {
    return 1;
  }
  // Once the shop serves, standard error may be the customer's screen: the
  // faults met while serving, and what the book's server warns of from its
  // opening on, go where the console tells.
  const Fault_Log faults = Fault_Log::ofConsole();
  std::unique_ptr<Order_Book> book;
  if (!openBook(*account, book, std::cerr,
                [faults](const std::string& notice) { faults.report(notice); })) {
    return 1;
  }
  Console console;
  Web_Shop shop(*account, Shop_World{console.streams(), catalogueOfWorkingDirectory, sleepFor,
                                     reportFailedLogin, faults, book.get()});
  shop.runShop();
  return 0;
}
