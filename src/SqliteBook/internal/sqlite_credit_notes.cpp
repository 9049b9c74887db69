/*
 * Issues credit notes against invoices of a SQLite book, and reads them back as whole notes or as
 * sums for the takings. Issuing is one transaction: the invoice and its lines are read, the lines
 * to take back chosen, a number and a time given, and the note written; a refusal at any of these
 * steps rolls back. Both readers join each note to its invoice and lines, so a note comes as
 * several adjacent rows, which they gather by its number.
 */
#include "SqliteBook/internal/sqlite_credit_notes.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "OrderBook/book_time.h"
#include "OrderBook/credit_takings.h"
#include "OrderBook/order_book.h"
#include "SqliteBook/internal/credit_note_tables.h"

namespace {

constexpr char kInvoiceOf[] =
    "SELECT till, customer_name, address FROM invoices WHERE invoice = ?1";
constexpr char kIsCreditNote[] = "SELECT 1 FROM credit_notes WHERE credit_note = ?1";
// The invoice's lines, each with the credit note that took it back, if any.
constexpr char kLinesOf[] =
    "SELECT l.slot, l.product, l.model, l.price_text, l.price, c.credit_note"
    " FROM invoice_lines AS l LEFT JOIN credit_note_lines AS c"
    " ON c.invoice = l.invoice AND c.slot = l.slot WHERE l.invoice = ?1 ORDER BY l.slot";
// Gives one row even when no note matches, then with NULL.
constexpr char kCreditNoteOf[] = "SELECT max(credit_note) FROM credit_notes WHERE invoice = ?1";
constexpr char kInsertNote[] =
    "INSERT INTO credit_notes (credit_note, invoice, time, issued_by, reason, amount)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr char kInsertLine[] =
    "INSERT INTO credit_note_lines (invoice, slot, credit_note) VALUES (?1, ?2, ?3)";

// A credit note with the invoice it corrects and its lines, as sold; a
// note without lines has one row with NULL line columns.
constexpr char kNotesSql[] =
    "SELECT c.credit_note, c.invoice, c.time, c.issued_by, c.reason, c.amount, i.till,"
    " i.customer_name, i.address, l.slot, l.product, l.model, l.price_text, l.price"
    " FROM credit_notes AS c JOIN invoices AS i ON i.invoice = c.invoice"
    " LEFT JOIN credit_note_lines AS n ON n.credit_note = c.credit_note"
    " LEFT JOIN invoice_lines AS l ON l.invoice = n.invoice AND l.slot = n.slot";

// The credit notes issued from ?1 up to ?2 (times in the book's form),
// each with the till of its invoice and the lines it takes back.
constexpr char kCreditTakingsSql[] =
    "SELECT c.credit_note, c.time, i.till, c.amount, l.product, l.model, l.price"
    " FROM credit_notes AS c JOIN invoices AS i ON i.invoice = c.invoice"
    " LEFT JOIN credit_note_lines AS n ON n.credit_note = c.credit_note"
    " LEFT JOIN invoice_lines AS l ON l.invoice = n.invoice AND l.slot = n.slot"
    " WHERE c.time >= ?1 AND c.time < ?2 ORDER BY c.credit_note";
// Sorts after every time of the book's form, which starts with a digit.
constexpr char kAfterEveryTime[] = "~";

// The time now in the book's form; nothing when the clock stands where that
// form cannot say (before 1970, after 9999).
std::optional<std::string> bookTimeNow() {
  const std::time_t now = std::time(nullptr);
  if (now < 0 || now >= kEndOfBookTimes) {
    return std::nullopt;
  }
  return bookTimeText(now);
}

}  // namespace

Sqlite_Credit_Note_Book::Sqlite_Credit_Note_Book(std::string path,
                                                 std::unique_ptr<Sqlite_Database> database)
    : path(std::move(path)), database(std::move(database)) {}

Book_Status Sqlite_Credit_Note_Book::refused(const std::string& why) const {
  return Book_Status::failed(path + ": " + why);
}

// The reason is the error the connection noted last, so this belongs right after the statement
// that failed, before another failure replaces it.
Book_Status Sqlite_Credit_Note_Book::notRecorded() const {
  return refused("no credit note was recorded (" + database->error() + ")");
}

Book_Result<Credit_Note> Sqlite_Credit_Note_Book::issue(const Credit_Request& request) {
  // The write lock at once: the lines still free and the next number are
  // read under it, so that two owners cannot both take back a line.
  if (const Sqlite_Status begun = database->execute("BEGIN IMMEDIATE"); !begun) {
    return refused("no credit note was recorded (" + begun.reason + ")");
  }
  Book_Result<Credit_Note> issued = issueInTransaction(request);
  // COMMIT is part of the issue: when it fails, the finished note is replaced by a refusal, so
  // that no caller shows a note the book does not hold.
  if (issued.ok()) {
    if (const Sqlite_Status committed = database->execute("COMMIT"); !committed) {
      issued = refused("no credit note was recorded (" + committed.reason + ")");
    }
  }
  // A failed COMMIT may leave the transaction open, while some errors make SQLite roll back by
  // itself; ROLLBACK is sent only where there is still something to end. The refusal's text is
  // already built, so an error here cannot change it.
  if (!issued.ok() && database->inTransaction()) {
    database->execute("ROLLBACK");
  }
  return issued;
}

Book_Status Sqlite_Credit_Note_Book::readInvoice(int invoice, Credit_Note& note,
                                                 std::vector<Creditable_Line>& lines,
                                                 bool& creditedWithoutLines) {
  {
    Sqlite_Statement head(*database, kInvoiceOf);
    if (!head.isReady()) {
      return notRecorded();
    }
    head.bind(1, invoice);
    const Sqlite_Statement::Stepped found = head.step();
    if (found == Sqlite_Statement::Step::failed) {
      return notRecorded();
    }
    // Invoices and credit notes share one sequence, so a number that is no invoice may be a credit
    // note's: that gets a refusal of its own rather than "not found".
    if (found == Sqlite_Statement::Step::done) {
      Sqlite_Statement isNote(*database, kIsCreditNote);
      if (!isNote.isReady()) {
        return notRecorded();
      }
      isNote.bind(1, invoice);
      if (isNote.step() == Sqlite_Statement::Step::row) {
        return refused(std::to_string(invoice) +
                       " is a credit note; only an invoice can be credited");
      }
      return Book_Status(Book_Status::Code::notFound,
                         path + ": holds no invoice " + std::to_string(invoice));
    }
    note.till = head.columnText(0);
    note.customerName = head.columnText(1);
    note.address = head.columnText(2);
  }
  {
    Sqlite_Statement read(*database, kLinesOf);
    if (!read.isReady()) {
      return notRecorded();
    }
    read.bind(1, invoice);
    Sqlite_Statement::Step step;
    while ((step = read.step()) == Sqlite_Statement::Step::row) {
      Creditable_Line line;
      line.line.slot = static_cast<int>(read.columnInteger(0));
      line.line.product = read.columnText(1);
      line.line.model = read.columnText(2);
      line.line.priceText = read.columnText(3);
      line.line.price = Money::fromMicros(read.columnInteger(4));
      // 0 can stand for "not taken back", as the table's CHECK keeps credit note numbers above 0.
      line.takenBackBy = read.columnIsNull(5) ? 0 : read.columnInteger(5);
      lines.push_back(std::move(line));
    }
    // The loop ends on a failure as well as after the last row; without this test a list cut short
    // would pass for the whole invoice.
    if (step == Sqlite_Statement::Step::failed) {
      return notRecorded();
    }
  }
  creditedWithoutLines = false;
  // An invoice without lines leaves nothing in credit_note_lines to show that it was credited, so
  // the notes themselves are asked. With lines, each one's takenBackBy tells.
  if (lines.empty()) {
    Sqlite_Statement earlier(*database, kCreditNoteOf);
    if (!earlier.isReady()) {
      return notRecorded();
    }
    earlier.bind(1, invoice);
    if (earlier.step() != Sqlite_Statement::Step::row) {
      return notRecorded();
    }
    creditedWithoutLines = !earlier.columnIsNull(0);
  }
  return {};
}

Book_Status Sqlite_Credit_Note_Book::write(const Credit_Note& note) {
  // Both statements are prepared before either runs, and the note is inserted before its lines,
  // which refer to it by foreign key.
  Sqlite_Statement insertNote(*database, kInsertNote);
  Sqlite_Statement insertLine(*database, kInsertLine);
  if (!insertNote.isReady() || !insertLine.isReady()) {
    return notRecorded();
  }
  insertNote.bind(1, note.number);
  insertNote.bind(2, note.invoice);
  insertNote.bind(3, note.time);
  insertNote.bind(4, note.issuedBy);
  insertNote.bind(5, note.reason);
  // Stored in millionths: an amount of $19.99 is 19990000.
  insertNote.bind(6, static_cast<long long>(note.amount.micros()));
  if (const Sqlite_Status written = insertNote.run(); !written) {
    return refused("no credit note was recorded (" + written.reason + ")");
  }
  // run() resets the statement after each line, so that the next can be bound. A slot of this
  // invoice taken back before breaks the primary key and ends the write with a refusal; issue()
  // then undoes the note and the lines already inserted.
  for (const Receipt_Line& line : note.lines) {
    insertLine.bind(1, note.invoice);
    insertLine.bind(2, line.slot);
    insertLine.bind(3, note.number);
    if (const Sqlite_Status written = insertLine.run(); !written) {
      return refused("no credit note was recorded (" + written.reason + ")");
    }
  }
  return {};
}

Book_Result<Credit_Note> Sqlite_Credit_Note_Book::issueInTransaction(
    const Credit_Request& request) {
  Credit_Note note;
  note.invoice = request.invoice;
  std::vector<Creditable_Line> lines;
  bool creditedWithoutLines = false;
  if (Book_Status read = readInvoice(request.invoice, note, lines, creditedWithoutLines);
      !read.ok()) {
    return read;
  }
  // Chosen from what was read under the write lock, so the lines seen as free are still free when
  // write() runs.
  if (std::string why; !chooseLinesToTakeBack(request, lines, creditedWithoutLines, note, why)) {
    return refused(why);
  }
  {
    Sqlite_Statement next(*database, kNextNumberSql);
    if (!next.isReady()) {
      return notRecorded();
    }
    // The number to start from in a book with neither invoices nor credit notes. With invoices up
    // to 41, a credit note 42 and a counter of 1, the query gives 43.
    next.bind(1, kFirstInvoiceNumber);
    if (next.step() != Sqlite_Statement::Step::row) {
      return notRecorded();
    }
    const long long number = next.columnInteger(0);
    // Tested as 64 bits before it is narrowed: once 2147483647 is used, the next would be
    // 2147483648, which an int cannot hold.
    if (number < 1 || number > std::numeric_limits<int>::max()) {
      return refused("no credit note was recorded (the numbers are used up)");
    }
    note.number = static_cast<int>(number);
  }
  const std::optional<std::string> now = bookTimeNow();
  if (!now) {
    return refused(
        "no credit note was recorded (the system clock stands outside the years "
        "1970 to 9999, which the book stores)");
  }
  // The time and number are taken while the write lock is held, so no other connection can record
  // a note between them and the write.
  note.time = *now;
  note.issuedBy = request.issuedBy;
  note.reason = request.reason;
  if (Book_Status written = write(note); !written.ok()) {
    return written;
  }
  return note;
}

bool readSqliteCreditNotes(Sqlite_Database& database, Credit_Note_Filter filter, long long value,
                           const std::function<void(const Credit_Note&)>& visit) {
  const char* where = filter == Credit_Note_Filter::number    ? " WHERE c.credit_note = ?1"
                      : filter == Credit_Note_Filter::invoice ? " WHERE c.invoice = ?1"
                                                              : "";
  // The order is needed, not only pleasant: a note's rows must be adjacent to be gathered into
  // one, and its lines come by slot.
  Sqlite_Statement rows(
      database, (std::string(kNotesSql) + where + " ORDER BY c.credit_note, n.slot").c_str());
  if (!rows.isReady()) {
    return false;
  }
  // The query for all notes has no ?1 to bind.
  if (filter != Credit_Note_Filter::all) {
    rows.bind(1, value);
  }
  Credit_Note_Folding folding(visit);
  Sqlite_Statement::Step step;
  while ((step = rows.step()) == Sqlite_Statement::Step::row) {
    // The note's own columns repeat on each of its rows; they are copied only when the folding
    // hands back a note to fill in.
    if (Credit_Note* note = folding.row(static_cast<int>(rows.columnInteger(0)))) {
      note->invoice = static_cast<int>(rows.columnInteger(1));
      note->time = rows.columnText(2);
      note->issuedBy = rows.columnText(3);
      note->reason = rows.columnText(4);
      note->amount = Money::fromMicros(rows.columnInteger(5));
      note->till = rows.columnText(6);
      note->customerName = rows.columnText(7);
      note->address = rows.columnText(8);
    }
    // The outer joins give a note without lines one row whose slot is NULL; it has a header but no
    // line to add.
    if (!rows.columnIsNull(9)) {
      Receipt_Line line;
      line.slot = static_cast<int>(rows.columnInteger(9));
      line.product = rows.columnText(10);
      line.model = rows.columnText(11);
      line.priceText = rows.columnText(12);
      line.price = Money::fromMicros(rows.columnInteger(13));
      folding.addLine(std::move(line));
    }
  }
  // No further row follows the last note to mark its end, so the folding is told. When this
  // returns false, `visit` may already have been handed notes, and the caller must not take them
  // for the full list.
  folding.finish();
  return step == Sqlite_Statement::Step::done;
}

Book_Result<Takings> withSqliteCreditNotes(Book_Result<Takings> takings, Sqlite_Database& database,
                                           const std::string& path,
                                           const Takings_Request& request) {
  // Takings that failed go back with their own error, before the credit notes are queried.
  if (!takings.ok()) {
    return takings;
  }
  // The ends as the invoices' query takes them: every time of the book
  // lies from 1970 up to kEndOfBookTimes.
  const auto rangeEnd = [](std::int64_t instant) -> std::string {
    if (instant <= 0) {
      return "";
    }
    // The query compares texts, which works because the form has a fixed width:
    // "2026-12-22T18:09:00Z" sorts before "2026-12-23T00:00:00Z". An instant past the form's last
    // year has no such text, so it takes the one that sorts after them all.
    return instant >= kEndOfBookTimes ? kAfterEveryTime : bookTimeText(instant);
  };
  Sqlite_Statement rows(database, kCreditTakingsSql);
  if (!rows.isReady()) {
    return Book_Status::failed(path + ": cannot be read (" + database.error() + ")");
  }
  // An end the request leaves out is open. The query includes the first end and excludes the
  // second, so adjoining ranges count no note twice.
  rows.bind(1, request.from ? rangeEnd(*request.from) : "");
  rows.bind(2, request.to ? rangeEnd(*request.to) : kAfterEveryTime);
  Credit_Takings credits(request.dayOf);
  long long note = 0;
  bool within = true;
  Sqlite_Statement::Step step = Sqlite_Statement::Step::done;
  while (within && (step = rows.step()) == Sqlite_Statement::Step::row) {
    // A note of three lines comes as three rows, each with its full amount, which is added on the
    // first only. Numbers start at 1, so the initial 0 matches none.
    if (rows.columnInteger(0) != note) {
      note = rows.columnInteger(0);
      within = credits.addCreditNote(readBookTime(rows.columnText(1)).value_or(0),
                                     rows.columnText(2), Money::fromMicros(rows.columnInteger(3)));
    }
    if (within && !rows.columnIsNull(4)) {
      within = credits.addLine(rows.columnText(4), rows.columnText(5),
                               Money::fromMicros(rows.columnInteger(6)));
    }
  }
  // When the loop stops because a sum went out of range, `step` is still a row, so this test
  // passes it on to the next, which names that cause.
  if (step == Sqlite_Statement::Step::failed) {
    return Book_Status::failed(path + ": cannot be read (" + database.error() + ")");
  }
  // The credits are folded in only after every row was read and each sum held.
  if (!within || !credits.foldInto(takings.value())) {
    return Book_Status::failed(path + ": the takings add up to more than an amount can hold");
  }
  return takings;
}
