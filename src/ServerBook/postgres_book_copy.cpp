#include "ServerBook/postgres_book_copy.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/internal/pg_text.h"
#include "ServerBook/internal/server_book_open.h"
#include "ServerBook/postgres_order_book.h"

namespace {

// How long a copy waits for each of the server's answers: a pass over a
// book of millions of invoices is one statement.
constexpr int kCopyAnswerSeconds = 600;

// How many invoices the target sends in one statement: the round trips of
// a million invoices become a few hundred, the memory a few MiB.
constexpr std::size_t kInvoicesPerBatch = 2000;

constexpr char kSourceSessionSql[] =
    "SELECT set_config('default_transaction_read_only', 'on', false),"
    " set_config('bytea_output', 'hex', false)";
constexpr char kTargetSessionSql[] = "SELECT set_config('bytea_output', 'hex', false)";

// What a copy's source reads: all the book, its counter included. (Given
// a list of rights, has_table_privilege asks for any one of them.)
constexpr char kMayReadAllSql[] =
    "SELECT has_table_privilege('invoices', 'SELECT')"
    " AND has_table_privilege('invoice_lines', 'SELECT')"
    " AND has_table_privilege('credit_notes', 'SELECT')"
    " AND has_table_privilege('credit_note_lines', 'SELECT')"
    " AND has_table_privilege('invoice_counter', 'SELECT')";
// What a copy's target writes: the account must own the book's tables, as
// the copy sets the lines' foreign key aside while it fills them.
constexpr char kMayTakeCopySql[] =
    "SELECT bool_and(pg_has_role(relowner, 'USAGE')) FROM pg_class"
    " WHERE oid IN ('invoices'::regclass, 'invoice_lines'::regclass,"
    " 'credit_notes'::regclass, 'credit_note_lines'::regclass, 'invoice_counter'::regclass)";

// The lines' foreign key, checked row by row as they go in, costs more
// than all the rest of a copy: it is set aside in the copy's transaction
// and put back, under its own name, once the lines are in, when the
// server checks all of them in one pass.
constexpr char kLinesForeignKeySql[] =
    "SELECT conname FROM pg_constraint WHERE conrelid = 'invoice_lines'::regclass"
    " AND contype = 'f'";

// Every invoice whole with its lines in slot order, amounts in millionths;
// an invoice without lines has one row with NULL line columns.
constexpr char kStoredInvoicesSql[] =
    "SELECT i.invoice, i.checkout,"
    " to_char(i.time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " i.till, i.customer_name, i.address, i.total_text, (i.total * 1000000)::bigint,"
    " l.slot, l.product, l.model, l.price_text, (l.price * 1000000)::bigint"
    " FROM invoices AS i LEFT JOIN invoice_lines AS l ON l.invoice = i.invoice"
    " ORDER BY i.invoice, l.slot";

// Every credit note with the slots it takes back, in slot order, its
// amount in millionths.
constexpr char kStoredCreditNotesSql[] =
    "SELECT c.credit_note, c.invoice,"
    " to_char(c.time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " c.issued_by, c.issued_role, c.reason, (c.amount * 1000000)::bigint,"
    " (SELECT array_agg(n.slot ORDER BY n.slot) FROM credit_note_lines AS n"
    "  WHERE n.credit_note = c.credit_note)"
    " FROM credit_notes AS c ORDER BY c.credit_note";

// The highest number of the book's one sequence, invoice or credit note.
constexpr char kHighestSql[] =
    "SELECT greatest((SELECT coalesce(max(invoice), 0) FROM invoices),"
    " (SELECT coalesce(max(credit_note), 0) FROM credit_notes))";

// What the copy compares, summed by the server, exactly.
constexpr char kTallySql[] =
    "SELECT count(*), (coalesce(sum(total), 0) * 1000000)::bigint,"
    " (SELECT count(*) FROM invoice_lines),"
    " (SELECT (coalesce(sum(price), 0) * 1000000)::bigint FROM invoice_lines),"
    " (SELECT count(*) FROM credit_notes),"
    " (SELECT (coalesce(sum(amount), 0) * 1000000)::bigint FROM credit_notes),"
    " greatest(coalesce(max(invoice), 0), (SELECT coalesce(max(credit_note), 0) FROM"
    " credit_notes))"
    " FROM invoices";
constexpr char kCounterSql[] = "SELECT max(next_invoice) FROM invoice_counter";

// A batch of invoices, and of their lines, each column an array.
constexpr char kInsertInvoicesSql[] =
    "INSERT INTO invoices (invoice, checkout, time, till, customer_name, address, total_text,"
    " total) SELECT * FROM unnest($1::integer[], $2::text[], $3::timestamptz[], $4::bytea[],"
    " $5::bytea[], $6::bytea[], $7::text[], $8::numeric[])";
constexpr char kInsertLinesSql[] =
    "INSERT INTO invoice_lines (invoice, slot, product, model, price_text, price)"
    " SELECT * FROM unnest($1::integer[], $2::integer[], $3::bytea[], $4::bytea[], $5::text[],"
    " $6::numeric[])";
// A batch of credit notes, and of the lines they take back.
constexpr char kInsertCreditNotesSql[] =
    "INSERT INTO credit_notes (credit_note, invoice, time, issued_by, issued_role, reason, amount)"
    " SELECT * FROM unnest($1::integer[], $2::integer[], $3::timestamptz[], $4::bytea[],"
    " $5::text[], $6::bytea[], $7::numeric[])";
constexpr char kInsertCreditLinesSql[] =
    "INSERT INTO credit_note_lines (invoice, slot, credit_note)"
    " SELECT * FROM unnest($1::integer[], $2::integer[], $3::integer[])";
// The counter set to at least $1, and above every invoice and credit note.
constexpr char kSetCounterSql[] =
    "UPDATE invoice_counter SET next_invoice = greatest(next_invoice, $1::integer,"
    " (SELECT coalesce(max(invoice), 0) + 1 FROM invoices),"
    " (SELECT coalesce(max(credit_note), 0) + 1 FROM credit_notes)) RETURNING next_invoice";

int number(const std::optional<std::string>& value) { return static_cast<int>(integerOf(value)); }

// The numbers of an integer array's text ("{0,2,5}"); none for NULL.
std::vector<int> integersOf(const std::optional<std::string>& value) {
  std::vector<int> numbers;
  if (!value) {
    return numbers;
  }
  const char* at = value->c_str();
  while (*at != '\0') {
    if (*at == '-' || (*at >= '0' && *at <= '9')) {
      char* end = nullptr;
      numbers.push_back(static_cast<int>(std::strtol(at, &end, 10)));
      at = end;
    } else {
      ++at;
    }
  }
  return numbers;
}

// The tally of the book on `connection`; fails with the server's reason.
Pg_Status readTally(Pg_Connection& connection, Book_Tally& tally) {
  std::vector<Pg_Row> rows;
  Pg_Status read = connection.run(kTallySql, {}, rows);
  if (read.ok() && (rows.size() != 1 || rows[0].size() != 7)) {
    read = Book_Status::failed("the book's sums cannot be read");
  }
  if (read.ok()) {
    const Pg_Row& row = rows[0];
    tally.lines = {{"invoices", integerOf(row[0]), Money::fromMicros(integerOf(row[1]))},
                   {"product lines", integerOf(row[2]), Money::fromMicros(integerOf(row[3]))},
                   {"credit notes", integerOf(row[4]), Money::fromMicros(integerOf(row[5]))}};
    tally.highest = number(row[6]);
  }
  return read;
}

// The one number in the first column of `sql`'s one row.
Pg_Status readNumber(Pg_Connection& connection, const char* sql, int& value) {
  std::vector<Pg_Row> rows;
  Pg_Status read = connection.run(sql, {}, rows);
  if (read.ok() && (rows.size() != 1 || rows[0].empty() || !rows[0][0])) {
    read = Book_Status::failed("no number where one was expected");
  }
  if (read.ok()) {
    value = number(rows[0][0]);
  }
  return read;
}

// Connects `connection` to its book, making the book in a database that
// has none when `create` is set, and checks that its account has the
// rights `rightsSql` asks for; false with `reason`.
bool openWithRights(Pg_Connection& connection, const std::string& name, bool create,
                    const char* rightsSql, const std::string& lacking, std::string& reason) {
  connection.setDeadline(std::chrono::steady_clock::now() +
                         std::chrono::seconds(kReaderTimeoutSeconds + kDefaultAnswerGraceSeconds));
  std::vector<Pg_Row> rows;
  // Only a database without a book is made one: a book of another version
  // is refused as it stands, not upgraded first.
  bool open = openServerBook(connection, name, false, reason);
  if (!open && create && reason == name + ": holds no order book") {
    open = openServerBook(connection, name, true, reason);
  }
  if (open) {
    const Pg_Status rights = connection.run(rightsSql, {}, rows);
    if (!rights.ok()) {
      reason = name + ": cannot be used for the copy (" + rights.message() + ")";
      open = false;
    } else if (!answersTrue(rows)) {
      reason = name + ": its account " + lacking;
      open = false;
    }
  }
  connection.clearDeadline();
  return open;
}

class Postgres_Copy_Source : public Book_Copy_Source {
 public:
  Postgres_Copy_Source(std::string name, std::unique_ptr<Pg_Connection> connection)
      : name(std::move(name)), connection(std::move(connection)) {}

  // Begins the one snapshot of the whole copy.
  Book_Status begin() {
    std::vector<Pg_Row> rows;
    Pg_Status read = connection->run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, rows);
    if (read.ok()) {
      read = readTally(*connection, held);
    }
    if (read.ok()) {
      read = readNumber(*connection, kCounterSql, counter);
    }
    return read.ok() ? Book_Status() : unreadable(read.message());
  }

  Book_Status forEachStoredInvoice(const Take_Invoice& take) override {
    Stored_Invoice invoice;
    bool collecting = false;
    Book_Status stopped;  // the first invoice `take` did not take
    const auto handOver = [&] {
      if (collecting && stopped.ok()) {
        stopped = take(invoice);
      }
    };
    const Book_Status read = connection->stream(kStoredInvoicesSql, {}, [&](const Pg_Row& row) {
      // Once the copy stops, the rest of the rows are passed over.
      if (!stopped.ok()) {
        return;
      }
      const int number = ::number(row[0]);
      if (!collecting || number != invoice.invoice) {
        handOver();
        collecting = true;
        invoice.invoice = number;
        invoice.checkout = row[1].value_or("");
        invoice.time = row[2].value_or("");
        invoice.order.till = bytesOf(row[3]);
        invoice.order.customerName = bytesOf(row[4]);
        invoice.order.address = bytesOf(row[5]);
        invoice.order.totalText = row[6].value_or("");
        invoice.order.total = Money::fromMicros(integerOf(row[7]));
        invoice.order.lines.clear();
      }
      if (row[8]) {
        Book_Line line;
        line.slot = ::number(row[8]);
        line.product = bytesOf(row[9]);
        line.model = bytesOf(row[10]);
        line.priceText = row[11].value_or("");
        line.price = Money::fromMicros(integerOf(row[12]));
        invoice.order.lines.push_back(std::move(line));
      }
    });
    if (!read.ok()) {
      return unreadable(read.message());
    }
    handOver();
    return stopped;
  }

  Book_Status forEachStoredCreditNote(const Take_Credit_Note& take) override {
    Stored_Credit_Note note;
    Book_Status stopped;  // the first credit note `take` did not take
    const Book_Status read = connection->stream(kStoredCreditNotesSql, {}, [&](const Pg_Row& row) {
      if (!stopped.ok()) {
        return;
      }
      note.number = ::number(row[0]);
      note.invoice = ::number(row[1]);
      note.time = row[2].value_or("");
      note.issuedBy = bytesOf(row[3]);
      note.role = row[4].value_or("");
      note.reason = bytesOf(row[5]);
      note.amount = Money::fromMicros(integerOf(row[6]));
      note.slots = integersOf(row[7]);
      stopped = take(note);
    });
    if (!read.ok()) {
      return unreadable(read.message());
    }
    return stopped;
  }

  Book_Result<Book_Tally> tally() override { return held; }

  Book_Result<int> nextInvoice() override {
    const int afterHighest = held.highest > 0 ? held.highest + 1 : kFirstInvoiceNumber;
    return counter > afterHighest ? counter : afterHighest;
  }

  Book_Result<int> finishAndReadHighest() override {
    std::vector<Pg_Row> rows;
    connection->run("COMMIT", {}, rows);
    int highest = 0;
    if (const Pg_Status read = readNumber(*connection, kHighestSql, highest); !read.ok()) {
      return unreadable(read.message());
    }
    return highest;
  }

 private:
  Book_Status unreadable(const std::string& why) const {
    return Book_Status::failed(name + ": cannot be read (" + why + ")");
  }

  std::string name;
  std::unique_ptr<Pg_Connection> connection;
  Book_Tally held;  // of the snapshot
  int counter = 0;  // the snapshot's invoice_counter
};

// The columns of a batch, each the text of an array literal being built.
struct Invoice_Batch {
  std::size_t invoices = 0;
  std::string numbers, checkouts, times, tills, names, addresses, totalTexts, totals;
  std::size_t lines = 0;
  std::string lineInvoices, slots, products, models, priceTexts, prices;
};

// As Invoice_Batch, for credit notes and the lines they take back.
struct Credit_Note_Batch {
  std::size_t notes = 0;
  std::string numbers, invoices, times, issuers, roles, reasons, amounts;
  std::size_t lines = 0;
  std::string lineInvoices, slots, lineNotes;
};

// Appends `element` to the array literal `array`.
void append(std::string& array, const std::string& element) {
  if (!array.empty()) {
    array += ',';
  }
  array += element;
}

// `name` as a quoted SQL identifier.
std::string identifier(const std::string& name) {
  std::string quotedName = "\"";
  for (const char character : name) {
    quotedName += character;
    if (character == '"') {
      quotedName += '"';
    }
  }
  return quotedName + '"';
}

// `bytes` as an element of a bytea array: "\\x..." in the literal is the
// bytea input "\x...".
std::string byteaElement(const std::string& bytes) { return quoted("\\x" + hexOf(bytes)); }

// The arrays of `columns` as parameters.
std::vector<Pg_Param> arrays(std::initializer_list<const std::string*> columns) {
  std::vector<Pg_Param> params;
  for (const std::string* column : columns) {
    params.push_back({"{" + *column + "}", false});
  }
  return params;
}

// Until commit() the copy is one transaction, which the server rolls back
// when the connection ends.
class Postgres_Copy_Target : public Book_Copy_Target {
 public:
  Postgres_Copy_Target(std::string name, std::unique_ptr<Pg_Connection> connection)
      : name(std::move(name)), connection(std::move(connection)) {}

  // Begins the copy's transaction, holding the counter against the tills,
  // and refuses a book that holds anything.
  Book_Status begin() {
    std::vector<Pg_Row> rows;
    Pg_Status begun = connection->run("BEGIN", {}, rows);
    // A till's checkout takes the counter's row first: it waits here until
    // the copy has set the counter, and so takes the number after the copy.
    if (begun.ok()) {
      begun = connection->run("LOCK TABLE invoice_counter IN EXCLUSIVE MODE", {}, rows);
    }
    Book_Tally held;
    if (begun.ok()) {
      begun = readTally(*connection, held);
    }
    if (begun.ok()) {
      begun = connection->run(kLinesForeignKeySql, {}, rows);
    }
    if (begun.ok() && (rows.size() != 1 || !rows[0][0])) {
      begun = Book_Status::failed("its invoice_lines has not one foreign key");
    }
    if (begun.ok()) {
      foreignKey = *rows[0][0];
      begun = connection->run("ALTER TABLE invoice_lines DROP CONSTRAINT " + identifier(foreignKey),
                              {}, rows);
    }
    if (!begun.ok()) {
      return failed(begun.message());
    }
    for (const Tally_Line& line : held.lines) {
      if (line.count > 0) {
        return Book_Status::failed(name + ": holds " + countText(line) +
                                   " already; a copy goes into an empty book only");
      }
    }
    return {};
  }

  Book_Status takeInvoice(const Stored_Invoice& invoice) override {
    Invoice_Batch& b = batch;
    const std::string number = std::to_string(invoice.invoice);
    append(b.numbers, number);
    append(b.checkouts, quoted(invoice.checkout));
    append(b.times, quoted(invoice.time));
    append(b.tills, byteaElement(invoice.order.till));
    append(b.names, byteaElement(invoice.order.customerName));
    append(b.addresses, byteaElement(invoice.order.address));
    append(b.totalTexts, quoted(invoice.order.totalText));
    append(b.totals, invoice.order.total.trimmedText());
    ++b.invoices;
    for (const Book_Line& line : invoice.order.lines) {
      append(b.lineInvoices, number);
      append(b.slots, std::to_string(line.slot));
      append(b.products, byteaElement(line.product));
      append(b.models, byteaElement(line.model));
      append(b.priceTexts, quoted(line.priceText));
      append(b.prices, line.price.trimmedText());
      ++b.lines;
    }
    return b.invoices < kInvoicesPerBatch ? Book_Status() : flush();
  }

  // A note from a file, which records no role, is recorded with none, as
  // the file had it: the copy's own account did not issue it.
  Book_Status takeCreditNote(const Stored_Credit_Note& note) override {
    Credit_Note_Batch& b = credits;
    const std::string number = std::to_string(note.number);
    append(b.numbers, number);
    append(b.invoices, std::to_string(note.invoice));
    append(b.times, quoted(note.time));
    append(b.issuers, byteaElement(note.issuedBy));
    append(b.roles, quoted(note.role));
    append(b.reasons, byteaElement(note.reason));
    append(b.amounts, note.amount.trimmedText());
    ++b.notes;
    for (const int slot : note.slots) {
      append(b.lineInvoices, std::to_string(note.invoice));
      append(b.slots, std::to_string(slot));
      append(b.lineNotes, number);
      ++b.lines;
    }
    return b.notes < kInvoicesPerBatch ? Book_Status() : flush();
  }

  Book_Result<Book_Tally> tally() override {
    if (Book_Status checked = putForeignKeyBack(); !checked.ok()) {
      return checked;
    }
    Book_Tally tally;
    if (const Pg_Status read = readTally(*connection, tally); !read.ok()) {
      return failed(read.message());
    }
    return tally;
  }

  Book_Status setNextInvoice(int next) override {
    if (Book_Status checked = putForeignKeyBack(); !checked.ok()) {
      return checked;
    }
    std::vector<Pg_Row> rows;
    Pg_Status set = connection->run(kSetCounterSql, {{std::to_string(next), false}}, rows);
    if (set.ok() && rows.size() != 1) {
      set = Book_Status::failed("its invoice_counter does not hold one number");
    }
    return set.ok() ? Book_Status() : failed(set.message());
  }

  Book_Status commit() override {
    if (Book_Status checked = putForeignKeyBack(); !checked.ok()) {
      return checked;
    }
    std::vector<Pg_Row> rows;
    const Pg_Status done = connection->run("COMMIT", {}, rows);
    if (done.code() == Book_Status::Code::uncertain) {
      return {Book_Status::Code::uncertain,
              name + ": the answer to the copy's commit was lost (" + done.message() +
                  "); look at what the book holds before copying again"};
    }
    if (!done.ok()) {
      return failed(done.message());
    }
    return {};
  }

  Book_Result<Book_Tally> tallyCommitted() override {
    Book_Tally tally;
    if (const Pg_Status read = readTally(*connection, tally); !read.ok()) {
      return Book_Status::failed(name + ": cannot be read (" + read.message() + ")");
    }
    return tally;
  }

  Book_Result<int> committedNextInvoice() override {
    int next = 0;
    if (const Pg_Status read = readNumber(*connection, kCounterSql, next); !read.ok()) {
      return Book_Status::failed(name + ": cannot be read (" + read.message() + ")");
    }
    return next;
  }

 private:
  // Sends what is left of the batch and puts the lines' foreign key back,
  // unless it is back already: the server checks every line then.
  Book_Status putForeignKeyBack() {
    if (Book_Status sent = flush(); !sent.ok() || foreignKey.empty()) {
      return sent;
    }
    std::vector<Pg_Row> rows;
    const Pg_Status restored =
        connection->run("ALTER TABLE invoice_lines ADD CONSTRAINT " + identifier(foreignKey) +
                            " FOREIGN KEY (invoice) REFERENCES invoices (invoice)",
                        {}, rows);
    if (!restored.ok()) {
      return failed(restored.message());
    }
    foreignKey.clear();
    return {};
  }

  // Sends the invoices taken, then the credit notes, which refer to them.
  Book_Status flush() {
    if (Book_Status sent = flushInvoices(); !sent.ok()) {
      return sent;
    }
    return flushCreditNotes();
  }

  // Sends the batch's invoices, then their lines.
  Book_Status flushInvoices() {
    if (batch.invoices == 0) {
      return {};
    }
    const Invoice_Batch& b = batch;
    std::vector<Pg_Row> rows;
    Pg_Status sent = connection->run(kInsertInvoicesSql,
                                     arrays({&b.numbers, &b.checkouts, &b.times, &b.tills, &b.names,
                                             &b.addresses, &b.totalTexts, &b.totals}),
                                     rows);
    if (sent.ok() && b.lines > 0) {
      sent = connection->run(
          kInsertLinesSql,
          arrays({&b.lineInvoices, &b.slots, &b.products, &b.models, &b.priceTexts, &b.prices}),
          rows);
    }
    batch = Invoice_Batch();
    return sent.ok() ? Book_Status() : failed(sent.message());
  }

  // Sends the batch's credit notes, then their lines.
  Book_Status flushCreditNotes() {
    if (credits.notes == 0) {
      return {};
    }
    const Credit_Note_Batch& b = credits;
    std::vector<Pg_Row> rows;
    Pg_Status sent = connection->run(
        kInsertCreditNotesSql,
        arrays({&b.numbers, &b.invoices, &b.times, &b.issuers, &b.roles, &b.reasons, &b.amounts}),
        rows);
    if (sent.ok() && b.lines > 0) {
      sent = connection->run(kInsertCreditLinesSql,
                             arrays({&b.lineInvoices, &b.slots, &b.lineNotes}), rows);
    }
    credits = Credit_Note_Batch();
    return sent.ok() ? Book_Status() : failed(sent.message());
  }

  Book_Status failed(const std::string& why) const {
    return Book_Status::failed(name + ": the copy failed (" + why + ")");
  }

  std::string name;
  std::unique_ptr<Pg_Connection> connection;
  Invoice_Batch batch;        // taken, not yet sent
  Credit_Note_Batch credits;  // taken, not yet sent
  std::string foreignKey;     // the name of the lines' foreign key while it is set aside
};

// A connection for a copy to the book `uri` names, or why there is none.
std::unique_ptr<Pg_Connection> copyConnection(const std::string& uri, const char* sessionSql,
                                              std::string& reason) {
  if (!Pg_Connection::validUri(uri, reason)) {
    reason = postgresBookName(uri) + ": " + reason;
    return nullptr;
  }
  return std::make_unique<Pg_Connection>(uri, kReaderTimeoutSeconds, kCopyAnswerSeconds,
                                         sessionSql);
}

}  // namespace

Book_Result<std::unique_ptr<Book_Copy_Source>> openPostgresCopySource(const std::string& uri) {
  const std::string name = postgresBookName(uri);
  std::string reason;
  std::unique_ptr<Pg_Connection> connection = copyConnection(uri, kSourceSessionSql, reason);
  if (!connection ||
      !openWithRights(*connection, name, false, kMayReadAllSql,
                      "may not read all of the book for a copy (it needs SELECT on invoices, "
                      "invoice_lines, credit_notes, credit_note_lines and invoice_counter): copy "
                      "with the owner's account, or grant the reader's SELECT on "
                      "invoice_counter",
                      reason)) {
    return Book_Status::failed(reason);
  }
  auto source = std::make_unique<Postgres_Copy_Source>(name, std::move(connection));
  if (Book_Status begun = source->begin(); !begun.ok()) {
    return begun;
  }
  return std::unique_ptr<Book_Copy_Source>(std::move(source));
}

Book_Result<std::unique_ptr<Book_Copy_Target>> openPostgresCopyTarget(const std::string& uri) {
  const std::string name = postgresBookName(uri);
  std::string reason;
  std::unique_ptr<Pg_Connection> connection = copyConnection(uri, kTargetSessionSql, reason);
  if (!connection ||
      !openWithRights(*connection, name, true, kMayTakeCopySql,
                      "does not own the book's tables, as an account that takes a copy must: "
                      "copy with the account that made them",
                      reason)) {
    return Book_Status::failed(reason);
  }
  auto target = std::make_unique<Postgres_Copy_Target>(name, std::move(connection));
  if (Book_Status begun = target->begin(); !begun.ok()) {
    return begun;
  }
  return std::unique_ptr<Book_Copy_Target>(std::move(target));
}
