/*
 * Issues credit notes against invoices in a PostgreSQL book and reads them back, whole or as sums
 * for the takings. Issuing is one transaction: take the number, read the invoice and its lines,
 * choose the lines to take back, insert the note and its lines; a failed step rolls everything
 * back. Reading streams joined rows, one per line taken back, so both readers rely on rows
 * arriving in note order to tell where one note ends and the next begins.
 */
#include "ServerBook/internal/server_credit_notes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "OrderBook/book_time.h"
#include "OrderBook/credit_takings.h"
#include "ServerBook/internal/pg_text.h"

namespace {

// Amounts come as whole millionths, times in the book's form, texts as bytea
// in hex (the session's bytea_output).

// The counter's row lock is taken first: two owners, or an owner and a
// till, take turns from here to the commit, and each reads the lines still
// free after the other's commit. A rollback gives the number back.
constexpr char kTakeNumber[] =
    "UPDATE invoice_counter SET next_invoice = next_invoice + 1 RETURNING next_invoice - 1";
constexpr char kInvoiceOf[] =
    "SELECT till, customer_name, address FROM invoices WHERE invoice = $1::integer";
constexpr char kIsCreditNote[] = "SELECT 1 FROM credit_notes WHERE credit_note = $1::integer";
// The LEFT JOIN keeps lines that no credit note has taken back; their last column is NULL, which
// is how issueInTransaction tells free lines from spent ones.
constexpr char kLinesOf[] =
    "SELECT l.slot, l.product, l.model, l.price_text, (l.price * 1000000)::bigint, c.credit_note"
    " FROM invoice_lines AS l LEFT JOIN credit_note_lines AS c"
    " ON c.invoice = l.invoice AND c.slot = l.slot WHERE l.invoice = $1::integer ORDER BY l.slot";
// max() gives one row even when nothing matches, with NULL in it, so the caller tests the value
// and not just the row.
constexpr char kCreditNoteOf[] =
    "SELECT max(credit_note) FROM credit_notes WHERE invoice = $1::integer";
// The server supplies the time and the role, and RETURNING hands them back, so the returned note
// carries what was stored.
constexpr char kInsertNote[] =
    "INSERT INTO credit_notes (credit_note, invoice, issued_by, issued_role, reason, amount)"
    " VALUES ($1::integer, $2::integer, $3::bytea, current_user, $4::bytea, $5::numeric)"
    " RETURNING to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), issued_role";
constexpr char kInsertLines[] =
    "INSERT INTO credit_note_lines (invoice, slot, credit_note)"
    " SELECT $1::integer, slot, $2::integer FROM unnest($3::integer[]) AS slot";

// A note that takes back three lines comes as three rows with the same first ten columns; one
// without lines comes as a single row whose line columns are NULL. readServerCreditNotes reads the
// columns by position, so the two must change together.
constexpr char kNotesSql[] =
    "SELECT c.credit_note, c.invoice,"
    " to_char(c.time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " c.issued_by, c.issued_role, c.reason, (c.amount * 1000000)::bigint, i.till, i.customer_name,"
    " i.address,"
    " l.slot, l.product, l.model, l.price_text, (l.price * 1000000)::bigint"
    " FROM credit_notes AS c JOIN invoices AS i ON i.invoice = c.invoice"
    " LEFT JOIN credit_note_lines AS n ON n.credit_note = c.credit_note"
    " LEFT JOIN invoice_lines AS l ON l.invoice = n.invoice AND l.slot = n.slot";

// The credit notes issued from $1 up to $2, with their invoices' tills and
// the lines they take back.
constexpr char kCreditTakingsSql[] =
    "SELECT c.credit_note, to_char(c.time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " i.till, (c.amount * 1000000)::bigint, l.product, l.model, (l.price * 1000000)::bigint"
    " FROM credit_notes AS c JOIN invoices AS i ON i.invoice = c.invoice"
    " LEFT JOIN credit_note_lines AS n ON n.credit_note = c.credit_note"
    " LEFT JOIN invoice_lines AS l ON l.invoice = n.invoice AND l.slot = n.slot"
    " WHERE c.time >= $1::timestamptz AND c.time < $2::timestamptz ORDER BY c.credit_note";

// The line in columns `first` to `first` + 4 of `row`.
Receipt_Line lineOf(const Pg_Row& row, std::size_t first) {
  Receipt_Line line;
  line.slot = static_cast<int>(integerOf(row[first]));
  line.product = bytesOf(row[first + 1]);
  line.model = bytesOf(row[first + 2]);
  line.priceText = row[first + 3].value_or("");
  line.price = Money::fromMicros(integerOf(row[first + 4]));
  return line;
}

}  // namespace

const char kMayIssueCreditNotesSql[] =
    "SELECT has_table_privilege('invoice_counter', 'SELECT, UPDATE')"
    " AND has_table_privilege('invoices', 'SELECT')"
    " AND has_table_privilege('invoice_lines', 'SELECT')"
    " AND has_table_privilege('credit_notes', 'SELECT, INSERT')"
    " AND has_table_privilege('credit_note_lines', 'SELECT, INSERT')";

Server_Credit_Note_Book::Server_Credit_Note_Book(std::string name,
                                                 std::unique_ptr<Pg_Connection> connection)
    : name(std::move(name)), connection(std::move(connection)) {}

Book_Status Server_Credit_Note_Book::refused(const std::string& why) const {
  return Book_Status::failed(name + ": " + why);
}

Book_Result<Credit_Note> Server_Credit_Note_Book::issue(const Credit_Request& request) {
  std::vector<Pg_Row> rows;
  if (const Pg_Status begun = connection->run("BEGIN", {}, rows); !begun.ok()) {
    return refused("no credit note was recorded (" + begun.message() + ")");
  }
  Book_Result<Credit_Note> issued = issueInTransaction(request);
  if (issued.ok()) {
    // A commit whose answer is lost leaves the note unknown: the owner
    // looks at the book (list) before issuing it again.
    if (const Pg_Status committed = connection->run("COMMIT", {}, rows); !committed.ok()) {
      return refused("the credit note may not have been recorded (" + committed.message() +
                     "); see the book's list before issuing it again");
    }
    return issued;
  }
  // The rollback's own result is not looked at: `issued` already holds the reason the owner needs.
  connection->run("ROLLBACK", {}, rows);
  return issued;
}

Book_Result<Credit_Note> Server_Credit_Note_Book::issueInTransaction(
    const Credit_Request& request) {
  std::vector<Pg_Row> rows;
  const std::string invoiceNumber = std::to_string(request.invoice);
  // The steps share `rows`, so what a query returned must be copied out before the next run. A
  // failure is returned at once, as PostgreSQL refuses further statements in a transaction after
  // an error.
  const auto run = [&](const char* sql, const std::vector<Pg_Param>& params, Book_Status& failure) {
    const Pg_Status ran = connection->run(sql, params, rows);
    if (!ran.ok()) {
      failure = refused("no credit note was recorded (" + ran.message() + ")");
    }
    return ran.ok();
  };
  Book_Status failure;
  Credit_Note note;
  note.invoice = request.invoice;
  if (!run(kTakeNumber, {}, failure)) {
    return failure;
  }
  // A counter at 42 is raised to 43 and returns 43 - 1 = 42, this note's number. An empty table
  // updates no row and several rows would give several numbers, so anything but one row ends the
  // attempt.
  if (rows.size() != 1 || !rows[0][0]) {
    return refused("no credit note was recorded (the book has no invoice counter)");
  }
  note.number = static_cast<int>(integerOf(rows[0][0]));
  if (!run(kInvoiceOf, {{invoiceNumber, false}}, failure)) {
    return failure;
  }
  // Invoices and credit notes draw their numbers from the same counter, so a number that is no
  // invoice may be a credit note; the second query only serves to give the owner a more exact
  // message.
  if (rows.empty()) {
    if (!run(kIsCreditNote, {{invoiceNumber, false}}, failure)) {
      return failure;
    }
    if (!rows.empty()) {
      return refused(invoiceNumber + " is a credit note; only an invoice can be credited");
    }
    return Book_Status(Book_Status::Code::notFound, name + ": holds no invoice " + invoiceNumber);
  }
  note.till = bytesOf(rows[0][0]);
  note.customerName = bytesOf(rows[0][1]);
  note.address = bytesOf(rows[0][2]);
  if (!run(kLinesOf, {{invoiceNumber, false}}, failure)) {
    return failure;
  }
  std::vector<Creditable_Line> lines;
  lines.reserve(rows.size());
  for (const Pg_Row& row : rows) {
    lines.push_back({lineOf(row, 0), row[5] ? integerOf(row[5]) : 0});
  }
  // An invoice without lines has no slot that could show it as credited, so the notes against it
  // are looked up instead.
  bool creditedWithoutLines = false;
  if (lines.empty()) {
    if (!run(kCreditNoteOf, {{invoiceNumber, false}}, failure)) {
      return failure;
    }
    creditedWithoutLines = !rows.empty() && rows[0][0].has_value();
  }
  // Decides on the lines as they stand under the counter's lock and puts the chosen lines and the
  // amount into `note`, which the inserts below use.
  if (std::string why; !chooseLinesToTakeBack(request, lines, creditedWithoutLines, note, why)) {
    return refused(why);
  }
  note.issuedBy = request.issuedBy;
  note.reason = request.reason;
  if (!run(kInsertNote,
           {{std::to_string(note.number), false},
            {invoiceNumber, false},
            {note.issuedBy, true},
            {note.reason, true},
            {note.amount.trimmedText(), false}},
           failure)) {
    return failure;
  }
  if (rows.size() == 1) {
    note.time = rows[0][0].value_or("");
    note.role = rows[0][1].value_or("");
  }
  // Slots 1 and 3 become "1,3" and are sent as "{1,3}", so one statement inserts all lines. A note
  // without lines skips the insert.
  std::string slotArray;
  for (const Receipt_Line& line : note.lines) {
    slotArray += (slotArray.empty() ? "" : ",") + std::to_string(line.slot);
  }
  if (!note.lines.empty() && !run(kInsertLines,
                                  {{invoiceNumber, false},
                                   {std::to_string(note.number), false},
                                   {"{" + slotArray + "}", false}},
                                  failure)) {
    return failure;
  }
  return note;
}

Book_Status readServerCreditNotes(Pg_Connection& connection, Server_Credit_Filter filter, int value,
                                  const std::function<void(const Credit_Note&)>& visit) {
  std::string sql = kNotesSql;
  std::vector<Pg_Param> params;
  if (filter != Server_Credit_Filter::all) {
    sql += filter == Server_Credit_Filter::number ? " WHERE c.credit_note = $1::integer"
                                                  : " WHERE c.invoice = $1::integer";
    params.push_back({std::to_string(value), false});
  }
  // Folding needs all rows of a note next to each other; without this order a note's lines could
  // be split up.
  sql += " ORDER BY c.credit_note, n.slot";
  Credit_Note_Folding folding(visit);
  Pg_Status read = connection.stream(sql, params, [&folding](const Pg_Row& row) {
    if (Credit_Note* note = folding.row(static_cast<int>(integerOf(row[0])))) {
      note->invoice = static_cast<int>(integerOf(row[1]));
      note->time = row[2].value_or("");
      note->issuedBy = bytesOf(row[3]);
      note->role = row[4].value_or("");
      note->reason = bytesOf(row[5]);
      note->amount = Money::fromMicros(integerOf(row[6]));
      note->till = bytesOf(row[7]);
      note->customerName = bytesOf(row[8]);
      note->address = bytesOf(row[9]);
    }
    if (row[10]) {
      folding.addLine(lineOf(row, 10));
    }
  });
  if (!read.ok()) {
    return read;
  }
  // No later number follows the last note to close it, so it has to be finished here; a failed
  // read returns before this.
  folding.finish();
  return {};
}

// Sums into `credits` first and folds into `takings` at the end, so a failed read or a sum that
// overflows during the stream leaves `takings` as it was.
bool addServerCreditNotes(Pg_Connection& connection, const Takings_Request& request,
                          Takings& takings, std::string& why) {
  // Every time of the book lies from 1970 up to kEndOfBookTimes, as in the
  // invoices' query.
  const auto rangeEnd = [](std::int64_t instant) -> std::string {
    if (instant <= 0) {
      return "-infinity";
    }
    return instant >= kEndOfBookTimes ? "infinity" : bookTimeText(instant);
  };
  Credit_Takings credits(request.dayOf);
  // Starts at 0 because the counter's numbers lie above 0, so the first row opens a note.
  std::int64_t note = 0;
  bool within = true;
  const Pg_Status read = connection.stream(
      kCreditTakingsSql,
      {{request.from ? rangeEnd(*request.from) : "-infinity", false},
       {request.to ? rangeEnd(*request.to) : "infinity", false}},
      [&](const Pg_Row& row) {
        // The callback returns nothing and cannot stop the stream, so after an overflow the
        // remaining rows are passed over.
        if (!within) {
          return;
        }
        // A note of 30.00 with two lines comes as two rows, each with the amount; adding it at the
        // change of number counts 30.00, not 60.00.
        if (integerOf(row[0]) != note) {
          note = integerOf(row[0]);
          within = credits.addCreditNote(readBookTime(row[1].value_or("")).value_or(0),
                                         bytesOf(row[2]), Money::fromMicros(integerOf(row[3])));
        }
        if (within && row[4]) {
          within = credits.addLine(bytesOf(row[4]), bytesOf(row[5]),
                                   Money::fromMicros(integerOf(row[6])));
        }
      });
  if (!read.ok()) {
    why = read.message();
    return false;
  }
  if (!within || !credits.foldInto(takings)) {
    why = "the takings add up to more than an amount can hold";
    return false;
  }
  return true;
}
