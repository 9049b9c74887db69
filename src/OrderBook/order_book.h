// The order book: the lasting record of every checkout, and the source of
// invoice numbers that never repeat. Two kinds share this interface: a SQLite
// file for the tills of one machine, a PostgreSQL database for many.
#ifndef WEBSHOP_ORDERBOOK_ORDER_BOOK_H
#define WEBSHOP_ORDERBOOK_ORDER_BOOK_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "OrderBook/book_status.h"
#include "OrderBook/credit_note.h"
#include "OrderBook/takings.h"
#include "Receipt/receipt.h"

// The invoice number of the first checkout: of an empty book, and of every
// run of a shop without a book.
inline constexpr int kFirstInvoiceNumber = 1000;

// How long the owner's reports wait for the book: for a file, only a crashed
// writer's recovery holds it that long; for a server, for each answer.
inline constexpr int kReaderTimeoutSeconds = 5;

// What a checkout records: the customer and the order as the customer saw
// them, each product line with its price as printed and as an exact amount,
// the total likewise, and the till.
using Book_Line = Receipt_Line;
using Book_Order = Receipt;

// Where a book tells what its store says beside the answers to its
// statements (a server's warning), one line at a time, without a password;
// empty to drop them.
using Book_Notices = std::function<void(const std::string&)>;

// An order as it stands in the book.
struct Book_Invoice {
  int invoice = 0;
  std::string time;  // when it was recorded: UTC, ISO 8601 ("2026-12-22T18:09:00Z")
  Book_Order order;
  // Product lines the book holds beyond the most an order has, which a
  // reader leaves out (a book the shop wrote has none).
  std::size_t linesLeftOut = 0;
};

// A book open for checkouts.
class Order_Book {
 public:
  virtual ~Order_Book() = default;

  // Stores `order` under the next invoice number (one more than the book's
  // highest, 1000 in an empty book) in one transaction, and returns that
  // number once it is committed. When the book cannot take the order it
  // fails (busy when another shop held it past the wait), and is unchanged;
  // uncertain when the answer to a commit was lost: then the same order
  // recorded again is found under its number instead of being stored twice.
  virtual Book_Result<int> record(const Book_Order& order) = 0;
};

// A book open read-only, for the owner's reports.
class Order_Book_Reader {
 public:
  virtual ~Order_Book_Reader() = default;

  // Calls `visit` for every invoice in number order, each with its lines,
  // holding one invoice at a time. Fails when reading failed.
  virtual Book_Status forEachInvoice(const std::function<void(const Book_Invoice&)>& visit) = 0;

  // Invoice `invoice`; not found ("BOOK: holds no invoice N") when the
  // book has no such invoice.
  virtual Book_Result<Book_Invoice> find(int invoice) = 0;

  // The sums of the invoices that `request` asks for, all read from one
  // state of the book. Fails when reading failed or a sum lies beyond the
  // range of an amount.
  virtual Book_Result<Takings> readTakings(const Takings_Request& request) = 0;

  // Calls `visit` for every credit note in number order, each with the
  // lines it takes back. Fails when reading failed.
  virtual Book_Status forEachCreditNote(const std::function<void(const Credit_Note&)>& visit) = 0;

  // Credit note `number`; not found ("BOOK: holds no credit note N") when
  // the book has no such credit note.
  virtual Book_Result<Credit_Note> findCreditNote(int number) = 0;

  // The credit notes against invoice `invoice`, in number order.
  virtual Book_Result<std::vector<Credit_Note>> creditNotesOf(int invoice) = 0;
};

#endif  // WEBSHOP_ORDERBOOK_ORDER_BOOK_H
