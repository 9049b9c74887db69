// Invoice_Folding: rows of invoices joined with their lines, as both kinds
// of book read them, folded into whole invoices within the caps of what a
// reader holds of one.
#ifndef WEBSHOP_ORDERBOOK_INVOICE_FOLDING_H
#define WEBSHOP_ORDERBOOK_INVOICE_FOLDING_H

#include <cstddef>
#include <functional>
#include <string>

#include "OrderBook/order_book.h"

// What a reader holds of one invoice at most: the shop's own caps of what
// it records, the order's 100 slots and its answers' 4096 bytes. A book
// that holds more was written by something else; a text beyond the cap is
// kept cut, with "..." after it, and lines beyond the slots are counted.
inline constexpr std::size_t kShownLines = 100;
inline constexpr std::size_t kShownTextBytes = 4096;

// Folds rows of invoices joined with their lines, in invoice order, into
// whole invoices, and hands each to `visit` once all its rows are in.
class Invoice_Folding {
 public:
  explicit Invoice_Folding(std::function<void(const Book_Invoice&)> visit);

  // Starts the row of invoice `invoice`. Returns the invoice to fill in
  // (number set, no lines) when the row is the first of its invoice, and
  // nullptr when it belongs to the invoice before.
  Book_Invoice* row(int invoice);

  // Adds a product line to the invoice of the current row.
  void addLine(Book_Line line);

  // Hands over the last invoice, if any.
  void finish();

  // Cuts `text` to kShownTextBytes, with "..." after it, when it is longer.
  static void cut(std::string& text);

 private:
  std::function<void(const Book_Invoice&)> visit;
  bool collecting = false;
  Book_Invoice current;  // the invoice of the rows so far, while collecting
};

#endif  // WEBSHOP_ORDERBOOK_INVOICE_FOLDING_H
