#include "ServerBook/postgres_order_book.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "OrderBook/book_schema.h"
#include "OrderBook/book_time.h"
#include "OrderBook/checkout_mark.h"
#include "OrderBook/invoice_folding.h"
#include "ServerBook/internal/credit_note_tables.h"
#include "ServerBook/internal/invoice_counter.h"
#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/internal/pg_text.h"
#include "ServerBook/internal/server_book_open.h"
#include "ServerBook/internal/server_credit_notes.h"
#include "ServerBook/internal/span_takings.h"
#include "Text/visible_text.h"

namespace {

// Key of the advisory lock under which one shop at a time creates the schema.
constexpr char kSchemaLockKey[] = "7468655";

// The server's codes of the refusals that the book tells apart.
constexpr char kUndefinedTable[] = "42P01";         // no book in the database yet
constexpr char kInsufficientPrivilege[] = "42501";  // an account that may not upgrade
constexpr char kCheckViolation[] = "23514";         // kRecordSql's guard of the numbers

// Customers' and products' texts are kept as bytea: they are the bytes that
// were typed or read from the catalogue, in no particular encoding, and must
// come back unchanged. The checkout column holds a random mark of each
// checkout attempt: when the answer to a checkout is lost, the next attempt
// of the same order finds its earlier self by it instead of recording the
// order twice.
// Amounts are exact, numeric with six decimals, beside their texts as
// printed; the time index serves reports of a range of days.
const char* const kCreateSchema[] = {
    "CREATE TABLE book_version (version integer NOT NULL)",
    "CREATE TABLE invoice_counter (next_invoice integer NOT NULL)",
    "CREATE TABLE invoices ("
    " invoice integer PRIMARY KEY CHECK (invoice > 0),"
    " checkout text NOT NULL UNIQUE,"
    " time timestamp with time zone NOT NULL DEFAULT now(),"
    " till bytea NOT NULL,"
    " customer_name bytea NOT NULL,"
    " address bytea NOT NULL,"
    " total_text text NOT NULL,"
    " total numeric(30, 6) NOT NULL)",
    "CREATE TABLE invoice_lines ("
    " invoice integer NOT NULL REFERENCES invoices (invoice),"
    " slot integer NOT NULL,"
    " product bytea NOT NULL,"
    " model bytea NOT NULL,"
    " price_text text NOT NULL,"
    " price numeric(30, 6) NOT NULL,"
    " PRIMARY KEY (invoice, slot))",
    "CREATE INDEX invoices_by_time ON invoices (time)",
};

// A version 1 book made current, in the transaction that holds the schema
// lock. Its prices were the shop's float widened to double: as real, the
// server writes each in the shortest digits that read back as that float
// (extra_float_digits 1), which are the amount it stood for, rounded to whole
// millionths where finer. Each total is the sum of its lines; the till of the
// old invoices is not known. What it cannot take over exactly (a price
// beyond the range of Money, kVersion1Faults) stops it first.
const char* const kUpgradeVersion1[] = {
    "SET LOCAL extra_float_digits = 1",
    "ALTER TABLE invoices ADD CONSTRAINT invoices_invoice_check CHECK (invoice > 0),"
    " ADD COLUMN till bytea NOT NULL DEFAULT ''::bytea,"
    " ADD COLUMN total numeric(30, 6)",
    "ALTER TABLE invoices ALTER COLUMN till DROP DEFAULT",
    "ALTER TABLE invoice_lines ALTER COLUMN price TYPE numeric(30, 6)"
    " USING round(price::real::text::numeric, 6)",
    "UPDATE invoices SET total = coalesce((SELECT sum(l.price) FROM invoice_lines AS l"
    " WHERE l.invoice = invoices.invoice), 0)",
    "ALTER TABLE invoices ALTER COLUMN total SET NOT NULL",
    "CREATE INDEX invoices_by_time ON invoices (time)",
};
// What a version 1 book cannot hold that the server would store all the
// same, each query giving the first such row as one line's words: an
// invoice number or slot below the book's, a time beyond the years the book
// stores, a price that is no number or beyond the range of Money (a double
// beyond a float's range is so without being made one). Each names the
// invoice and slot and quotes the value as stored, a double in its shortest
// digits (extra_float_digits 1), a time in UTC.
const char* const kVersion1Faults[] = {
    "SET LOCAL extra_float_digits = 1",
    "SET LOCAL TIME ZONE 'UTC'",
    "SELECT 'invoice ' || invoice || ' is beyond the numbers an invoice can take,"
    " 1 to 2147483647' FROM invoices WHERE invoice < 1 ORDER BY invoice LIMIT 1",
    "SELECT 'invoice ' || invoice || ', slot ' || slot ||"
    " ', is beyond the slots a line can take, 0 to 2147483647' FROM invoice_lines"
    " WHERE slot < 0 ORDER BY invoice, slot LIMIT 1",
    "SELECT 'invoice ' || invoice || ' has a time not in the book''s form: ' || time"
    " FROM invoices WHERE NOT (time >= '1970-01-01T00:00:00Z' AND time < '10000-01-01T00:00:00Z')"
    " ORDER BY invoice LIMIT 1",
    "SELECT 'invoice ' || invoice || ', slot ' || slot ||"
    " CASE WHEN price = 'NaN' THEN ', has a price that is no number: '"
    " ELSE ', has a price beyond what this release holds exactly: ' END || price"
    " FROM invoice_lines WHERE CASE WHEN price = 'NaN' OR abs(price) > 3.4028234663852886e38"
    " THEN true ELSE abs(round(price::real::text::numeric, 6)) > 10000000000 END"
    " ORDER BY invoice, slot LIMIT 1",
};

// One checkout in one statement, so in one transaction: the next number from
// the counter (whose row lock makes shops take turns, and which a rollback
// gives back, so numbers have no gaps), the invoice and its lines. When an
// invoice with this checkout mark is in the book already, the counter is left
// alone and that invoice's number is the answer.
// A number not above $12, the highest this till has printed, goes in as 0,
// which the invoices' check refuses: a book gone backwards gives no number,
// and the whole statement rolls back. An invoice found by its mark takes a
// transaction number, so that its commit, like a new invoice's, waits for a
// synchronous standby: an earlier attempt whose wait was cancelled may have
// been committed on the primary alone.
constexpr char kRecordSql[] =
    "WITH prior AS (SELECT invoice FROM invoices WHERE checkout = $1::text),"
    " taken AS (UPDATE invoice_counter SET next_invoice = next_invoice + 1"
    "  WHERE NOT EXISTS (SELECT 1 FROM prior) RETURNING next_invoice - 1 AS invoice),"
    " saved AS (INSERT INTO invoices (invoice, checkout, till, customer_name, address,"
    "   total_text, total)"
    "  SELECT CASE WHEN invoice > $12::integer THEN invoice ELSE 0 END, $1::text, $2::bytea,"
    "   $3::bytea, $4::bytea, $5::text, $6::numeric"
    "  FROM taken),"
    " lines AS (INSERT INTO invoice_lines (invoice, slot, product, model, price_text, price)"
    "  SELECT taken.invoice, line.slot, line.product, line.model, line.price_text, line.price"
    "  FROM taken, unnest($7::integer[], $8::bytea[], $9::bytea[], $10::text[],"
    "   $11::numeric[]) AS line (slot, product, model, price_text, price))"
    " SELECT invoice FROM taken UNION ALL SELECT invoice FROM prior WHERE txid_current() > 0";

// Everything a checkout needs, as has_*_privilege sees it for the account.
constexpr char kMayRecordSql[] =
    "SELECT has_table_privilege('invoice_counter', 'SELECT, UPDATE')"
    " AND has_table_privilege('invoices', 'INSERT')"
    " AND has_column_privilege('invoices', 'checkout', 'SELECT')"
    " AND has_column_privilege('invoices', 'invoice', 'SELECT')"
    " AND has_table_privilege('invoice_lines', 'INSERT')";

// What the owner's reports read. A till's account may see only the invoice
// numbers and checkout marks, which tells it from the reader's.
constexpr char kMayReadSql[] =
    "SELECT has_table_privilege('invoices', 'SELECT')"
    " AND has_table_privilege('invoice_lines', 'SELECT')"
    " AND has_table_privilege('credit_notes', 'SELECT')"
    " AND has_table_privilege('credit_note_lines', 'SELECT')";

// The first time at or after each of the instants $1, before $2, each
// found through the index on the time: the days with invoices are found
// kDaysProbedAtOnce at a time rather than one answer each.
constexpr char kTakingsFirstTimesSql[] =
    "SELECT (SELECT to_char(min(time) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
    "  FROM invoices WHERE time >= p.after AND time < $2::timestamptz)"
    " FROM unnest($1::timestamptz[]) WITH ORDINALITY AS p (after, place) ORDER BY p.place";
constexpr std::size_t kDaysProbedAtOnce = 128;
// The takings of the invoices whose time lies from $1 up to $2; $3 is the
// array of the starts of the days with invoices, so width_bucket() tells
// the day of a time as its place among them (1 for the first day). Sums of
// amounts come as whole millionths.
// The days and the tills in one pass over the invoices: per day and till,
// the count, the total and the lowest and highest invoice number. Unsorted,
// so that the server groups them in a hash table of their few rows instead
// of sorting every invoice, as it would to give them in order. The day is
// joined to the places 0 to the number of starts that width_bucket can
// give, which drops no invoice but tells the server how few groups there
// are: grouped by width_bucket itself, which could to the server be one per
// invoice, it would read the invoices with no worker to share them.
constexpr char kDayTillTakingsSql[] =
    "SELECT d.day, i.till, count(*), (sum(i.total) * 1000000)::bigint, min(i.invoice),"
    " max(i.invoice) FROM invoices AS i"
    " JOIN generate_series(0, cardinality($3::timestamptz[])) AS d (day)"
    " ON d.day = width_bucket(i.time, $3::timestamptz[])"
    " WHERE i.time >= $1::timestamptz AND i.time < $2::timestamptz GROUP BY d.day, i.till";
// Of the whole book, the products come from the lines alone, unsorted as
// the days, where the days' numbers do not give them.
constexpr char kBookProductTakingsSql[] =
    "SELECT product, model, count(*), (sum(price) * 1000000)::bigint FROM invoice_lines"
    " GROUP BY product, model";
// When the days' numbers are not spans of their own (readLinesBySpan), the
// takings need the invoices' times: the lines joined to them, once for the
// product lines per day and, of a range, once for the products.
constexpr char kDayProductsSql[] =
    "SELECT width_bucket(i.time, $3::timestamptz[]) AS day, count(*)"
    " FROM invoices AS i JOIN invoice_lines AS l ON l.invoice = i.invoice"
    " WHERE i.time >= $1::timestamptz AND i.time < $2::timestamptz GROUP BY day";
constexpr char kProductTakingsSql[] =
    "SELECT l.product, l.model, count(*), (sum(l.price) * 1000000)::bigint"
    " FROM invoices AS i JOIN invoice_lines AS l ON l.invoice = i.invoice"
    " WHERE i.time >= $1::timestamptz AND i.time < $2::timestamptz"
    " GROUP BY l.product, l.model ORDER BY l.product, l.model";
// The bytes of the tables a report reads, indexes included, from which the
// wait for each of its answers grows.
constexpr char kTakingsBytesSql[] =
    "SELECT pg_total_relation_size('invoices') + pg_total_relation_size('invoice_lines')";
constexpr std::int64_t kTakingsBytesPerSecond = std::int64_t{16} << 20;

// An invoice with its lines in slot order; an invoice without lines has one
// row with NULL line columns. Amounts come as whole millionths, as a total
// may lie far beyond the range of one price.
constexpr char kInvoicesSql[] =
    "SELECT i.invoice, to_char(i.time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'),"
    " i.customer_name, i.address, i.total_text, (i.total * 1000000)::bigint, i.till,"
    " l.slot, l.product, l.model, l.price_text, (l.price * 1000000)::bigint"
    " FROM invoices AS i LEFT JOIN invoice_lines AS l ON l.invoice = i.invoice";

// The shop's sessions wait for the server at most as long as its own
// timeout, or less where the URI, the account or the server say so: a
// statement that ran on after the shop gave up could still record an order
// the customer was told was kept. Texts come back in bytea's hex form,
// whatever the server's default.
std::string writerSessionSql(int timeoutSeconds) {
  const std::string timeout = "'" + std::to_string(timeoutSeconds) + "s'";
  return "SELECT set_config('bytea_output', 'hex', false), set_config('statement_timeout',"
         " CASE WHEN current_setting('statement_timeout') = '0'"
         " OR current_setting('statement_timeout')::interval > " +
         timeout + "::interval THEN " + timeout +
         " ELSE current_setting('statement_timeout') END, false)";
}

constexpr char kReaderSessionSql[] =
    "SELECT set_config('default_transaction_read_only', 'on', false),"
    " set_config('bytea_output', 'hex', false)";

// The lines' columns as the array parameters $7 to $11 of kRecordSql.
void addLineArrays(const std::vector<Book_Line>& lines, std::vector<Pg_Param>& params) {
  std::string slots;
  std::string products;
  std::string models;
  std::string priceTexts;
  std::string prices;
  for (const Book_Line& line : lines) {
    const char* separator = slots.empty() ? "" : ",";
    slots += separator + std::to_string(line.slot);
    // "\\x..." in the literal is the bytea input "\x...".
    products += separator + quoted("\\x" + hexOf(line.product));
    models += separator + quoted("\\x" + hexOf(line.model));
    priceTexts += separator + quoted(line.priceText);
    prices += separator + line.price.trimmedText();
  }
  for (const std::string* array : {&slots, &products, &models, &priceTexts, &prices}) {
    params.push_back({"{" + *array + "}", false});
  }
}

int numberOf(const std::optional<std::string>& value) { return static_cast<int>(integerOf(value)); }

// Hands the invoice of a row of kInvoicesSql to `folding`, with the row's line.
void foldRow(Invoice_Folding& folding, const Pg_Row& row) {
  if (Book_Invoice* invoice = folding.row(numberOf(row[0]))) {
    invoice->time = row[1].value_or("");
    invoice->order.customerName = bytesOf(row[2]);
    invoice->order.address = bytesOf(row[3]);
    invoice->order.totalText = row[4].value_or("");
    invoice->order.total = Money::fromMicros(integerOf(row[5]));
    invoice->order.till = bytesOf(row[6]);
  }
  if (row[7]) {
    Book_Line line;
    line.slot = numberOf(row[7]);
    line.product = bytesOf(row[8]);
    line.model = bytesOf(row[9]);
    line.priceText = row[10].value_or("");
    line.price = Money::fromMicros(integerOf(row[11]));
    folding.addLine(std::move(line));
  }
}

// Reads the schema version. False with `reason` when it cannot be read;
// `missing` tells whether that is because the database has no book yet.
bool readVersion(Pg_Connection& connection, int& version, bool& missing, std::string& reason) {
  std::vector<Pg_Row> rows;
  const Pg_Status read = connection.run("SELECT version FROM book_version", {}, rows);
  missing = read.sqlState() == kUndefinedTable;
  if (!read.ok()) {
    reason = read.message();
    return false;
  }
  if (rows.size() != 1 || !rows[0][0]) {
    reason = "its book_version table does not hold one version";
    return false;
  }
  version = numberOf(rows[0][0]);
  return true;
}

// Creates the schema, unless another shop has just done so.
bool createSchema(Pg_Connection& connection, std::string& reason) {
  std::vector<Pg_Row> rows;
  const auto run = [&](const std::string& sql) { return runs(connection, sql, {}, rows, reason); };
  if (!run("BEGIN")) {
    return false;
  }
  const auto made = [&] {
    if (!run(std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")") ||
        !run("SELECT to_regclass('book_version') IS NULL") || rows.size() != 1) {
      return false;
    }
    if (!answersTrue(rows)) {
      return true;  // made by another shop while this one waited for the lock
    }
    for (const char* statement : kCreateSchema) {
      if (!run(statement)) {
        return false;
      }
    }
    for (const char* statement : kCreditNoteSchema) {
      if (!run(statement)) {
        return false;
      }
    }
    return run("INSERT INTO invoice_counter (next_invoice) VALUES (" +
               std::to_string(kFirstInvoiceNumber) + ")") &&
           run("INSERT INTO book_version (version) VALUES (" + std::to_string(kBookSchemaVersion) +
               ")");
  };
  if (!made()) {
    connection.run("ROLLBACK", {}, rows);
    return false;
  }
  return run("COMMIT");
}

bool hasBookShape(Pg_Connection& connection, const std::string& name, int version,
                  std::string& reason);

// Why the book `name` was not upgraded, when `why` is the reason of the
// statement that failed.
std::string notUpgraded(const std::string& name, const std::string& why) {
  return name + ": cannot be upgraded to schema version " + std::to_string(kBookSchemaVersion) +
         " (" + why + ")";
}

// Takes the schema lock and the version row of a book that was of version
// `version` when it was opened; `unchanged` tells whether it still is, or
// was upgraded by another shop while this one waited for the lock. A till's
// account, which may not update the version row, is refused here.
Pg_Status lockVersion1Book(Pg_Connection& connection, int version, bool& unchanged) {
  std::vector<Pg_Row> rows;
  if (Pg_Status locked = connection.run(
          std::string("SELECT pg_advisory_xact_lock(") + kSchemaLockKey + ")", {}, rows);
      !locked.ok()) {
    return locked;
  }
  if (Pg_Status read = connection.run("SELECT version FROM book_version FOR UPDATE", {}, rows);
      !read.ok()) {
    return read;
  }
  if (rows.size() != 1) {
    return Book_Status::failed("");
  }
  unchanged = rows[0][0] == std::optional<std::string>(std::to_string(version));
  return {};
}

// Fails, naming the first, when the version 1 book holds what no shop of
// version 1 wrote and this release cannot take over exactly
// (kVersion1Faults).
Pg_Status checkVersion1Content(Pg_Connection& connection) {
  std::vector<Pg_Row> rows;
  for (const char* check : kVersion1Faults) {
    if (Pg_Status checked = connection.run(check, {}, rows); !checked.ok()) {
      return checked;
    }
    if (!rows.empty() && !rows[0].empty()) {
      return Book_Status::failed(rows[0][0].value_or(""));
    }
  }
  return {};
}

// Adds the credit notes' tables to a version 2 book and stamps it with
// this release's version.
Pg_Status makeVersion2Current(Pg_Connection& connection) {
  std::vector<Pg_Row> rows;
  for (const char* statement : kCreditNoteSchema) {
    if (Pg_Status done = connection.run(statement, {}, rows); !done.ok()) {
      return done;
    }
  }
  return connection.run("UPDATE book_version SET version = " + std::to_string(kBookSchemaVersion),
                        {}, rows);
}

// Runs kUpgradeVersion1, then makes the book this release's as one of
// version 2.
Pg_Status makeVersion1Current(Pg_Connection& connection) {
  std::vector<Pg_Row> rows;
  for (const char* statement : kUpgradeVersion1) {
    if (Pg_Status done = connection.run(statement, {}, rows); !done.ok()) {
      return done;
    }
  }
  return makeVersion2Current(connection);
}

// Upgrades a book of `version` (1 or 2) to this release's schema in one
// transaction, under the schema lock, unless another shop has just done
// so. Only an account that owns the tables may; a till's account is told
// so. Only a book of that version's shape is upgraded: a database of
// another shape is refused before anything in it is changed.
bool upgradeVersion1(Pg_Connection& connection, const std::string& name, int version,
                     std::string& reason) {
  std::vector<Pg_Row> rows;
  if (const Pg_Status begun = connection.run("BEGIN", {}, rows); !begun.ok()) {
    reason = notUpgraded(name, begun.message());
    return false;
  }
  bool unchanged = false;
  Pg_Status step = lockVersion1Book(connection, version, unchanged);
  if (step.ok() && unchanged) {
    if (!hasBookShape(connection, name, version, reason)) {
      connection.run("ROLLBACK", {}, rows);
      return false;
    }
    if (version == 1) {
      step = checkVersion1Content(connection);
      if (step.ok()) {
        step = makeVersion1Current(connection);
      }
    } else {
      step = makeVersion2Current(connection);
    }
  }
  if (!step.ok()) {
    connection.run("ROLLBACK", {}, rows);
    if (step.sqlState() == kInsufficientPrivilege) {
      reason = name + ": is an order book of schema version " + std::to_string(version) +
               ", which this account may not upgrade (" + step.message() +
               "); start a shop of this release on it once with the account that owns its "
               "tables";
    } else {
      reason = notUpgraded(name, step.message());
    }
    return false;
  }
  if (const Pg_Status committed = connection.run("COMMIT", {}, rows); !committed.ok()) {
    reason = notUpgraded(name, committed.message());
    return false;
  }
  return true;
}

// The shape of the book's tables, as the server's catalogs describe them,
// one line a thing: each of the six tables' kind, columns (type, NOT NULL,
// default), constraints, indexes, and any trigger, rule or row-security
// policy on them. The tables are those that the search path finds.
constexpr char kShapeSql[] =
    "WITH book AS (SELECT c.oid, c.relname, c.relkind, c.relrowsecurity FROM pg_class AS c "
    "  WHERE c.relnamespace = (SELECT relnamespace FROM pg_class WHERE oid = "
    "to_regclass('book_version')) "
    "  AND c.relname IN ('book_version', 'invoice_counter', 'invoices', 'invoice_lines',"
    " 'credit_notes', 'credit_note_lines')) "
    "SELECT line FROM ( "
    " SELECT 'table ' || relname || ' kind=' || relkind::text || ' row-security=' || "
    "relrowsecurity FROM book "
    " UNION ALL "
    " SELECT 'column ' || b.relname || ' ' || a.attname || ' ' || format_type(a.atttypid, "
    "a.atttypmod) "
    "  || ' not-null=' || a.attnotnull || ' default=' || coalesce(pg_get_expr(d.adbin, d.adrelid), "
    "'-') "
    "  FROM book AS b JOIN pg_attribute AS a ON a.attrelid = b.oid AND a.attnum > 0 AND NOT "
    "a.attisdropped "
    "  LEFT JOIN pg_attrdef AS d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    " UNION ALL "
    " SELECT 'constraint ' || b.relname || ' ' || con.contype::text || ' ' || "
    "pg_get_constraintdef(con.oid) "
    "  FROM book AS b JOIN pg_constraint AS con ON con.conrelid = b.oid "
    " UNION ALL "
    " SELECT 'index ' || b.relname || ' unique=' || i.indisunique || ' primary=' || i.indisprimary "
    "  || ' partial=' || (i.indpred IS NOT NULL) || ' expression=' || (i.indexprs IS NOT NULL) "
    "  || ' columns=' || (SELECT string_agg(a.attname, ',' ORDER BY k.ord) "
    "     FROM unnest(i.indkey) WITH ORDINALITY AS k (attnum, ord) "
    "     JOIN pg_attribute AS a ON a.attrelid = b.oid AND a.attnum = k.attnum) "
    "  FROM book AS b JOIN pg_index AS i ON i.indrelid = b.oid "
    " UNION ALL "
    " SELECT 'trigger ' || b.relname || ' ' || t.tgname FROM book AS b "
    "  JOIN pg_trigger AS t ON t.tgrelid = b.oid AND NOT t.tgisinternal "
    " UNION ALL "
    " SELECT 'rule ' || b.relname || ' ' || r.rulename FROM book AS b JOIN pg_rewrite AS r ON "
    "r.ev_class = b.oid "
    " UNION ALL "
    " SELECT 'policy ' || b.relname || ' ' || p.polname FROM book AS b JOIN pg_policy AS p ON "
    "p.polrelid = b.oid "
    ") AS shape (line) ORDER BY line";

// What kShapeSql finds in a book of version 2, in any order; a book of
// this release has kCreditNoteShape's lines too.
const char* const kBookShape[] = {
    "column book_version version integer not-null=true default=-",
    "column invoice_counter next_invoice integer not-null=true default=-",
    "column invoice_lines invoice integer not-null=true default=-",
    "column invoice_lines model bytea not-null=true default=-",
    "column invoice_lines price numeric(30,6) not-null=true default=-",
    "column invoice_lines price_text text not-null=true default=-",
    "column invoice_lines product bytea not-null=true default=-",
    "column invoice_lines slot integer not-null=true default=-",
    "column invoices address bytea not-null=true default=-",
    "column invoices checkout text not-null=true default=-",
    "column invoices customer_name bytea not-null=true default=-",
    "column invoices invoice integer not-null=true default=-",
    "column invoices till bytea not-null=true default=-",
    "column invoices time timestamp with time zone not-null=true default=now()",
    "column invoices total numeric(30,6) not-null=true default=-",
    "column invoices total_text text not-null=true default=-",
    "constraint invoice_lines f FOREIGN KEY (invoice) REFERENCES invoices(invoice)",
    "constraint invoice_lines p PRIMARY KEY (invoice, slot)",
    "constraint invoices c CHECK ((invoice > 0))",
    "constraint invoices p PRIMARY KEY (invoice)",
    "constraint invoices u UNIQUE (checkout)",
    ("index invoice_lines unique=true primary=true partial=false expression=false "
     "columns=invoice,slot"),
    "index invoices unique=false primary=false partial=false expression=false columns=time",
    "index invoices unique=true primary=false partial=false expression=false columns=checkout",
    "index invoices unique=true primary=true partial=false expression=false columns=invoice",
    "table book_version kind=r row-security=false",
    "table invoice_counter kind=r row-security=false",
    "table invoice_lines kind=r row-security=false",
    "table invoices kind=r row-security=false",
};

// What kShapeSql finds in a book of version 1, which this release upgrades:
// double precision prices, no till, no exact total, no check of the numbers
// and no index on the time.
const char* const kVersion1Shape[] = {
    "column book_version version integer not-null=true default=-",
    "column invoice_counter next_invoice integer not-null=true default=-",
    "column invoice_lines invoice integer not-null=true default=-",
    "column invoice_lines model bytea not-null=true default=-",
    "column invoice_lines price double precision not-null=true default=-",
    "column invoice_lines price_text text not-null=true default=-",
    "column invoice_lines product bytea not-null=true default=-",
    "column invoice_lines slot integer not-null=true default=-",
    "column invoices address bytea not-null=true default=-",
    "column invoices checkout text not-null=true default=-",
    "column invoices customer_name bytea not-null=true default=-",
    "column invoices invoice integer not-null=true default=-",
    "column invoices time timestamp with time zone not-null=true default=now()",
    "column invoices total_text text not-null=true default=-",
    "constraint invoice_lines f FOREIGN KEY (invoice) REFERENCES invoices(invoice)",
    "constraint invoice_lines p PRIMARY KEY (invoice, slot)",
    "constraint invoices p PRIMARY KEY (invoice)",
    "constraint invoices u UNIQUE (checkout)",
    ("index invoice_lines unique=true primary=true partial=false expression=false "
     "columns=invoice,slot"),
    "index invoices unique=true primary=false partial=false expression=false columns=checkout",
    "index invoices unique=true primary=true partial=false expression=false columns=invoice",
    "table book_version kind=r row-security=false",
    "table invoice_counter kind=r row-security=false",
    "table invoice_lines kind=r row-security=false",
    "table invoices kind=r row-security=false",
};

// True when the book's tables have exactly the shape of a book of
// `version`: kBookShape with kCreditNoteShape, or kBookShape alone or
// kVersion1Shape for one to upgrade; otherwise `reason` names the first
// thing that differs.
bool hasBookShape(Pg_Connection& connection, const std::string& name, int version,
                  std::string& reason) {
  std::vector<Pg_Row> rows;
  std::string why;
  if (!runs(connection, kShapeSql, {}, rows, why)) {
    reason = name + ": cannot be used as the order book (" + why + ")";
    return false;
  }
  std::vector<std::string> shape;
  shape.reserve(rows.size());
  for (const Pg_Row& row : rows) {
    shape.push_back(row.empty() ? std::string() : row[0].value_or("-"));
  }
  std::vector<std::string> expected =
      version == 1 ? std::vector<std::string>(std::begin(kVersion1Shape), std::end(kVersion1Shape))
                   : std::vector<std::string>(std::begin(kBookShape), std::end(kBookShape));
  if (version > 2) {
    expected.insert(expected.end(), std::begin(kCreditNoteShape), std::end(kCreditNoteShape));
  }
  return hasShape(name, version, shape, expected, reason);
}

// True when the invoice counter holds one number above 0, as the shop
// keeps it; otherwise `reason` says it does not.
bool hasOneCounter(Pg_Connection& connection, const std::string& name, std::string& reason) {
  std::vector<Pg_Row> rows;
  std::string why;
  if (!runs(connection, "SELECT count(*) = 1 AND min(next_invoice) > 0 FROM invoice_counter", {},
            rows, why)) {
    reason = name + ": cannot be used as the order book (" + why + ")";
    return false;
  }
  if (!answersTrue(rows)) {
    reason = name + ": is not an order book of schema version " +
             std::to_string(kBookSchemaVersion) +
             ", though it says so: its invoice_counter does not hold one number above 0";
    return false;
  }
  return true;
}

// Connects and checks that the database holds a book of this release,
// creating one when it holds none and `create` is set, and upgrading one of
// version 1 then.
bool openBook(Pg_Connection& connection, const std::string& name, bool create,
              std::string& reason) {
  std::string why;
  if (const Pg_Status connected = connection.connect(); !connected.ok()) {
    reason = name + (connected.sqlState() == Pg_Connection::kNotSynchronous
                         ? ": refused as the order book (" + connected.message() + ")"
                         : ": cannot connect to the order book (" + connected.message() + ")");
    return false;
  }
  int version = 0;
  bool missing = false;
  if (!readVersion(connection, version, missing, why)) {
    if (!missing) {
      reason = name + ": cannot be used as the order book (" + why + ")";
      return false;
    }
    if (!create) {
      reason = name + ": holds no order book";
      return false;
    }
    if (!createSchema(connection, why)) {
      reason = name + ": cannot be made into an order book (" + why + ")";
      return false;
    }
    if (!readVersion(connection, version, missing, why)) {
      reason = name + ": cannot be used as the order book (" + why + ")";
      return false;
    }
  }
  if ((version == 1 || version == 2) && create) {
    if (!upgradeVersion1(connection, name, version, reason)) {
      return false;
    }
    if (!readVersion(connection, version, missing, why)) {
      reason = name + ": cannot be used as the order book (" + why + ")";
      return false;
    }
  }
  return checkBookVersion(name, version, reason) &&
         hasBookShape(connection, name, kBookSchemaVersion, reason);
}

// Gives back a connection's wait for an answer, as it was, when it ends.
class Answer_Wait_Scope {
 public:
  explicit Answer_Wait_Scope(Pg_Connection& connection)
      : connection(connection), seconds(connection.answerTimeout()) {}
  ~Answer_Wait_Scope() { connection.setAnswerTimeout(seconds); }
  Answer_Wait_Scope(const Answer_Wait_Scope&) = delete;
  Answer_Wait_Scope& operator=(const Answer_Wait_Scope&) = delete;

 private:
  Pg_Connection& connection;
  int seconds;
};

// A report's statements each read a table or two whole: the wait for each
// answer grows from the reader's by a second for every kTakingsBytesPerSecond
// of the book's tables, so that a book of any size is reported, and a
// server that stopped answering is still given up on.
bool waitsForTheBook(Pg_Connection& connection, std::string& why) {
  std::vector<Pg_Row> rows;
  if (!runs(connection, kTakingsBytesSql, {}, rows, why) || rows.size() != 1) {
    return false;
  }
  const std::int64_t extra = integerOf(rows[0][0]) / kTakingsBytesPerSecond;
  connection.setAnswerTimeout(
      static_cast<int>(std::min<std::int64_t>(connection.answerTimeout() + extra, INT_MAX / 1000)));
  return true;
}

// Sets a connection's deadline `bound` from now while it lives.
class Deadline_Scope {
 public:
  Deadline_Scope(Pg_Connection& connection, std::chrono::seconds bound) : connection(connection) {
    connection.setDeadline(std::chrono::steady_clock::now() + bound);
  }
  ~Deadline_Scope() { connection.clearDeadline(); }
  Deadline_Scope(const Deadline_Scope&) = delete;
  Deadline_Scope& operator=(const Deadline_Scope&) = delete;

 private:
  Pg_Connection& connection;
};

class Postgres_Order_Book : public Order_Book {
 public:
  Postgres_Order_Book(std::string name, std::unique_ptr<Pg_Connection> connection,
                      std::chrono::seconds bound)
      : name(std::move(name)), connection(std::move(connection)), bound(bound) {}

  Book_Result<int> record(const Book_Order& order) override {
    // One deadline for the whole checkout, its second try and every server
    // of the URI included.
    const Deadline_Scope scope(*connection, bound);
    // A new order gets a new mark; the same order tried again keeps its mark,
    // so that an attempt whose answer was lost is found, not repeated.
    if (!attempt || !sameOrder(attempt->order, order)) {
      attempt = Attempt{order, newCheckoutMark()};
    }
    std::vector<Pg_Param> params = {{attempt->mark, false},     {order.till, true},
                                    {order.customerName, true}, {order.address, true},
                                    {order.totalText, false},   {order.total.trimmedText(), false}};
    addLineArrays(order.lines, params);
    params.push_back({std::to_string(highest), false});
    std::vector<Pg_Row> rows;
    Pg_Status ran = connection->run(kRecordSql, params, rows);
    bool uncertain = ran.code() == Book_Status::Code::uncertain;
    if (uncertain) {
      // Most often a connection the server closed since the last checkout
      // (it was restarted): once more on a new one.
      ran = connection->run(kRecordSql, params, rows);
      uncertain = !ran.ok();
    }
    if (ran.ok() && rows.size() == 1 && rows[0][0]) {
      const int number = numberOf(rows[0][0]);
      if (number <= highest) {
        return wentBackwards();
      }
      attempt.reset();
      highest = number;
      return number;
    }
    if (ran.sqlState() == kCheckViolation && highest > 0) {
      return wentBackwards();
    }
    if (ran.ok()) {
      return notRecorded(Book_Status::Code::failed, "the book has no invoice counter");
    }
    if (uncertain) {
      return notRecorded(Book_Status::Code::uncertain,
                         ran.message() +
                             "; if the server recorded the order all the same, "
                             "trying it again finds it");
    }
    return notRecorded(Book_Status::Code::failed, ran.message());
  }

 private:
  struct Attempt {
    Book_Order order;
    std::string mark;
  };

  Book_Status notRecorded(Book_Status::Code code, const std::string& why) const {
    return {code, name + ": the order was not recorded (" + why + ")"};
  }

  // The server offered a number not above one this till has printed: a
  // stale primary that came back, a restored backup or another database.
  // Nothing was recorded there, and nothing will be.
  Book_Status wentBackwards() {
    connection->shunServer("its book went backwards");
    return notRecorded(Book_Status::Code::failed,
                       "the server's next invoice number is not above " + std::to_string(highest) +
                           ", the highest this till has printed: its book went backwards (a "
                           "stale primary, a restored backup or another database), so this till "
                           "writes to it no more");
  }

  std::string name;
  std::unique_ptr<Pg_Connection> connection;
  std::chrono::seconds bound;      // the longest one checkout takes
  std::optional<Attempt> attempt;  // the last order that was not recorded for sure
  int highest = 0;                 // the highest invoice number this till has printed
};

class Postgres_Order_Book_Reader : public Order_Book_Reader {
 public:
  Postgres_Order_Book_Reader(std::string name, std::unique_ptr<Pg_Connection> connection)
      : name(std::move(name)), connection(std::move(connection)) {}

  Book_Status forEachInvoice(const std::function<void(const Book_Invoice&)>& visit) override {
    Invoice_Folding folding(visit);
    const Book_Status read =
        connection->stream(std::string(kInvoicesSql) + " ORDER BY i.invoice, l.slot", {},
                           [&folding](const Pg_Row& row) { foldRow(folding, row); });
    if (!read.ok()) {
      return unreadable(read.message());
    }
    folding.finish();
    return {};
  }

  Book_Result<Book_Invoice> find(int invoice) override {
    std::vector<Pg_Row> rows;
    const Book_Status read = connection->run(
        std::string(kInvoicesSql) + " WHERE i.invoice = $1::integer ORDER BY l.slot",
        {{std::to_string(invoice), false}}, rows);
    if (!read.ok()) {
      return unreadable(read.message());
    }
    if (rows.empty()) {
      return Book_Status(Book_Status::Code::notFound,
                         name + ": holds no invoice " + std::to_string(invoice));
    }
    Book_Invoice found;
    const std::function<void(const Book_Invoice&)> keep = [&found](const Book_Invoice& read) {
      found = read;
    };
    Invoice_Folding folding(keep);
    for (const Pg_Row& row : rows) {
      foldRow(folding, row);
    }
    folding.finish();
    return found;
  }

  Book_Status forEachCreditNote(const std::function<void(const Credit_Note&)>& visit) override {
    const Book_Status read =
        readServerCreditNotes(*connection, Server_Credit_Filter::all, 0, visit);
    return read.ok() ? read : unreadable(read.message());
  }

  Book_Result<Credit_Note> findCreditNote(int number) override {
    std::optional<Credit_Note> found;
    const Book_Status read =
        readServerCreditNotes(*connection, Server_Credit_Filter::number, number,
                              [&found](const Credit_Note& note) { found = note; });
    if (!read.ok()) {
      return unreadable(read.message());
    }
    if (!found) {
      return Book_Status(Book_Status::Code::notFound,
                         name + ": holds no credit note " + std::to_string(number));
    }
    return std::move(*found);
  }

  Book_Result<std::vector<Credit_Note>> creditNotesOf(int invoice) override {
    std::vector<Credit_Note> notes;
    const Book_Status read =
        readServerCreditNotes(*connection, Server_Credit_Filter::invoice, invoice,
                              [&notes](const Credit_Note& note) { notes.push_back(note); });
    if (!read.ok()) {
      return unreadable(read.message());
    }
    return notes;
  }

  Book_Result<Takings> readTakings(const Takings_Request& request) override {
    Takings takings;
    std::vector<Pg_Row> rows;
    std::string why;
    const Answer_Wait_Scope wait(*connection);
    // One snapshot: all the tables sum the same invoices, however many
    // tills record meanwhile.
    const bool read =
        waitsForTheBook(*connection, why) &&
        runs(*connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, rows, why) &&
        readTakingsInTransaction(request, takings, why) &&
        addServerCreditNotes(*connection, request, takings, why);
    connection->run(read ? "COMMIT" : "ROLLBACK", {}, rows);
    if (!read) {
      return unreadable(why);
    }
    return takings;
  }

 private:
  bool readTakingsInTransaction(const Takings_Request& request, Takings& takings,
                                std::string& why) {
    // Every time of the book lies from 1970 up to kEndOfBookTimes; an end
    // beyond them is the open end on its side, as it is in a SQLite book.
    const auto rangeEnd = [](std::int64_t instant) -> std::string {
      if (instant <= 0) {
        return "-infinity";
      }
      return instant >= kEndOfBookTimes ? "infinity" : bookTimeText(instant);
    };
    std::vector<Pg_Param> params = {{request.from ? rangeEnd(*request.from) : "-infinity", false},
                                    {request.to ? rangeEnd(*request.to) : "infinity", false}};
    std::vector<std::int64_t> starts;
    if (!findDays(request, params, starts, why)) {
      return false;
    }
    if (starts.empty()) {
      return true;  // no invoice in the range
    }
    std::string array = "{";
    for (const std::int64_t start : starts) {
      array += (array.size() > 1 ? "," : "") + bookTimeText(start);
    }
    params.push_back({array + "}", false});
    std::vector<Number_Span> spans;  // of each day in takings.days
    if (!readDaysAndTills(params, starts, takings, spans, why)) {
      return false;
    }
    bool counted = false;
    if (!readLinesBySpan(*connection, spans, takings, counted, why)) {
      return false;
    }
    if (counted) {
      return true;
    }
    if (!countLinesByJoin(params, starts, takings.days, why)) {
      return false;
    }
    params.pop_back();
    return readProducts(request, params, takings, why);
  }

  // The starts of the days of `request` that have invoices, found through
  // the index on the time, then the end of the last; none when the range
  // has no invoice. The first time of the range gives the first day; then
  // the days after the last found are looked at kDaysProbedAtOnce at a
  // time, each found as the day of the first time at or after its start
  // (a day without invoices gives that of a later one, found again).
  bool findDays(const Takings_Request& request, const std::vector<Pg_Param>& params,
                std::vector<std::int64_t>& starts, std::string& why) {
    std::vector<Pg_Row> rows;
    std::int64_t lastEnd = 0;
    std::vector<std::string> probes = {params[0].value};
    for (bool more = true; more;) {
      std::string array = "{";
      for (const std::string& probe : probes) {
        array += (array.size() > 1 ? "," : "") + quoted(probe);
      }
      if (!runs(*connection, kTakingsFirstTimesSql, {{array + "}", false}, params[1]}, rows, why)) {
        return false;
      }
      if (rows.size() != probes.size()) {
        why = "the server looked at " + std::to_string(rows.size()) + " of " +
              std::to_string(probes.size()) + " days";
        return false;
      }
      more = false;
      for (std::size_t at = 0; at < rows.size() && !rows[at].empty() && rows[at][0]; ++at) {
        const std::optional<std::int64_t> time = readBookTime(*rows[at][0]);
        const Day_Span day = request.dayOf(time.value_or(0));
        if (starts.empty() || day.start != starts.back()) {
          starts.push_back(day.start);
          lastEnd = day.end;
        }
        // A time the book's form cannot write: what follows is counted in
        // this day.
        if (!time || day.end <= *time) {
          break;
        }
        more = at + 1 == rows.size();
      }
      // The next days, up to the end of the range or of the book's times.
      probes.clear();
      std::int64_t start = lastEnd;
      while (more && probes.size() < kDaysProbedAtOnce && start < kEndOfBookTimes &&
             !(request.to && start >= *request.to)) {
        probes.push_back(bookTimeText(start));
        const std::int64_t next = request.dayOf(start).end;
        more = next > start;
        start = next;
      }
      more = !probes.empty();
    }
    if (!starts.empty()) {
      starts.push_back(lastEnd);
    }
    return true;
  }

  // The day of a width_bucket over `starts`, which counts the starts at or
  // before a time: 1 for the first day.
  static std::int64_t dayStart(const std::vector<std::int64_t>& starts,
                               const std::optional<std::string>& bucket) {
    const std::int64_t day = integerOf(bucket) - 1;
    return day >= 0 && static_cast<std::size_t>(day) < starts.size() ? starts[day] : 0;
  }

  // The days' and the tills' sums of the range, each day with the span of
  // its invoices' numbers in `spans`.
  bool readDaysAndTills(const std::vector<Pg_Param>& params,
                        const std::vector<std::int64_t>& starts, Takings& takings,
                        std::vector<Number_Span>& spans, std::string& why) {
    std::vector<Pg_Row> rows;
    if (!runs(*connection, kDayTillTakingsSql, params, rows, why)) {
      return false;
    }
    // Days by their places among the starts, each with its invoices'
    // numbers; tills by name.
    std::map<std::int64_t, std::pair<Day_Takings, Number_Span>> days;
    std::map<std::string, Till_Takings> tills;
    for (const Pg_Row& row : rows) {
      const Number_Span numbers = {integerOf(row[4]), integerOf(row[5])};
      const auto place =
          days.try_emplace(integerOf(row[0]), Day_Takings{dayStart(starts, row[0]), 0, 0, Money()},
                           numbers)
              .first;
      Day_Takings& day = place->second.first;
      Number_Span& span = place->second.second;
      span.low = std::min(span.low, numbers.low);
      span.high = std::max(span.high, numbers.high);
      Till_Takings& till = tills[bytesOf(row[1])];
      const std::int64_t invoices = integerOf(row[2]);
      const Money total = Money::fromMicros(integerOf(row[3]));
      day.invoices += invoices;
      till.invoices += invoices;
      if (!day.total.add(total) || !till.total.add(total)) {
        why = "the takings add up to more than an amount can hold";
        return false;
      }
    }
    for (const auto& entry : days) {
      takings.days.push_back(entry.second.first);
      spans.push_back(entry.second.second);
    }
    for (auto& [name, till] : tills) {
      till.till = name;
      takings.tills.push_back(std::move(till));
    }
    return true;
  }

  // Counts each day's product lines by joining them to the invoices of the
  // range, where the days' numbers do not tell them apart.
  bool countLinesByJoin(const std::vector<Pg_Param>& params,
                        const std::vector<std::int64_t>& starts, std::vector<Day_Takings>& days,
                        std::string& why) {
    std::vector<Pg_Row> rows;
    if (!runs(*connection, kDayProductsSql, params, rows, why)) {
      return false;
    }
    // Unsorted, as the days and tills are: in day order here.
    std::sort(rows.begin(), rows.end(), [](const Pg_Row& left, const Pg_Row& right) {
      return integerOf(left[0]) < integerOf(right[0]);
    });
    auto day = days.begin();
    for (const Pg_Row& row : rows) {
      const std::int64_t start = dayStart(starts, row[0]);
      while (day != days.end() && day->start < start) {
        ++day;
      }
      if (day != days.end() && day->start == start) {
        day->products = integerOf(row[1]);
      }
    }
    return true;
  }

  // The products' sums of the range: of the lines alone for the whole book.
  bool readProducts(const Takings_Request& request, const std::vector<Pg_Param>& params,
                    Takings& takings, std::string& why) {
    std::vector<Pg_Row> rows;
    const bool wholeBook = !request.from && !request.to;
    if (!runs(*connection, wholeBook ? kBookProductTakingsSql : kProductTakingsSql,
              wholeBook ? std::vector<Pg_Param>() : params, rows, why)) {
      return false;
    }
    for (const Pg_Row& row : rows) {
      takings.products.push_back({bytesOf(row[0]), bytesOf(row[1]), integerOf(row[2]),
                                  Money::fromMicros(integerOf(row[3]))});
    }
    std::sort(takings.products.begin(), takings.products.end(),
              [](const Product_Takings& left, const Product_Takings& right) {
                return std::tie(left.product, left.model) < std::tie(right.product, right.model);
              });
    return true;
  }

  Book_Status unreadable(const std::string& why) const {
    return Book_Status::failed(name + ": cannot be read (" + why + ")");
  }

  std::string name;
  std::unique_ptr<Pg_Connection> connection;
};

}  // namespace

bool isPostgresUri(const std::string& setting) {
  return setting.rfind("postgresql://", 0) == 0 || setting.rfind("postgres://", 0) == 0;
}

std::string postgresBookName(const std::string& uri) { return Pg_Connection::redacted(uri); }

Book_Result<std::unique_ptr<Order_Book>> openPostgresOrderBook(const std::string& uri,
                                                               int timeoutSeconds,
                                                               int answerGraceSeconds,
                                                               bool failover,
                                                               Book_Notices notices) {
  const std::string name = postgresBookName(uri);
  std::string why;
  if (!Pg_Connection::validUri(uri, why)) {
    return Book_Status::failed(name + ": " + why);
  }
  // No wait without an end: a timeout of 0, which for a file means "do not
  // wait for another shop", is a second here.
  const int seconds = timeoutSeconds > 0 ? timeoutSeconds : 1;
  auto connection = std::make_unique<Pg_Connection>(uri, seconds, seconds + answerGraceSeconds,
                                                    writerSessionSql(seconds));
  connection->tellNoticesTo(std::move(notices));
  if (failover || Pg_Connection::namesSeveralServers(uri)) {
    connection->requireSynchronousCommit();
  }
  // Start-up too ends within the timeout and the grace, however many
  // servers the URI names.
  const std::chrono::seconds bound(seconds + answerGraceSeconds);
  const Deadline_Scope scope(*connection, bound);
  std::string reason;
  if (!openBook(*connection, name, true, reason)) {
    return Book_Status::failed(reason);
  }
  if (!serverBookMayRecord(*connection, name, reason)) {
    return Book_Status::failed(reason);
  }
  if (!hasOneCounter(*connection, name, reason)) {
    return Book_Status::failed(reason);
  }
  if (!counterIsAboveHighest(*connection, name, reason)) {
    return Book_Status::failed(reason);
  }
  return std::unique_ptr<Order_Book>(
      std::make_unique<Postgres_Order_Book>(name, std::move(connection), bound));
}

Book_Result<std::unique_ptr<Order_Book_Reader>> openPostgresOrderBookReader(
    const std::string& uri) {
  const std::string name = postgresBookName(uri);
  std::string why;
  if (!Pg_Connection::validUri(uri, why)) {
    return Book_Status::failed(name + ": " + why);
  }
  auto connection = std::make_unique<Pg_Connection>(
      uri, kReaderTimeoutSeconds, kReaderTimeoutSeconds + kDefaultAnswerGraceSeconds,
      kReaderSessionSql);
  const Deadline_Scope scope(
      *connection, std::chrono::seconds(kReaderTimeoutSeconds + kDefaultAnswerGraceSeconds));
  std::string reason;
  if (!openBook(*connection, name, false, reason)) {
    return Book_Status::failed(reason);
  }
  std::vector<Pg_Row> rows;
  if (!runs(*connection, kMayReadSql, {}, rows, why)) {
    return Book_Status::failed(name + ": cannot be read (" + why + ")");
  }
  if (!answersTrue(rows)) {
    return Book_Status::failed(name +
                               ": its account may not read the invoices (it lacks the SELECT "
                               "right on invoices, invoice_lines, credit_notes and "
                               "credit_note_lines, as a till's account does); reports need the "
                               "reader's account");
  }
  return std::unique_ptr<Order_Book_Reader>(
      std::make_unique<Postgres_Order_Book_Reader>(name, std::move(connection)));
}

bool openServerBook(Pg_Connection& connection, const std::string& name, bool create,
                    std::string& reason) {
  return openBook(connection, name, create, reason);
}

bool readServerBookVersion(Pg_Connection& connection, int& version, bool& missing,
                           std::string& reason) {
  return readVersion(connection, version, missing, reason);
}

bool serverBookHasShape(Pg_Connection& connection, const std::string& name, int version,
                        std::string& reason) {
  return hasBookShape(connection, name, version, reason);
}

Pg_Status serverVersion1Faults(Pg_Connection& connection) {
  return checkVersion1Content(connection);
}

bool serverBookMayRecord(Pg_Connection& connection, const std::string& name, std::string& reason) {
  std::vector<Pg_Row> rows;
  std::string why;
  if (!runs(connection, kMayRecordSql, {}, rows, why)) {
    reason = name + ": cannot be used as the order book (" + why + ")";
    return false;
  }
  if (!answersTrue(rows)) {
    reason = name +
             ": its account may not record orders (it needs SELECT and UPDATE on "
             "invoice_counter, INSERT on invoices and invoice_lines, SELECT on invoices "
             "(invoice, checkout))";
    return false;
  }
  return true;
}

bool serverBookHasOneCounter(Pg_Connection& connection, const std::string& name,
                             std::string& reason) {
  return hasOneCounter(connection, name, reason);
}

Book_Result<std::unique_ptr<Credit_Note_Book>> openPostgresCreditNoteBook(const std::string& uri) {
  const std::string name = postgresBookName(uri);
  std::string why;
  if (!Pg_Connection::validUri(uri, why)) {
    return Book_Status::failed(name + ": " + why);
  }
  auto connection = std::make_unique<Pg_Connection>(
      uri, kReaderTimeoutSeconds, kReaderTimeoutSeconds + kDefaultAnswerGraceSeconds,
      writerSessionSql(kReaderTimeoutSeconds));
  // As for the tills: a failover must not lose a credit note shown.
  if (Pg_Connection::namesSeveralServers(uri)) {
    connection->requireSynchronousCommit();
  }
  const Deadline_Scope scope(
      *connection, std::chrono::seconds(kReaderTimeoutSeconds + kDefaultAnswerGraceSeconds));
  std::string reason;
  if (!openBook(*connection, name, false, reason)) {
    return Book_Status::failed(reason);
  }
  std::vector<Pg_Row> rows;
  if (!runs(*connection, kMayIssueCreditNotesSql, {}, rows, why)) {
    return Book_Status::failed(name + ": cannot be used as the order book (" + why + ")");
  }
  if (!answersTrue(rows)) {
    return Book_Status::failed(
        name +
        ": its account may not issue credit notes (it needs SELECT and UPDATE on "
        "invoice_counter, SELECT on invoices and invoice_lines, SELECT and INSERT on "
        "credit_notes and credit_note_lines); issue them with the owner's account");
  }
  return std::unique_ptr<Credit_Note_Book>(
      std::make_unique<Server_Credit_Note_Book>(name, std::move(connection)));
}
