// webshop-orders' command line: which command, on which book, with which
// options. Reading it touches nothing but the words given.
#ifndef WEBSHOP_REPORTS_ORDERS_COMMAND_LINE_H
#define WEBSHOP_REPORTS_ORDERS_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

#include "Reports/local_days.h"
#include "Reports/order_report.h"

// What the owner asked for.
struct Orders_Command {
  enum class Kind { help, version, list, show, csv, backup, restore, report, copy, credit };
  Kind kind = Kind::help;
  std::optional<std::string> bookPath;       // --book; without it shop.conf names the book
  int invoice = 0;                           // show's invoice number, credit's invoice
  Csv_Form csvForm = Csv_Form::spreadsheet;  // csv --raw: the stored bytes
  std::optional<Local_Date> from;            // report, csv --from: the first day
  std::optional<Local_Date> to;              // report, csv --to: the last day
  bool tsv = false;                          // report --tsv: tab-separated at a terminal too
  std::optional<std::string> htmlFile;       // report --html FILE: the page instead of the text
  bool force = false;                        // report --force: the page may replace a file
  std::string backupFile;                    // backup's new file; restore's backup
  std::optional<int> nextInvoice;            // restore --next-invoice N: the least next number
  std::string copySource;                    // copy's book to copy, as --book names one
  std::string copyTarget;                    // copy's new book
  // report, csv --today, --yesterday, --days N, --month [YYYY-MM]: days
  // that today names, which the program sets `from` and `to` to.
  std::optional<Spoken_Days> spokenDays;
  std::vector<int> slots;  // credit --slot: the lines to take back
  std::string reason;      // credit --reason: why
};

// The usage text that --help shows.
extern const char kOrdersUsage[];

// Reads the arguments after the program's name into `command`. False with
// `error` (one line without the program's name) when they are wrong.
bool readOrdersCommand(int argc, const char* const argv[], Orders_Command& command,
                       std::string& error);

#endif  // WEBSHOP_REPORTS_ORDERS_COMMAND_LINE_H
