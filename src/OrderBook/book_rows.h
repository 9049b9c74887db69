// What both kinds of book share in reading their tables: the check of the
// schema's version, and the folding of joined invoice and line rows into
// whole invoices.
#ifndef WEBSHOP_ORDERBOOK_BOOK_ROWS_H
#define WEBSHOP_ORDERBOOK_BOOK_ROWS_H

#include <functional>
#include <string>

#include "OrderBook/order_book.h"

// Checks that `version`, the schema version that the book `name` is stamped
// with, is `current`, the one this release reads; otherwise `reason` says
// what the book is, naming it.
bool checkBookVersion(const std::string& name, int version, int current, std::string& reason);

// Folds rows of invoices joined with their lines, in invoice order, into
// whole invoices, and hands each to `visit` once all its rows are in.
class Invoice_Folding {
 public:
  explicit Invoice_Folding(const std::function<void(const Book_Invoice&)>& visit);

  // Starts the row of invoice `invoice`. Returns the invoice to fill in
  // (number set, no lines) when the row is the first of its invoice, and
  // nullptr when it belongs to the invoice before.
  Book_Invoice* row(int invoice);

  // Adds a product line to the invoice of the current row.
  void addLine(Book_Line line);

  // Hands over the last invoice, if any.
  void finish();

 private:
  const std::function<void(const Book_Invoice&)>& visit;
  bool collecting = false;
  Book_Invoice current;  // the invoice of the rows so far, while collecting
};

#endif  // WEBSHOP_ORDERBOOK_BOOK_ROWS_H
