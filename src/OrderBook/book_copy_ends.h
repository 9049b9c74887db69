// The two ends of a copy from one book into another, of either kind: a
// source that hands over every document exactly as it stands in its book,
// and a target that takes each as it stands, its number, time, till and
// checkout mark kept, so that the copy numbers nothing anew. Each kind of
// book implements both; the copier (BookOpener) runs one pass per kind of
// document, invoices first and then the credit notes that refer to them,
// and compares what the two books say they hold.
#ifndef WEBSHOP_ORDERBOOK_BOOK_COPY_ENDS_H
#define WEBSHOP_ORDERBOOK_BOOK_COPY_ENDS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Money/money.h"
#include "OrderBook/book_status.h"
#include "OrderBook/order_book.h"

// An invoice whole, as its book holds it: no text cut, every line.
struct Stored_Invoice {
  int invoice = 0;
  std::string time;      // the book's form, to the second ("2026-12-22T18:09:00Z")
  std::string checkout;  // its checkout mark
  Book_Order order;
};

// A credit note whole, as its book holds it: who issued it, why, and the
// slots of its invoice's lines that it takes back.
struct Stored_Credit_Note {
  int number = 0;
  int invoice = 0;
  std::string time;  // the book's form, as an invoice's
  std::string issuedBy;
  std::string role;  // the server's role that issued it; empty in a file, which has none
  std::string reason;
  Money amount;
  std::vector<int> slots;  // in slot order
};

// One kind of thing a book holds, counted and summed by the book's own
// database: "invoices" and their totals, "product lines" and their prices.
struct Tally_Line {
  std::string what;
  std::int64_t count = 0;
  Money sum;

  bool operator==(const Tally_Line& other) const {
    return what == other.what && count == other.count && sum == other.sum;
  }
};

// "1 invoice", "3 invoices": the line's count and what it counts.
inline std::string countText(const Tally_Line& line) {
  std::string what = line.what;
  if (line.count == 1 && !what.empty() && what.back() == 's') {
    what.pop_back();
  }
  return std::to_string(line.count) + " " + what;
}

// What a book holds, as the copy compares it: a line per kind of thing,
// and the highest number of its one sequence, invoice or credit note (0
// when it holds neither).
struct Book_Tally {
  std::vector<Tally_Line> lines;
  int highest = 0;

  bool operator==(const Book_Tally& other) const {
    return lines == other.lines && highest == other.highest;
  }
  bool operator!=(const Book_Tally& other) const { return !(*this == other); }
};

// Where a visit of a copy's pass hands a document: done to go on, or why
// the copy stops.
using Take_Invoice = std::function<Book_Status(const Stored_Invoice&)>;
using Take_Credit_Note = std::function<Book_Status(const Stored_Credit_Note&)>;

// A book read for a copy, all of it from one state of the book, however
// many tills record meanwhile.
class Book_Copy_Source {
 public:
  virtual ~Book_Copy_Source() = default;

  // Hands every invoice to `take`, in number order, one at a time; stops at
  // the first that `take` does not take, with its status. Fails when
  // reading failed.
  virtual Book_Status forEachStoredInvoice(const Take_Invoice& take) = 0;

  // As forEachStoredInvoice, for every credit note.
  virtual Book_Status forEachStoredCreditNote(const Take_Credit_Note& take) = 0;

  // What the book holds.
  virtual Book_Result<Book_Tally> tally() = 0;

  // The number the book's next invoice would take: one above its highest
  // invoice or credit note, or more where its counter stands above that.
  virtual Book_Result<int> nextInvoice() = 0;

  // Ends the read, and reads the book's highest number afresh, as it
  // stands now: above the tally's when tills recorded, or the owner
  // credited, since the copy began.
  virtual Book_Result<int> finishAndReadHighest() = 0;
};

// A new or empty book that takes a copy: nothing it takes counts until
// commit(), and all of it is dropped when the target is destroyed before.
class Book_Copy_Target {
 public:
  virtual ~Book_Copy_Target() = default;

  // Takes `invoice` as it stands. Fails when the book cannot take it.
  virtual Book_Status takeInvoice(const Stored_Invoice& invoice) = 0;

  // Takes `note` as it stands, once every invoice is taken. Fails when the
  // book cannot take it.
  virtual Book_Status takeCreditNote(const Stored_Credit_Note& note) = 0;

  // What the book holds with what it took so far.
  virtual Book_Result<Book_Tally> tally() = 0;

  // Makes the book's next number `next`, or the book's own next number
  // where that is higher (above every invoice and credit note it took);
  // fails when the book cannot.
  virtual Book_Status setNextInvoice(int next) = 0;

  // Makes the copy the book's, for good. Fails (uncertain when the answer
  // was lost) when it cannot.
  virtual Book_Status commit() = 0;

  // What the book holds, read anew once committed, from the book as any
  // other program finds it.
  virtual Book_Result<Book_Tally> tallyCommitted() = 0;

  // The number the book's next invoice takes, once committed.
  virtual Book_Result<int> committedNextInvoice() = 0;
};

#endif  // WEBSHOP_ORDERBOOK_BOOK_COPY_ENDS_H
