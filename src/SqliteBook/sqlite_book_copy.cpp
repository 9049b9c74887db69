#include "SqliteBook/sqlite_book_copy.h"

#include <utility>

#include "SqliteBook/internal/invoice_counter.h"
#include "SqliteBook/internal/new_book.h"
#include "SqliteBook/internal/sqlite_database.h"
#include "SqliteBook/sqlite_order_book.h"
#include "Text/output_file.h"

namespace {

// Every invoice whole, and every line, read side by side in number order.
constexpr char kStoredInvoices[] =
    "SELECT invoice, checkout, time, till, customer_name, address, total_text, total"
    " FROM invoices ORDER BY invoice";
constexpr char kStoredLines[] =
    "SELECT invoice, slot, product, model, price_text, price FROM invoice_lines"
    " ORDER BY invoice, slot";

// Every credit note with the slots it takes back; a note without lines
// has one row with a NULL slot.
constexpr char kStoredCreditNotes[] =
    "SELECT c.credit_note, c.invoice, c.time, c.issued_by, c.reason, c.amount, n.slot"
    " FROM credit_notes AS c LEFT JOIN credit_note_lines AS n ON n.credit_note = c.credit_note"
    " ORDER BY c.credit_note, n.slot";

// What the copy compares, summed by SQLite (whose sum of integers fails
// rather than wrap around).
constexpr char kInvoiceTally[] = "SELECT count(*), coalesce(sum(total), 0) FROM invoices";
constexpr char kLineTally[] = "SELECT count(*), coalesce(sum(price), 0) FROM invoice_lines";
constexpr char kCreditNoteTally[] = "SELECT count(*), coalesce(sum(amount), 0) FROM credit_notes";
// The highest number of the book's one sequence.
constexpr char kHighest[] =
    "SELECT coalesce(max(number), 0) FROM (SELECT max(invoice) AS number FROM invoices"
    " UNION ALL SELECT max(credit_note) FROM credit_notes)";

constexpr char kInsertInvoice[] =
    "INSERT INTO invoices (invoice, checkout, time, till, customer_name, address, total_text,"
    " total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr char kInsertLine[] =
    "INSERT INTO invoice_lines (invoice, slot, product, model, price_text, price)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr char kInsertCreditNote[] =
    "INSERT INTO credit_notes (credit_note, invoice, time, issued_by, reason, amount)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr char kInsertCreditLine[] =
    "INSERT INTO credit_note_lines (invoice, slot, credit_note) VALUES (?1, ?2, ?3)";

// The page cache of a copy's connection: the copy reads and writes each
// page about once, so a few MiB serve any size of book.
constexpr char kCopyCache[] = "PRAGMA cache_size = -8192";

// Reads the one row of `sql` into `values`; false with the database's error.
bool readRow(Sqlite_Database& database, const char* sql, std::vector<long long>& values) {
  Sqlite_Statement query(database, sql);
  if (!query.isReady() || query.step() != Sqlite_Statement::Step::row) {
    return false;
  }
  values.clear();
  for (int column = 0; column < query.columnCount(); ++column) {
    values.push_back(query.columnInteger(column));
  }
  return true;
}

// The tally of the book open in `database`; false with the database's error.
bool readTally(Sqlite_Database& database, Book_Tally& tally) {
  std::vector<long long> invoices;
  std::vector<long long> lines;
  std::vector<long long> notes;
  std::vector<long long> highest;
  if (!readRow(database, kInvoiceTally, invoices) || !readRow(database, kLineTally, lines) ||
      !readRow(database, kCreditNoteTally, notes) || !readRow(database, kHighest, highest)) {
    return false;
  }
  tally.lines = {{"invoices", invoices[0], Money::fromMicros(invoices[1])},
                 {"product lines", lines[0], Money::fromMicros(lines[1])},
                 {"credit notes", notes[0], Money::fromMicros(notes[1])}};
  tally.highest = static_cast<int>(highest[0]);
  return true;
}

// The next number of the book open in `database`, its counter's where
// that is higher; false with the database's error.
bool readNext(Sqlite_Database& database, int& next) {
  long long number = 0;
  if (!readNextInvoice(database, true, number)) {
    return false;
  }
  next = static_cast<int>(number);
  return true;
}

class Sqlite_Copy_Source : public Book_Copy_Source {
 public:
  Sqlite_Copy_Source(std::string path, std::unique_ptr<Sqlite_Database> database)
      : path(std::move(path)), database(std::move(database)) {}

  // Begins the one read transaction of the whole copy.
  Book_Status begin() {
    if (!database->execute("BEGIN") || !readTally(*database, held) || !readNext(*database, next)) {
      return unreadable();
    }
    return {};
  }

  Book_Status forEachStoredInvoice(const Take_Invoice& take) override {
    Sqlite_Statement heads(*database, kStoredInvoices);
    Sqlite_Statement lines(*database, kStoredLines);
    if (!heads.isReady() || !lines.isReady()) {
      return unreadable();
    }
    Sqlite_Statement::Step lineStep = lines.step();
    Sqlite_Statement::Step headStep;
    Stored_Invoice invoice;
    while ((headStep = heads.step()) == Sqlite_Statement::Step::row) {
      invoice.invoice = static_cast<int>(heads.columnInteger(0));
      invoice.checkout = heads.columnText(1);
      invoice.time = heads.columnText(2);
      invoice.order.till = heads.columnText(3);
      invoice.order.customerName = heads.columnText(4);
      invoice.order.address = heads.columnText(5);
      invoice.order.totalText = heads.columnText(6);
      invoice.order.total = Money::fromMicros(heads.columnInteger(7));
      invoice.order.lines.clear();
      // A line of no invoice is not copied: the tallies then differ, and
      // the copy says so.
      while (lineStep == Sqlite_Statement::Step::row && lines.columnInteger(0) < invoice.invoice) {
        lineStep = lines.step();
      }
      while (lineStep == Sqlite_Statement::Step::row && lines.columnInteger(0) == invoice.invoice) {
        Book_Line line;
        line.slot = static_cast<int>(lines.columnInteger(1));
        line.product = lines.columnText(2);
        line.model = lines.columnText(3);
        line.priceText = lines.columnText(4);
        line.price = Money::fromMicros(lines.columnInteger(5));
        invoice.order.lines.push_back(std::move(line));
        lineStep = lines.step();
      }
      if (lineStep == Sqlite_Statement::Step::failed) {
        return unreadable();
      }
      if (Book_Status taken = take(invoice); !taken.ok()) {
        return taken;
      }
    }
    if (headStep != Sqlite_Statement::Step::done) {
      return unreadable();
    }
    return {};
  }

  Book_Status forEachStoredCreditNote(const Take_Credit_Note& take) override {
    Sqlite_Statement rows(*database, kStoredCreditNotes);
    if (!rows.isReady()) {
      return unreadable();
    }
    Stored_Credit_Note note;
    Sqlite_Statement::Step step = rows.step();
    while (step == Sqlite_Statement::Step::row) {
      note.number = static_cast<int>(rows.columnInteger(0));
      note.invoice = static_cast<int>(rows.columnInteger(1));
      note.time = rows.columnText(2);
      note.issuedBy = rows.columnText(3);
      note.reason = rows.columnText(4);
      note.amount = Money::fromMicros(rows.columnInteger(5));
      note.slots.clear();
      while (step == Sqlite_Statement::Step::row && rows.columnInteger(0) == note.number) {
        if (!rows.columnIsNull(6)) {
          note.slots.push_back(static_cast<int>(rows.columnInteger(6)));
        }
        step = rows.step();
      }
      if (step == Sqlite_Statement::Step::failed) {
        return unreadable();
      }
      if (Book_Status taken = take(note); !taken.ok()) {
        return taken;
      }
    }
    if (step != Sqlite_Statement::Step::done) {
      return unreadable();
    }
    return {};
  }

  Book_Result<Book_Tally> tally() override { return held; }

  Book_Result<int> nextInvoice() override { return next; }

  Book_Result<int> finishAndReadHighest() override {
    database->execute("COMMIT");
    std::vector<long long> highest;
    if (!readRow(*database, kHighest, highest)) {
      return unreadable();
    }
    return static_cast<int>(highest[0]);
  }

 private:
  Book_Status unreadable() const {
    return Book_Status::failed(path + ": cannot be read (" + database->error() + ")");
  }

  std::string path;
  std::unique_ptr<Sqlite_Database> database;
  Book_Tally held;  // of the read transaction
  int next = 0;     // the read transaction's next number
};

class Sqlite_Copy_Target : public Book_Copy_Target {
 public:
  Sqlite_Copy_Target(std::string path, const std::vector<std::string>& keep)
      : path(std::move(path)), file(this->path, keep, Output_File::Existing::refuse, 0644) {}

  // Makes the new file a book, ready to take invoices; fails when it cannot.
  Book_Status begin() {
    if (file.refusal() == Output_File::Refusal::existing) {
      return Book_Status::failed(path + ": exists already; a copy is written to a new file only");
    }
    if (file.refusal() != Output_File::Refusal::none) {
      return Book_Status::failed(path + (file.refusal() == Output_File::Refusal::shopFile
                                             ? ": " + file.reason()
                                             : ": cannot be made (" + file.reason() + ")"));
    }
    database =
        std::make_unique<Sqlite_Database>(file.temporaryPath(), Sqlite_Database::Access::readWrite);
    if (!database->isOpen()) {
      return failed(database->error());
    }
    // The pages of a book the shop makes (setUpForCheckouts).
    if (!database->execute("PRAGMA page_size = 1024")) {
      return failed(database->error());
    }
    if (Book_Status made = makeNewSqliteBook(*database, path); !made.ok()) {
      return made;
    }
    // The new file is nobody's book until it takes the target's name, and
    // is removed when the copy fails: it needs no journal, nor a sync
    // before the one of commit().
    if (!database->execute("PRAGMA journal_mode = OFF") ||
        !database->execute("PRAGMA synchronous = OFF") || !database->execute(kCopyCache) ||
        !database->execute("BEGIN")) {
      return failed(database->error());
    }
    insertInvoice = std::make_unique<Sqlite_Statement>(*database, kInsertInvoice);
    insertLine = std::make_unique<Sqlite_Statement>(*database, kInsertLine);
    insertCreditNote = std::make_unique<Sqlite_Statement>(*database, kInsertCreditNote);
    insertCreditLine = std::make_unique<Sqlite_Statement>(*database, kInsertCreditLine);
    if (!insertInvoice->isReady() || !insertLine->isReady() || !insertCreditNote->isReady() ||
        !insertCreditLine->isReady()) {
      return failed(database->error());
    }
    return {};
  }

  Book_Status takeInvoice(const Stored_Invoice& invoice) override {
    Sqlite_Statement& head = *insertInvoice;
    head.bind(1, invoice.invoice);
    head.bind(2, invoice.checkout);
    head.bind(3, invoice.time);
    head.bind(4, invoice.order.till);
    head.bind(5, invoice.order.customerName);
    head.bind(6, invoice.order.address);
    head.bind(7, invoice.order.totalText);
    head.bind(8, static_cast<long long>(invoice.order.total.micros()));
    if (const Sqlite_Status written = head.run(); !written) {
      return failed("invoice " + std::to_string(invoice.invoice) + ": " + written.reason);
    }
    for (const Book_Line& line : invoice.order.lines) {
      Sqlite_Statement& row = *insertLine;
      row.bind(1, invoice.invoice);
      row.bind(2, static_cast<long long>(line.slot));
      row.bind(3, line.product);
      row.bind(4, line.model);
      row.bind(5, line.priceText);
      row.bind(6, static_cast<long long>(line.price.micros()));
      if (const Sqlite_Status written = row.run(); !written) {
        return failed("invoice " + std::to_string(invoice.invoice) + ", slot " +
                      std::to_string(line.slot) + ": " + written.reason);
      }
    }
    return {};
  }

  // A file has no column for the server's role that issued a note: the
  // copy keeps the account that issued it and drops the role.
  Book_Status takeCreditNote(const Stored_Credit_Note& note) override {
    Sqlite_Statement& head = *insertCreditNote;
    head.bind(1, note.number);
    head.bind(2, note.invoice);
    head.bind(3, note.time);
    head.bind(4, note.issuedBy);
    head.bind(5, note.reason);
    head.bind(6, static_cast<long long>(note.amount.micros()));
    const std::string noteName = "credit note " + std::to_string(note.number);
    if (const Sqlite_Status written = head.run(); !written) {
      return failed(noteName + ": " + written.reason);
    }
    for (const int slot : note.slots) {
      Sqlite_Statement& row = *insertCreditLine;
      row.bind(1, note.invoice);
      row.bind(2, static_cast<long long>(slot));
      row.bind(3, note.number);
      if (const Sqlite_Status written = row.run(); !written) {
        return failed(noteName + ", slot " + std::to_string(slot) + ": " + written.reason);
      }
    }
    return {};
  }

  Book_Result<Book_Tally> tally() override {
    Book_Tally tally;
    if (!readTally(*database, tally)) {
      return failed(database->error());
    }
    return tally;
  }

  // The file's invoice counter takes the source's next number, so that a
  // source whose counter stands above its highest (a restored book) goes
  // on where it was.
  Book_Status setNextInvoice(int next) override {
    if (const Sqlite_Status raised = raiseInvoiceCounter(*database, next); !raised) {
      return failed(raised.reason);
    }
    return {};
  }

  Book_Status commit() override {
    insertInvoice.reset();
    insertLine.reset();
    insertCreditNote.reset();
    insertCreditLine.reset();
    if (!database->execute("COMMIT") || !database->execute("PRAGMA journal_mode = DELETE")) {
      return failed(database->error());
    }
    database.reset();
    if (!file.commit()) {
      if (file.refusal() == Output_File::Refusal::existing) {
        return Book_Status::failed(path + ": exists already; a copy is written to a new file only");
      }
      return failed(file.reason());
    }
    return {};
  }

  Book_Result<Book_Tally> tallyCommitted() override {
    if (auto book = openSqliteOrderBookReader(path); !book.ok()) {
      return book.status();
    }
    Sqlite_Database committed(path, Sqlite_Database::Access::readOnly);
    Book_Tally tally;
    if (!committed.isOpen() || !readTally(committed, tally)) {
      return Book_Status::failed(path + ": cannot be read (" + committed.error() + ")");
    }
    return tally;
  }

  Book_Result<int> committedNextInvoice() override {
    Sqlite_Database committed(path, Sqlite_Database::Access::readOnly);
    int next = 0;
    if (!committed.isOpen() || !readNext(committed, next)) {
      return Book_Status::failed(path + ": cannot be read (" + committed.error() + ")");
    }
    return next;
  }

 private:
  Book_Status failed(const std::string& why) const {
    return Book_Status::failed(path + ": the copy failed (" + why + ")");
  }

  std::string path;
  Output_File file;  // before the database: removed after it is closed
  std::unique_ptr<Sqlite_Database> database;
  std::unique_ptr<Sqlite_Statement> insertInvoice;  // before their database's end
  std::unique_ptr<Sqlite_Statement> insertLine;
  std::unique_ptr<Sqlite_Statement> insertCreditNote;
  std::unique_ptr<Sqlite_Statement> insertCreditLine;
};

}  // namespace

Book_Result<std::unique_ptr<Book_Copy_Source>> openSqliteCopySource(const std::string& path) {
  // A book of this release first, as the reports would read it.
  if (auto book = openSqliteOrderBookReader(path); !book.ok()) {
    return book.status();
  }
  auto database = std::make_unique<Sqlite_Database>(path, Sqlite_Database::Access::readOnly);
  if (!database->isOpen()) {
    return Book_Status::failed(path + ": cannot be opened (" + database->error() + ")");
  }
  database->setBusyTimeout(kReaderTimeoutSeconds);
  database->setStepTimeout(kReaderTimeoutSeconds);
  database->execute(kCopyCache);
  auto source = std::make_unique<Sqlite_Copy_Source>(path, std::move(database));
  if (Book_Status begun = source->begin(); !begun.ok()) {
    return begun;
  }
  return std::unique_ptr<Book_Copy_Source>(std::move(source));
}

Book_Result<std::unique_ptr<Book_Copy_Target>> makeSqliteCopyTarget(
    const std::string& path, const std::vector<std::string>& keep) {
  auto target = std::make_unique<Sqlite_Copy_Target>(path, keep);
  if (Book_Status begun = target->begin(); !begun.ok()) {
    return begun;
  }
  return std::unique_ptr<Book_Copy_Target>(std::move(target));
}
