/*
 * Restores a backup through restoreOrderBook and turns the summary it returns into the lines
 * printed for the owner. A refusal goes to `say` with status 1, and no report is written.
 */
#include "restore_command.h"

#include <ostream>

#include "OrderBook/order_book.h"
#include "Text/visible_text.h"

namespace {

// "invoice 1005" or "invoices 1005 to 1009".
std::string numbersText(long long first, long long last) {
  return first == last ? "invoice " + std::to_string(first)
                       : "invoices " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

std::string restoreReport(const std::string& book, const std::string& backup,
                          const Restore_Summary& summary) {
  // Escaped, a line break in a path cannot split the report's line.
  std::string text = "restored " + visible(book) + " from " + visible(backup) + ": ";
  if (summary.invoices == 0) {
    text += "no invoice";
  } else if (summary.invoices == 1) {
    text += "1 invoice, number " + std::to_string(summary.lowest);
  } else {
    text += std::to_string(summary.invoices) + " invoices, numbers " +
            std::to_string(summary.lowest) + " to " + std::to_string(summary.highest);
  }
  text += '\n';
  // The numbers given after the backup's highest, which it does not hold.
  const long long firstMissing = summary.invoices == 0 ? kFirstInvoiceNumber : summary.highest + 1;
  // With a highest of 1004 and a next of 1010, firstMissing is 1005 and the line names invoices
  // 1005 to 1009, since next itself is still to be given. With a next of 1005 there is no gap and
  // no line. A backup without invoices counts from kFirstInvoiceNumber instead.
  if (summary.next > firstMissing) {
    text += "not in it: " + numbersText(firstMissing, summary.next - 1) +
            (summary.replacedNext ? ", which the book it replaced gave after the backup"
                                  : ", which may have been printed after the backup") +
            '\n';
  }
  if (!summary.setAside.empty()) {
    text += "the book it replaced is kept as " + visible(summary.setAside) + '\n';
  }
  text += "the next invoice is " + std::to_string(summary.next) + '\n';
  return text;
}

int runRestore(const std::string& setting, const std::string& backup,
               std::optional<int> nextInvoice, std::ostream& out,
               void (*say)(const std::string& message)) {
  // Stays empty when no number was given, which restoreOrderBook can tell apart from a floor of 0.
  std::optional<long long> floor;
  if (nextInvoice) {
    floor = *nextInvoice;
  }
  const Book_Result<Restore_Summary> restored = restoreOrderBook(setting, backup, floor);
  if (!restored.ok()) {
    say(restored.message());
    return 1;
  }
  out << restoreReport(orderBookName(setting), backup, restored.value()) << std::flush;
  return 0;
}
