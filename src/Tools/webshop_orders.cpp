// webshop-orders: the shop owner's view of the order book. Reads the book
// that --book or the orderBook setting of ./shop.conf names, read-only, and
// prints the list of documents, one invoice or credit note, the whole book
// as CSV, or the takings report; or copies a whole book into a new one;
// credit alone writes to the book.
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BookOpener/book_copy.h"
#include "BookOpener/book_opener.h"
#include "Reports/local_days.h"
#include "Reports/order_report.h"
#include "Reports/orders_command_line.h"
#include "Reports/takings_page.h"
#include "Reports/takings_report.h"
#include "Settings/door.h"
#include "Settings/shop_settings.h"
#include "Text/output_file.h"
#include "Text/visible_text.h"
#include "orders_credit.h"
#include "restore_command.h"

namespace {

constexpr char kProgram[] = "webshop-orders";
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Every message is one line that starts with the program's name.
// Every message may name a path or book given from outside (--book, the
// backup's target, shop.conf's orderBook): its control bytes are shown
// escaped, never sent to the terminal.
void say(const std::string& message) { std::cerr << kProgram << ": " << visible(message) << '\n'; }

// The book that shop.conf in the working directory names, and its
// shopName into `shopName`; nothing, with the reason said, when there is no book.
std::optional<std::string> bookOfShopFolder(std::string& shopName) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(kSettingsFile, error))) {
    say("no order book named: run it in a shop's folder or give --book PATH");
    return std::nullopt;
  }
  std::ostringstream diagnostics;
  const std::optional<Shop_Settings> settings =
      Shop_Settings::load(kSettingsFile, diagnostics, Shop_Settings::acceptAnyHash);
  std::istringstream lines(diagnostics.str());
  for (std::string line; std::getline(lines, line);) {
    say(line);
  }
  if (!settings) {
    return std::nullopt;
  }
  shopName = settings->shopName();
  if (settings->orderBook().empty()) {
    say(std::string(kSettingsFile) + ": sets no orderBook; name the book with --book PATH");
    return std::nullopt;
  }
  return settings->orderBook();
}

// The files of the shop that no output of this program is written over:
// the book's, shop.conf and the catalogue of the working directory.
std::vector<std::string> shopFiles(const std::string& setting) {
  std::vector<std::string> files = orderBookFiles(setting);
  files.emplace_back(kSettingsFile);
  files.emplace_back(kCatalogueFile);
  return files;
}

// Writes the page into its file, in place only once whole; false, with the
// reason said, when it cannot.
bool writePage(const Orders_Command& command, const std::string& text,
               const std::vector<std::string>& keep) {
  const std::string& target = *command.htmlFile;
  Output_File page(target, keep,
                   command.force ? Output_File::Existing::replace : Output_File::Existing::refuse,
                   0666);
  if (page.write(text) && page.commit()) {
    return true;
  }
  switch (page.refusal()) {
    case Output_File::Refusal::existing:
      say(visible(target) + ": exists already; give --force to write the page over it");
      break;
    case Output_File::Refusal::shopFile:
      say(visible(target) + ": " + page.reason());
      break;
    default:
      say(visible(target) + ": cannot be written (" + page.reason() + ")");
      break;
  }
  return false;
}

// The takings report: as a page into its file, or as text to standard
// output, aligned at a terminal.
int writeReport(const Orders_Command& command, Order_Book_Reader& book,
                const std::vector<std::string>& keep, const Page_Heading& heading) {
  Takings_Report report;
  std::string reason;
  if (!readTakingsReport(book, command.from, command.to, report, reason)) {
    say(reason);
    return kFailure;
  }
  std::string text;
  if (!command.htmlFile) {
    const bool terminal = !command.tsv && isatty(STDOUT_FILENO) == 1;
    appendTakingsText(text, report, terminal ? Report_Layout::aligned : Report_Layout::tabs);
    std::cout << text << std::flush;
    return 0;
  }
  if (!appendTakingsPage(text, report, heading, reason)) {
    say(reason);
    return kFailure;
  }
  return writePage(command, text, keep) ? 0 : kFailure;
}

// The instants of the days that `command` names.
Invoice_Times invoiceTimesOf(const Orders_Command& command) {
  Invoice_Times times;
  if (command.from) {
    times.from = localDayStart(*command.from);
  }
  if (command.to) {
    times.to = localDayStart(nextDate(*command.to));
  }
  return times;
}

// Sets the days that --today, --yesterday, --days or --month name; false,
// with the reason said, when they lie before the year 1.
bool setSpokenDays(Orders_Command& command, std::int64_t now) {
  if (!command.spokenDays) {
    return true;
  }
  Local_Date first;
  Local_Date last;
  std::string error;
  if (!daysOfSpoken(*command.spokenDays, localDateOf(now), first, last, error)) {
    say(error);
    return false;
  }
  command.from = first;
  command.to = last;
  return true;
}

// Runs a command on the open book.
int runOnBook(const Orders_Command& command, Order_Book_Reader& book,
              const std::vector<std::string>& keep, const Page_Heading& heading) {
  Book_Status read;
  switch (command.kind) {
    case Orders_Command::Kind::list:
      read = isatty(STDOUT_FILENO) == 1 ? writeInvoiceTable(book, std::cout)
                                        : writeInvoiceList(book, std::cout);
      break;
    case Orders_Command::Kind::csv:
      read = writeCsv(book, command.csvForm, invoiceTimesOf(command), std::cout);
      break;
    case Orders_Command::Kind::show:
      read = writeDocument(book, command.invoice, std::cout);
      break;
    case Orders_Command::Kind::report:
      if (const int status = writeReport(command, book, keep, heading); status != 0) {
        return status;
      }
      break;
    default:
      break;
  }
  if (!read.ok()) {
    say(read.message());
    return kFailure;
  }
  if (!std::cout) {
    say("cannot write the output");
    return kFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  Orders_Command command;
  std::string error;
  if (!readOrdersCommand(argc, argv, command, error)) {
    say(error + " (see " + kProgram + " --help)");
    return kUsageError;
  }
  if (command.kind == Orders_Command::Kind::help) {
    std::cout << kOrdersUsage;
    return 0;
  }
  if (command.kind == Orders_Command::Kind::version) {
    std::cout << kProgram << ' ' << WEBSHOP_VERSION << '\n';
    return 0;
  }
  // The report's days and the times of show and credit are local: the C library would take
  // a zone it cannot find for UTC, under that zone's name.
  // So are a csv's days and the list's times at a terminal.
  const bool local = command.kind == Orders_Command::Kind::report ||
                     command.kind == Orders_Command::Kind::show ||
                     command.kind == Orders_Command::Kind::credit ||
                     (command.kind == Orders_Command::Kind::csv &&
                      (command.from || command.to || command.spokenDays)) ||
                     (command.kind == Orders_Command::Kind::list && isatty(STDOUT_FILENO) == 1);
  if (local && !timeZoneIsKnown()) {
    say("TZ=" + visible(timeZoneName()) +
        ": this system knows no such time zone; name one of its zone files (Europe/Berlin)"
        " or write a rule (CET-1CEST,M3.5.0,M10.5.0/3)");
    return kUsageError;
  }
  if (command.kind == Orders_Command::Kind::copy) {
    const Book_Result<std::string> copied =
        copyOrderBook(command.copySource, command.copyTarget, shopFiles(command.copySource));
    if (!copied.ok()) {
      say(copied.message());
      return kFailure;
    }
    // The lines name the books as given: each shown escaped.
    std::istringstream lines(copied.value());
    for (std::string line; std::getline(lines, line);) {
      std::cout << visible(line) << '\n';
    }
    std::cout << std::flush;
    return 0;
  }
  Page_Heading heading;
  heading.madeAt = static_cast<std::int64_t>(std::time(nullptr));
  if (!setSpokenDays(command, heading.madeAt)) {
    return kUsageError;
  }
  const std::optional<std::string> setting =
      command.bookPath ? command.bookPath : bookOfShopFolder(heading.shopName);
  if (!setting) {
    return kFailure;
  }
  // A page names the shop shop.conf names, or the machine it was made on.
  if (heading.shopName.empty()) {
    heading.shopName = Door::ofThisProcess().hostName;
  }
  if (command.kind == Orders_Command::Kind::restore) {
    return runRestore(*setting, command.backupFile, command.nextInvoice, std::cout, say);
  }
  if (command.kind == Orders_Command::Kind::backup) {
    if (const Book_Status copied =
            backupOrderBook(*setting, command.backupFile, shopFiles(*setting));
        !copied.ok()) {
      say(copied.message());
      return kFailure;
    }
    return 0;
  }
  if (command.kind == Orders_Command::Kind::credit) {
    return issueCreditNote(command, *setting, operatingSystemAccount(), std::cout, say);
  }
  const Book_Result<std::unique_ptr<Order_Book_Reader>> book = openOrderBookReader(*setting);
  if (!book.ok()) {
    say(book.message());
    return kFailure;
  }
  return runOnBook(command, *book.value(), shopFiles(*setting), heading);
}
