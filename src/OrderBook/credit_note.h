// Credit notes: the documents that correct a sale without touching its
// invoice. A credit note takes its number from the book's one sequence,
// shared with the invoices, refers to the invoice it corrects, and takes
// back some or all of that invoice's product lines, whose prices as sold
// are deducted from the takings on the day the note is issued.
#ifndef WEBSHOP_ORDERBOOK_CREDIT_NOTE_H
#define WEBSHOP_ORDERBOOK_CREDIT_NOTE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Money/money.h"
#include "OrderBook/book_status.h"
#include "Receipt/receipt.h"

// The most bytes of a credit note's reason: as many as the shop keeps of a
// customer's name.
inline constexpr std::size_t kMostReasonBytes = 4096;

// What the owner asks a credit note to take back.
struct Credit_Request {
  int invoice = 0;         // the invoice to correct
  std::vector<int> slots;  // its lines to take back, by slot; none: every line not yet taken back
  std::string reason;      // why, as checkCreditReason accepts it
  std::string issuedBy;    // the operating-system account that issues it
};

// A credit note as it stands in the book.
struct Credit_Note {
  int number = 0;        // from the book's one sequence of invoices and credit notes
  int invoice = 0;       // the invoice it corrects
  std::string time;      // when it was issued: UTC, ISO 8601, as an invoice's time
  std::string issuedBy;  // the operating-system account
  std::string role;      // the server's role that issued it; empty in a file
  std::string reason;
  std::vector<Receipt_Line> lines;  // the lines taken back, as sold, in slot order
  Money amount;                     // the exact sum of their prices
  // Of the invoice it corrects: the till that sold it and the customer.
  std::string till;
  std::string customerName;
  std::string address;
};

// True when `reason` can be a credit note's reason: at least one byte that
// is not a space, at most kMostReasonBytes, and printable (no control
// character, well-formed UTF-8). Otherwise `why` says what is wrong, in one
// line without the reason itself.
bool checkCreditReason(const std::string& reason, std::string& why);

// A line of the invoice that a credit note is asked against, as the book
// holds it, with the credit note that took it back already (0: none).
struct Creditable_Line {
  Receipt_Line line;
  long long takenBackBy = 0;
};

// Sets `note`'s lines and amount to what `request` takes back of an invoice
// whose lines are `lines` (in slot order): the lines of the slots it names,
// each once, or else every line not taken back yet. `creditedWithoutLines`
// tells whether an invoice without lines has a credit note already. False,
// with `why` in a few words, for a slot not on the invoice or taken back
// already, an invoice wholly credited, or lines that add up to more than an
// amount holds.
bool chooseLinesToTakeBack(const Credit_Request& request, const std::vector<Creditable_Line>& lines,
                           bool creditedWithoutLines, Credit_Note& note, std::string& why);

// A book open for credit notes, by the owner.
class Credit_Note_Book {
 public:
  virtual ~Credit_Note_Book() = default;

  // Records the credit note that `request` asks for, in one transaction
  // that takes the next number of the book's sequence, and returns it once
  // it is committed. Refused, with nothing written and one line that says
  // why: an invoice the book does not hold, a number that is a credit note,
  // a slot not on the invoice or taken back already by an earlier credit
  // note, an invoice wholly credited already. Two owners crediting the same
  // line at once: one succeeds, the other is refused so.
  virtual Book_Result<Credit_Note> issue(const Credit_Request& request) = 0;
};

// Gathers rows of credit notes joined with their lines, in number order,
// into whole credit notes, and hands each to `visit` once its rows are in.
class Credit_Note_Folding {
 public:
  explicit Credit_Note_Folding(std::function<void(const Credit_Note&)> visit);

  // Starts the row of credit note `number`: the note to fill in (number
  // set, no lines) when the row is its first, nullptr when it belongs to
  // the note before.
  Credit_Note* row(int number);

  // Adds a line taken back to the note of the current row.
  void addLine(Receipt_Line line);

  // Hands over the last note, if any.
  void finish();

 private:
  std::function<void(const Credit_Note&)> visit;
  bool collecting = false;
  Credit_Note current;
};

#endif  // WEBSHOP_ORDERBOOK_CREDIT_NOTE_H
