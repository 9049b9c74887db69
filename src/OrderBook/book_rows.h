// What both kinds of book share: the check of the schema's version, the
// amounts of version 1 books, the checkout marks, and the folding of joined
// invoice and line rows into whole invoices.
#ifndef WEBSHOP_ORDERBOOK_BOOK_ROWS_H
#define WEBSHOP_ORDERBOOK_BOOK_ROWS_H

#include <functional>
#include <string>
#include <vector>

#include "Money/money.h"
#include "OrderBook/order_book.h"

// The schema version this release writes and reads, of both kinds: 2 holds
// exact amounts, the till and a checkout mark of every invoice.
inline constexpr int kBookSchemaVersion = 2;

// Checks that `version`, the schema version that the book `name` is stamped
// with, is kBookSchemaVersion; otherwise `reason` says what the book is,
// naming it (an older one that a shop of this release upgrades, a newer one,
// or an unknown one).
bool checkBookVersion(const std::string& name, int version, std::string& reason);

// True when `shape`, a book's schema as its kind describes it (one line per
// table, column, constraint and index), holds exactly the lines of
// `expected`, in any order; otherwise `reason` names the book `name`, its
// version, and the first line it has that such a book has not, or else the
// first it lacks.
bool hasShape(const std::string& name, int version, const std::vector<std::string>& shape,
              const std::vector<std::string>& expected, std::string& reason);

// The amount that a price of a version 1 book stands for. Such a book kept
// the shop's single-precision float, widened to a double: the amount is the
// shortest decimal that reads back as that float (19.99, not
// 19.9899997711182), rounded half away from zero to whole millionths where it
// is finer. False when that is beyond the price range of Money, or when
// `stored` is no finite float at all (a damaged book).
bool version1Amount(double stored, Money& amount);

// True when two orders are the same checkout: every field and line alike.
// Tried again unchanged, an order keeps its checkout mark.
bool sameOrder(const Book_Order& left, const Book_Order& right);

// A fresh checkout mark: 128 random bits in hexadecimal.
std::string newCheckoutMark();

// Folds rows of invoices joined with their lines, in invoice order, into
// whole invoices, and hands each to `visit` once all its rows are in.
// What a reader holds of one invoice at most: the shop's own caps of what
// it records, the order's 100 slots and its answers' 4096 bytes. A book
// that holds more was written by something else; a text beyond the cap is
// kept cut, with "..." after it, and lines beyond the slots are counted.
inline constexpr std::size_t kShownLines = 100;
inline constexpr std::size_t kShownTextBytes = 4096;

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

#endif  // WEBSHOP_ORDERBOOK_BOOK_ROWS_H
