#include "SqliteBook/sqlite_order_book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "OrderBook/book_schema.h"
#include "OrderBook/book_time.h"
#include "OrderBook/checkout_mark.h"
#include "OrderBook/invoice_folding.h"
#include "SqliteBook/internal/credit_note_tables.h"
#include "SqliteBook/internal/invoice_counter.h"
#include "SqliteBook/internal/new_book.h"
#include "SqliteBook/internal/sqlite_credit_notes.h"
#include "SqliteBook/internal/sqlite_database.h"
#include "SqliteBook/internal/takings_pass.h"
#include "SqliteBook/internal/takings_tally.h"
#include "SqliteBook/internal/turn_lock.h"
#include "SqliteBook/internal/version1_copy.h"
#include "SqliteBook/internal/version1_look.h"
#include "Text/output_file.h"
#include "Text/visible_text.h"

namespace {

// One row per checkout; `invoice` is the rowid, so the highest is found at
// once and no number can be stored twice. Amounts are exact: integer counts
// of millionths of a dollar, beside their texts as printed. `checkout` holds
// a random mark of each checkout attempt; the time index serves reports of a
// range of days.
constexpr char kCreateTables[] =
    "CREATE TABLE invoices ("
    " invoice INTEGER PRIMARY KEY CHECK (invoice > 0),"
    " checkout TEXT NOT NULL UNIQUE,"
    " time TEXT NOT NULL,"
    " till TEXT NOT NULL,"
    " customer_name TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " total_text TEXT NOT NULL,"
    " total INTEGER NOT NULL);"
    "CREATE TABLE invoice_lines ("
    " invoice INTEGER NOT NULL REFERENCES invoices (invoice),"
    " slot INTEGER NOT NULL,"
    " product TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " price_text TEXT NOT NULL,"
    " price INTEGER NOT NULL,"
    " PRIMARY KEY (invoice, slot)) WITHOUT ROWID;"
    "CREATE INDEX invoices_by_time ON invoices (time);";

// The tables of this release's schema: version 2's and those version 3
// adds to them, the credit notes' and the invoice counter.
const std::string& currentTables() {
  static const std::string tables =
      std::string(kCreateTables) + kCreditNoteTables + kInvoiceCounterTable;
  return tables;
}

// The step from version 2 to this release's schema, in the caller's
// transaction; the version's stamp follows.
Sqlite_Status addVersion3Tables(Sqlite_Database& database) {
  if (Sqlite_Status made = database.execute(kCreditNoteTables); !made) {
    return made;
  }
  return addInvoiceCounter(database);
}

// The stamp of the schema's version, the last statement of making it.
std::string versionStamp() { return "PRAGMA user_version = " + std::to_string(kBookSchemaVersion); }

// A version 1 book's tables step aside for those of version 2 (renaming a
// table renames the references to it too).
constexpr char kSetVersion1Aside[] =
    "ALTER TABLE invoices RENAME TO invoices_v1;"
    "ALTER TABLE invoice_lines RENAME TO invoice_lines_v1;";
// The old tables go. Their pages hold nothing that the new tables do not,
// so they are only handed to the free list, not overwritten with zeros
// first as this SQLite does by default: that would write every old page
// into the journal (or the log) once more.
constexpr char kDropVersion1Tables[] =
    "PRAGMA secure_delete = FAST;"
    "DROP TABLE invoice_lines_v1;"
    "DROP TABLE invoices_v1;";

// Invoices and credit notes take their numbers from one sequence, above
// the counter's floor.
constexpr const char* kNextInvoice = kNextNumberSql;
constexpr char kInsertInvoice[] =
    "INSERT INTO invoices (invoice, checkout, time, till, customer_name, address, total_text,"
    " total) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr char kInsertLine[] =
    "INSERT INTO invoice_lines (invoice, slot, product, model, price_text, price)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr char kFindMark[] = "SELECT invoice FROM invoices WHERE checkout = ?1";
// The invoices, and the lines, that a reader reads side by side.
constexpr char kInvoiceHeadsSql[] =
    "SELECT invoice, time, customer_name, address, total_text, total, till FROM invoices";
constexpr char kInvoiceLinesSql[] =
    "SELECT invoice, slot, product, model, price_text, price FROM invoice_lines";

// The first time from ?1 up to ?2. A time is text in the book's form,
// which sorts as the instants do, so the index on the time finds it; SQLite
// would have to sort every line to group them, so the takings are tallied
// as the rows stream past instead (tallyInvoices).
constexpr char kTakingsFirstTime[] =
    "SELECT min(time) FROM invoices WHERE time >= ?1 AND time < ?2";
// Sorts after every time of the book's form, which starts with a digit.
constexpr char kAfterEveryTime[] = "~";

// An end of a takings range in the book's form. Every time of the book lies
// from 1970 up to kEndOfBookTimes, where the text sorts as the instant
// does; an end beyond them is written as the text before or after them all
// (the year 10000's would sort before 2026).
std::string takingsRangeEnd(std::int64_t instant) {
  if (instant <= 0) {
    return "";
  }
  return instant >= kEndOfBookTimes ? kAfterEveryTime : bookTimeText(instant);
}

// Now in UTC, ISO 8601: "2026-12-22T18:09:00Z". False, with why, when the
// clock stands where that text cannot say: before 1970 (time sorts as
// text) or after 9999.
bool utcNow(std::string& now, std::string& why) {
  const std::time_t seconds = std::time(nullptr);
  std::tm parts{};
  if (seconds == static_cast<std::time_t>(-1) || gmtime_r(&seconds, &parts) == nullptr) {
    why = "the system clock cannot be read as a date";
    return false;
  }
  const long long year = static_cast<long long>(parts.tm_year) + 1900;
  if (year < 1970 || year > 9999) {
    why = "the system clock says year " + std::to_string(year) +
          ", which the book cannot store; it stores 1970 to 9999";
    return false;
  }
  char text[sizeof "2026-12-22T18:09:00Z"];
  now.assign(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts));
  return true;
}

// The one line of a book that cannot be used: `path`, what cannot be done
// with it, and SQLite's reason. Another shop's hold on the book is told
// apart, as a start tried again soon after may find it free.
Book_Status unusable(const std::string& path, const char* what, const Sqlite_Status& failure) {
  return {failure.code == Sqlite_Status::Code::busy ? Book_Status::Code::busy
                                                    : Book_Status::Code::failed,
          path + ": " + what + " (" + failure.reason + ")"};
}

// The same, where the reason is the last the connection gave.
Book_Status unusable(const std::string& path, const char* what, const Sqlite_Database& database) {
  return Book_Status::failed(path + ": " + what + " (" + database.error() + ")");
}

constexpr char kCannotBeUsed[] = "cannot be used as the order book";
constexpr char kCannotBeMade[] = "cannot be made into an order book";

// The tables of schema version 1, which a shop of this release upgrades.
constexpr char kVersion1Tables[] =
    "CREATE TABLE invoices ("
    " invoice INTEGER PRIMARY KEY,"
    " time TEXT NOT NULL,"
    " customer_name TEXT NOT NULL,"
    " address TEXT NOT NULL,"
    " total_text TEXT NOT NULL);"
    "CREATE TABLE invoice_lines ("
    " invoice INTEGER NOT NULL REFERENCES invoices (invoice),"
    " slot INTEGER NOT NULL,"
    " product TEXT NOT NULL,"
    " model TEXT NOT NULL,"
    " price_text TEXT NOT NULL,"
    " price REAL NOT NULL,"
    " PRIMARY KEY (invoice, slot)) WITHOUT ROWID;";

// What a version 1 book cannot hold that SQLite would store all the same,
// each query giving the first such row as one line's words: an invoice
// number above the book's (one below is refused with the shape), a line of no invoice or beyond the
// slots, a price that is no number. Each names the invoice and slot and quotes the value as stored.
constexpr const char* kVersion1Faults[] = {
    "SELECT 'invoice ' || quote(invoice) || ' is beyond the numbers an invoice can take,"
    " 1 to 2147483647' FROM invoices WHERE invoice > 2147483647"
    " ORDER BY invoice LIMIT 1",
    "SELECT 'invoice ' || quote(l.invoice) || ', slot ' || quote(l.slot) ||"
    " ', is a line of no invoice in the book' FROM invoice_lines AS l"
    " WHERE NOT EXISTS (SELECT 1 FROM invoices AS i WHERE i.invoice = l.invoice)"
    " ORDER BY l.invoice, l.slot LIMIT 1",
    "SELECT 'invoice ' || quote(invoice) || ', slot ' || quote(slot) ||"
    " ', is beyond the slots a line can take, 0 to 2147483647' FROM invoice_lines"
    " WHERE typeof(slot) <> 'integer' OR slot < 0 OR slot > 2147483647"
    " ORDER BY invoice, slot LIMIT 1",
    "SELECT 'invoice ' || quote(invoice) || ', slot ' || quote(slot) ||"
    " ', has a price that is no number: ' || quote(price) FROM invoice_lines"
    " WHERE typeof(price) NOT IN ('real', 'integer') ORDER BY invoice, slot LIMIT 1",
};
// The times of a version 1 book's invoices, which must be in the book's
// form (checked here, as SQL cannot tell a date from text of its shape).
constexpr char kVersion1Times[] =
    "SELECT invoice, typeof(time), time, quote(time) FROM invoices ORDER BY invoice";
// Its first price that is no amount this release holds exactly
// (version1Amount), looked for inside SQLite (defineVersion1Checks).
constexpr char kVersion1Prices[] =
    "SELECT invoice, slot, price FROM invoice_lines WHERE version1_micros(price) IS NULL"
    " ORDER BY invoice, slot LIMIT 1";

// A price of a version 1 book as it is stored: the shortest digits that
// read back as its double.
std::string storedReal(double stored) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, stored);
  return std::string(text, written.ptr);
}

// Fails, naming the first, when the version 1 book holds what no shop of
// version 1 wrote and this release cannot take over exactly
// (kVersion1Faults, kVersion1Times, kVersion1Prices); the reason is only
// the words.
Sqlite_Status findVersion1Fault(Sqlite_Database& database, std::string& fault) {
  // The shop looks once before it changes anything and once more under the
  // write lock: the second look passes at once if no other shop has
  // written since the first found no fault.
  if (database.unchangedSinceKept()) {
    return {};
  }
  if (Sqlite_Status defined = defineVersion1Checks(database); !defined) {
    return defined;
  }
  // A book without a fault, the usual book, is read once instead of once
  // for each check; the one that has one runs the checks in turn, to name
  // the first.
  bool anyFault = true;
  if (Sqlite_Status read = lookForVersion1Faults(database, anyFault); !read) {
    return read;
  }
  if (!anyFault) {
    database.keepVersion();
    return {};
  }
  for (const char* sql : kVersion1Faults) {
    Sqlite_Statement query(database, sql);
    if (!query.isReady()) {
      return query.prepared();
    }
    const Sqlite_Statement::Stepped row = query.step();
    if (row == Sqlite_Statement::Step::row) {
      fault = query.columnText(0);
      return {};
    }
    if (row != Sqlite_Statement::Step::done) {
      return row.status ? Sqlite_Status{Sqlite_Status::Code::failed, database.error()} : row.status;
    }
  }
  Sqlite_Statement times(database, kVersion1Times);
  if (!times.isReady()) {
    return times.prepared();
  }
  Sqlite_Statement::Stepped row;
  while ((row = times.step()) == Sqlite_Statement::Step::row) {
    if (times.columnText(1) != "text" || !isBookTimeText(times.columnText(2))) {
      fault = "invoice " + std::to_string(times.columnInteger(0)) +
              " has a time not in the book's form: " + times.columnText(3);
      return {};
    }
  }
  if (row != Sqlite_Statement::Step::done) {
    return row.status ? Sqlite_Status{Sqlite_Status::Code::failed, database.error()} : row.status;
  }
  Sqlite_Statement prices(database, kVersion1Prices);
  if (!prices.isReady()) {
    return prices.prepared();
  }
  row = prices.step();
  if (row == Sqlite_Statement::Step::row) {
    fault =
        "invoice " + std::to_string(prices.columnInteger(0)) + ", slot " +
        std::to_string(prices.columnInteger(1)) +
        ", has a price beyond what this release holds exactly: " + storedReal(prices.columnReal(2));
    return {};
  }
  if (row != Sqlite_Statement::Step::done) {
    return row.status ? Sqlite_Status{Sqlite_Status::Code::failed, database.error()} : row.status;
  }
  return {};
}

// Appends to `shape` a line for each row of `sql` (run with `name` as ?1
// when given), its columns after `prefix` as name=value, separated by
// spaces. False with the database's error.
bool addRows(Sqlite_Database& database, const char* sql, const std::string* name,
             const std::string& prefix, std::vector<std::string>& shape) {
  Sqlite_Statement rows(database, sql);
  if (!rows.isReady()) {
    return false;
  }
  if (name != nullptr) {
    rows.bind(1, *name);
  }
  Sqlite_Statement::Step step;
  while ((step = rows.step()) == Sqlite_Statement::Step::row) {
    std::string line = prefix;
    for (int column = 0; column < rows.columnCount(); ++column) {
      line += ' ' + rows.columnName(column) + '=';
      line += rows.columnIsNull(column) ? std::string("-") : rows.columnText(column);
    }
    shape.push_back(line);
  }
  return step == Sqlite_Statement::Step::done;
}

// The shape of a database's schema, as SQLite itself describes it, one
// line a thing: every table, index, view and trigger by name; each table's
// kind (rowid or not, strict or not), columns (name, declared type, NOT
// NULL, default, place in the primary key), indexes (unique, from a
// constraint or CREATE INDEX, partial; their columns) and foreign keys.
// SQLite's statistics tables, which ANALYZE makes, are left out.
bool schemaShape(Sqlite_Database& database, std::vector<std::string>& shape) {
  shape.clear();
  if (!addRows(database,
               "SELECT type, name, tbl_name FROM sqlite_master"
               " WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\' ORDER BY type, name",
               nullptr, "object", shape)) {
    return false;
  }
  std::vector<std::string> tables;
  {
    Sqlite_Statement names(database,
                           "SELECT name FROM sqlite_master WHERE type = 'table'"
                           " AND name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\' ORDER BY name");
    if (!names.isReady()) {
      return false;
    }
    while (names.step() == Sqlite_Statement::Step::row) {
      tables.push_back(names.columnText(0));
    }
  }
  for (const std::string& table : tables) {
    const std::string prefix = "table " + table;
    std::vector<std::string> indexes;
    if (!addRows(database,
                 "SELECT type, wr, strict FROM pragma_table_list WHERE schema = 'main'"
                 " AND name = ?1",
                 &table, prefix + " kind", shape) ||
        !addRows(database,
                 "SELECT name, type, \"notnull\", dflt_value, pk, hidden"
                 " FROM pragma_table_xinfo(?1) ORDER BY cid",
                 &table, prefix + " column", shape) ||
        !addRows(database,
                 "SELECT \"table\", \"from\", \"to\", on_update, on_delete, \"match\""
                 " FROM pragma_foreign_key_list(?1) ORDER BY id, seq",
                 &table, prefix + " foreign key", shape)) {
      return false;
    }
    Sqlite_Statement list(database,
                          "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)"
                          " ORDER BY name");
    if (!list.isReady()) {
      return false;
    }
    list.bind(1, table);
    while (list.step() == Sqlite_Statement::Step::row) {
      const std::string index = list.columnText(0);
      std::string row = prefix;
      row += " index ";
      row += index;
      const std::string columns = row + " column";
      row += " unique=";
      row += list.columnText(1);
      row += " origin=";
      row += list.columnText(2);
      row += " partial=";
      row += list.columnText(3);
      shape.push_back(std::move(row));
      if (!addRows(database,
                   "SELECT seqno, cid, name, \"desc\", coll, key FROM pragma_index_xinfo(?1)"
                   " ORDER BY seqno",
                   &index, columns, shape)) {
        return false;
      }
    }
  }
  return true;
}

// The shape that `tables` make in an empty database.
std::vector<std::string> shapeOf(const char* tables) {
  Sqlite_Database model(":memory:", Sqlite_Database::Access::readWrite);
  std::vector<std::string> shape;
  if (!model.execute(tables) || !schemaShape(model, shape)) {
    shape = {"(no model: " + model.error() + ")"};
  }
  return shape;
}

// True when the book's schema has exactly the shape of its version's tables
// (this release's, or version 1's or 2's, which it upgrades), and its
// invoice numbers are positive; otherwise `reason` names the first thing
// that differs.
bool hasShapeOf(Sqlite_Database& database, const std::string& path, int version,
                Book_Status& failure) {
  static const std::vector<std::string> current = shapeOf(currentTables().c_str());
  static const std::vector<std::string> version2 = shapeOf(kCreateTables);
  static const std::vector<std::string> version1 = shapeOf(kVersion1Tables);
  const std::vector<std::string>& expected = version == 1   ? version1
                                             : version == 2 ? version2
                                                            : current;
  std::vector<std::string> shape;
  if (!schemaShape(database, shape)) {
    failure = unusable(path, kCannotBeUsed, database);
    return false;
  }
  std::string why;
  if (!hasShape(path, version, shape, expected, why)) {
    failure = Book_Status::failed(why);
    return false;
  }
  long long lowest = 0;
  if (const Sqlite_Status read =
          readInteger(database, "SELECT coalesce(min(invoice), 1) FROM invoices", lowest);
      !read) {
    failure = unusable(path, kCannotBeUsed, read);
    return false;
  }
  if (lowest < 1) {
    failure = Book_Status::failed(path + ": is not an order book of schema version " +
                                  std::to_string(version) + ", though it says so: it holds " +
                                  "invoice number " + std::to_string(lowest) +
                                  ", and invoice numbers are positive");
    return false;
  }
  if (version >= 3) {
    if (const std::string fault = invoiceCounterFault(database); !fault.empty()) {
      failure = Book_Status::failed(path + ": is not an order book of schema version " +
                                    std::to_string(version) + ", though it says so: " + fault);
      return false;
    }
  }
  return true;
}

// What the open file is to a shop.
enum class Book_State {
  unusable,  // no book of this release: the reason says why
  current,   // a book of this release's schema
  fresh,     // a database without any schema, to be made a book
  version1,  // a book of schema version 1, to be upgraded
  version2,  // a book of schema version 2, to be upgraded
};

// Tells what the open file is. For the owner's reports (`forShop` false) it
// is a book of this release or unusable.
Book_State checkSchema(Sqlite_Database& database, const std::string& path, bool forShop,
                       Book_Status& failure) {
  long long userVersion = 0;
  long long things = 0;
  Sqlite_Status read = readInteger(database, "PRAGMA user_version", userVersion);
  if (read && userVersion == 0) {
    read = readInteger(database, "SELECT count(*) FROM sqlite_master", things);
  }
  if (!read) {
    failure = unusable(path, kCannotBeUsed, read);
    return Book_State::unusable;
  }
  // SQLite keeps user_version in 32 bits.
  const int version = static_cast<int>(userVersion);
  // A new book holds no table, index or view at all.
  const bool empty = things == 0;
  if (version == 0) {
    if (empty && forShop) {
      return Book_State::fresh;
    }
    failure = Book_Status::failed(path + (empty ? ": is an empty database, not an order book"
                                                : ": is a SQLite database but not an order book"));
    return Book_State::unusable;
  }
  if (version == 1 && forShop) {
    if (!hasShapeOf(database, path, 1, failure)) {
      return Book_State::unusable;
    }
    // Refused before anything is changed, even the log's mode.
    std::string fault;
    if (const Sqlite_Status found = findVersion1Fault(database, fault); !found) {
      failure = unusable(path, kCannotBeUsed, found);
      return Book_State::unusable;
    }
    if (!fault.empty()) {
      failure = Book_Status::failed(path + ": cannot be upgraded to schema version " +
                                    std::to_string(kBookSchemaVersion) + " (" + fault + ")");
      return Book_State::unusable;
    }
    return Book_State::version1;
  }
  if (version == 2 && forShop) {
    return hasShapeOf(database, path, 2, failure) ? Book_State::version2 : Book_State::unusable;
  }
  std::string why;
  if (!checkBookVersion(path, version, why)) {
    failure = Book_Status::failed(why);
    return Book_State::unusable;
  }
  return hasShapeOf(database, path, version, failure) ? Book_State::current : Book_State::unusable;
}

// checkSchema in a read transaction of its own, so that its two reads see
// the same book even while another shop is making it.
Book_State checkSchemaAtOnce(Sqlite_Database& database, const std::string& path, bool forShop,
                             Book_Status& failure) {
  if (const Sqlite_Status begun = database.execute("BEGIN"); !begun) {
    failure = unusable(path, kCannotBeUsed, begun);
    return Book_State::unusable;
  }
  const Book_State state = checkSchema(database, path, forShop, failure);
  database.execute("ROLLBACK");
  return state;
}

// Makes the tables of a version 1 book those of version 2, in the
// transaction that holds the write lock, for upgradeVersion2 to go on: every
// invoice and line stays, each price takes the amount its float stood for,
// each total the sum of its lines. Fails when that cannot be done; the
// transaction is then to be rolled back.
Book_Status upgradeVersion1(Sqlite_Database& database, const std::string& path) {
  const std::string what =
      path + ": cannot be upgraded to schema version " + std::to_string(kBookSchemaVersion) + " (";
  long long secureDelete = 0;
  if (!readInteger(database, "PRAGMA secure_delete", secureDelete) ||
      !database.execute(kSetVersion1Aside) || !database.execute(kCreateTables)) {
    return Book_Status::failed(what + database.error() + ")");
  }
  if (const Sqlite_Status copied = copyVersion1Rows(database); !copied) {
    return Book_Status::failed(what + copied.reason + ")");
  }
  const Sqlite_Status dropped = database.execute(kDropVersion1Tables);
  // Whatever the connection deletes later is overwritten as before.
  database.execute(("PRAGMA secure_delete = " + std::to_string(secureDelete)).c_str());
  if (!dropped) {
    return Book_Status::failed(what + dropped.reason + ")");
  }
  return {};
}

// Adds the credit notes' tables and the invoice counter to a version 2 book
// (or to one that upgradeVersion1 has just made so) and stamps it with this
// release's version, in the transaction that holds the write lock. Fails
// when that cannot be done; the transaction is then to be rolled back.
Book_Status upgradeVersion2(Sqlite_Database& database, const std::string& path) {
  if (!addVersion3Tables(database) || !database.execute(versionStamp().c_str())) {
    return Book_Status::failed(path + ": cannot be upgraded to schema version " +
                               std::to_string(kBookSchemaVersion) + " (" + database.error() + ")");
  }
  return {};
}

// How long past the wait for the book a checkout's statements may still
// run before they are interrupted: reading the highest number and writing
// a few rows take microseconds, so only a hostile book needs the bound.
constexpr auto kWorkGrace = std::chrono::seconds(1);

// The log's pages past which a checkout copies the log into the book, as
// SQLite would by itself inside the commit: 1 MiB of 1 KiB pages.
constexpr int kCheckpointPages = 1000;
// How long a till waits for a turn to copy the last of the log: a few
// checkouts' turns; one that does not come is left to the next checkpoint.
constexpr auto kCheckpointTurnWait = std::chrono::milliseconds(100);

// A file as a path leads to it: its device and inode, or none.
struct File_Identity {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const File_Identity& other) const {
    return found == other.found && device == other.device && inode == other.inode;
  }
  bool operator!=(const File_Identity& other) const { return !(*this == other); }
};

File_Identity identityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return {};
  }
  return {true, status.st_dev, status.st_ino};
}

// The book's file and the two beside it that SQLite writes in WAL mode, as
// the configured path leads to them now, symbolic links resolved afresh.
struct Book_Files {
  File_Identity book;
  File_Identity log;    // -wal: the commits not yet copied into the book
  File_Identity index;  // -shm: where the shops find them in the log

  explicit Book_Files(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      return;
    }
    const std::string real = resolved;
    book = identityOf(real);
    log = identityOf(real + "-wal");
    index = identityOf(real + "-shm");
  }

  bool complete() const { return book.found && log.found && index.found; }
};

class Sqlite_Order_Book : public Order_Book {
 public:
  Sqlite_Order_Book(std::string path, std::unique_ptr<Sqlite_Database> database,
                    int busyTimeoutSeconds)
      : path(std::move(path)),
        timeout(std::chrono::seconds(busyTimeoutSeconds)),
        turn(this->path),
        database(std::move(database)),
        nextInvoice(*this->database, kNextInvoice),
        insertInvoice(*this->database, kInsertInvoice),
        insertLine(*this->database, kInsertLine),
        findByMark(*this->database, kFindMark),
        beginWrite(*this->database, "BEGIN IMMEDIATE"),
        commitWrite(*this->database, "COMMIT"),
        heldFiles(this->path) {
    nextInvoice.bind(1, static_cast<long long>(kFirstInvoiceNumber));
  }

  // A book at rest is one file: the last shop to close it copies the log
  // into it and removes the log and its index, so that a stopped shop's
  // book can be copied, moved or replaced alone. Out of WAL mode, the
  // owner's reports read it without making them anew; the mode cannot
  // change (at once, without waiting) while another program has the book
  // open, and the next shop turns it on again. A log or index that is no
  // longer the one this shop holds (removed, replaced) is left alone: this
  // shop's view of it is not the book's.
  ~Sqlite_Order_Book() override {
    const Book_Files files(path);
    if (database->hasMoved() || files.book != heldFiles.book || files.log != heldFiles.log ||
        files.index != heldFiles.index) {
      return;
    }
    database->keepWriteAheadLog(false);
    database->setBusyTimeout(0);
    database->execute("PRAGMA journal_mode = DELETE");
  }
  Sqlite_Order_Book(const Sqlite_Order_Book&) = delete;
  Sqlite_Order_Book& operator=(const Sqlite_Order_Book&) = delete;

  bool isReady() const {
    return nextInvoice.isReady() && insertInvoice.isReady() && insertLine.isReady() &&
           findByMark.isReady() && beginWrite.isReady() && commitWrite.isReady() &&
           heldFiles.complete();
  }

  Book_Result<int> record(const Book_Order& order) override {
    // A new order gets a new mark; the same order tried again keeps its
    // mark, so that an attempt whose commit was uncertain is found, not
    // recorded twice.
    if (!attempt || !sameOrder(attempt->order, order)) {
      attempt = Attempt{order, newCheckoutMark(), false};
    }
    // SQLite would go on writing to a file that is no longer the book, and
    // the owner who makes the book read-only means it to take no more.
    if (database->hasMoved()) {
      return notRecorded("the file was removed or replaced");
    }
    if (access(path.c_str(), W_OK) != 0) {
      return notRecorded("the file cannot be written");
    }
    // The turn, then the write lock: two shops cannot both read the same
    // highest number. The checkout waits for both at most the timeout in
    // all, and its statements are cut off soon after.
    const auto waitEnds = std::chrono::steady_clock::now() + timeout;
    turn.take(waitEnds);
    database->setDeadline(waitEnds, waitEnds + kWorkGrace);
    Book_Result<int> recorded = recordInTurn(order, *attempt);
    if (!recorded.ok()) {
      rollBack();
    }
    attempt->tried = true;
    database->clearDeadline();
    turn.release();
    // The commit is in the log; the sync that puts it on the disk comes
    // after the turn, so that the next till writes meanwhile, and a sync
    // covers every commit written before it: one sync may serve several
    // tills. The number is given only once its commit is on the disk.
    if (recorded.ok()) {
      if (const Sqlite_Status synced = database->syncWriteAheadLog(); !synced) {
        recorded = uncertainCommit(attempt->mark, synced.reason);
      }
    }
    if (recorded.ok()) {
      attempt.reset();
      checkpointAfterTurn();
    }
    return recorded;
  }

 private:
  struct Attempt {
    Book_Order order;
    std::string mark;
    bool tried;  // recorded once already, with an answer not for sure
  };

  // The checkout's steps in its turn, under the write lock. A step that
  // fails says why; record() rolls the transaction back.
  Book_Result<int> recordInTurn(const Book_Order& order, const Attempt& attempt) {
    if (const Sqlite_Status begun = beginWrite.run(); !begun) {
      return notRecorded(begun);
    }
    // An earlier attempt of this order whose commit was uncertain may be in
    // the book after all: then that is the order's number, once it is on
    // the disk for sure. A first attempt's mark is new, so in no book.
    if (attempt.tried) {
      Book_Result<int> earlier = findEarlierAttempt(attempt.mark);
      if (!earlier.ok() || earlier.value() > 0) {
        return earlier;
      }
    }
    Book_Result<int> invoice = takeNextNumber();
    if (!invoice.ok()) {
      return invoice;
    }
    if (const Book_Status written = writeOrder(invoice.value(), attempt.mark, order);
        !written.ok()) {
      return written;
    }
    if (const Book_Status held = checkFilesHeld(); !held.ok()) {
      return held;
    }
    // The commit is the disk's work, bounded by it: not cut off half-way.
    database->clearDeadline();
    if (const Sqlite_Status committed = commitWrite.run(); !committed) {
      if (committed.code != Sqlite_Status::Code::disk) {
        return notRecorded(committed);
      }
      rollBack();
      return uncertainCommit(attempt.mark, committed.reason);
    }
    return invoice;
  }

  // Copies the log into the book once it is long, outside any till's turn:
  // a passive checkpoint, which holds no lock that another till's checkout
  // waits for; one that another program runs meanwhile (a backup catching
  // up) is left to it. The pages other tills wrote while it ran are copied
  // in a short turn of this till's own, so that the checkpoint reaches the
  // log's end and the next commit starts the log again at its head: tills
  // that keep writing would otherwise keep it from ever reaching the end,
  // and the log would grow without bound, each sync extending the file. A
  // reader's snapshot (a backup) holds back more than a checkpoint's worth
  // of pages; then the turn is not taken, as it could not reach the end.
  void checkpointAfterTurn() {
    if (!database->logNeedsCheckpoint()) {
      return;
    }
    const long long left = pagesLeftAfterCheckpoint(*database);
    if (left >= 0 && left < kCheckpointPages &&
        turn.take(std::chrono::steady_clock::now() + kCheckpointTurnWait)) {
      pagesLeftAfterCheckpoint(*database);
      turn.release();
    }
  }

  // Runs a passive checkpoint: the log's pages it left uncopied, or -1 when
  // it did not run (another program's checkpoint was running).
  static long long pagesLeftAfterCheckpoint(Sqlite_Database& book) {
    Sqlite_Statement checkpoint(book, "PRAGMA wal_checkpoint(PASSIVE)");
    if (!checkpoint.isReady() || checkpoint.step() != Sqlite_Statement::Step::row ||
        checkpoint.columnInteger(0) != 0) {
      return -1;
    }
    return checkpoint.columnInteger(1) - checkpoint.columnInteger(2);
  }

  // The invoice of an earlier attempt with `mark`, made durable: 0 when the
  // book has none.
  Book_Result<int> findEarlierAttempt(const std::string& mark) {
    findByMark.bind(1, mark);
    const Sqlite_Statement::Stepped found = findByMark.step();
    const long long earlier =
        found == Sqlite_Statement::Step::row ? findByMark.columnInteger(0) : 0;
    findByMark.reset();
    if (found == Sqlite_Statement::Step::failed) {
      return notRecorded(found.status);
    }
    if (earlier > 0) {
      database->execute("ROLLBACK");
      if (!checkpointed(*database, "PRAGMA wal_checkpoint(FULL)")) {
        return notRecorded(database->error());
      }
    }
    return static_cast<int>(earlier);
  }

  // The next invoice number: one more than the book's highest.
  Book_Result<int> takeNextNumber() {
    const Sqlite_Statement::Stepped next = nextInvoice.step();
    if (next != Sqlite_Statement::Step::row) {
      nextInvoice.reset();
      return next.status ? notRecorded(database->error()) : notRecorded(next.status);
    }
    const long long invoice = nextInvoice.columnInteger(0);
    nextInvoice.reset();
    // Invoice numbers are positive ints everywhere else: a book holding a
    // number below 1 was written by something else.
    if (invoice < 1) {
      return notRecorded("the book holds invoice numbers below 1");
    }
    // The book takes no more than an int holds.
    if (invoice > std::numeric_limits<int>::max()) {
      return notRecorded("the invoice numbers are used up");
    }
    return static_cast<int>(invoice);
  }

  // Writes the invoice's row, with the attempt's mark and the time now,
  // and its lines.
  Book_Status writeOrder(int invoice, const std::string& mark, const Book_Order& order) {
    std::string now;
    std::string why;
    if (!utcNow(now, why)) {
      return notRecorded(why);
    }
    // A fresh mark of each attempt: unique in the book, like the invoice.
    insertInvoice.bind(1, invoice);
    insertInvoice.bind(2, mark);
    insertInvoice.bind(3, now);
    insertInvoice.bind(4, order.till);
    insertInvoice.bind(5, order.customerName);
    insertInvoice.bind(6, order.address);
    insertInvoice.bind(7, order.totalText);
    insertInvoice.bind(8, static_cast<long long>(order.total.micros()));
    if (const Sqlite_Status written = insertInvoice.run(); !written) {
      return notRecorded(written);
    }
    for (const Book_Line& line : order.lines) {
      insertLine.bind(1, invoice);
      insertLine.bind(2, static_cast<long long>(line.slot));
      insertLine.bind(3, line.product);
      insertLine.bind(4, line.model);
      insertLine.bind(5, line.priceText);
      insertLine.bind(6, static_cast<long long>(line.price.micros()));
      if (const Sqlite_Status written = insertLine.run(); !written) {
        return notRecorded(written);
      }
    }
    return {};
  }

  // A shop that opens the book after its -shm was removed makes a new one
  // and no longer sees this shop's commits, nor this shop its; a commit
  // into a removed -wal, or into a file that a symbolic link no longer
  // leads to, is lost to every other shop. So the three files must still
  // be the ones this connection holds.
  Book_Status checkFilesHeld() {
    const Book_Files files(path);
    if (files.book == heldFiles.book && files.log == heldFiles.log &&
        files.index == heldFiles.index) {
      return {};
    }
    rollBack();
    if (files.book == heldFiles.book && files.index == heldFiles.index) {
      // Only the log is gone: the commits in it, which this connection
      // still holds, go into the book's file, where other shops find them.
      database->execute("PRAGMA wal_checkpoint(FULL)");
    }
    return notRecorded("the file was removed or replaced");
  }

  // The disk failed at COMMIT, or at the log's sync after it. In the
  // first case SQLite takes the commit back, but a failed write can leave
  // its pages in the log, readable from the page cache though not on the
  // disk, and a later recovery of the log can bring it back; in the second
  // the commit stands in the log, perhaps not on the disk. Neither answer is
  // trusted: a new connection looks for the mark; found, the book is made
  // durable (a checkpoint into the main file whose sync succeeds) before its
  // number is given; not found, the log is emptied into the main file, so
  // that nothing of the attempt can come back. `why` is the disk's failure.
  Book_Result<int> uncertainCommit(const std::string& mark, const std::string& why) {
    Sqlite_Database fresh(path, Sqlite_Database::Access::readWrite);
    long long found = 0;
    if (fresh.isOpen()) {
      fresh.setBusyTimeout(kReaderTimeoutSeconds);
      if (findMark(fresh, mark, found) && found > 0 &&
          checkpointed(fresh, "PRAGMA wal_checkpoint(FULL)")) {
        return static_cast<int>(found);
      }
      if (found == 0 && checkpointed(fresh, "PRAGMA wal_checkpoint(TRUNCATE)")) {
        return notRecorded(why);
      }
    }
    return Book_Status(Book_Status::Code::uncertain,
                       notRecordedText(why + "; if the book recorded the order all the same, "
                                             "trying it again finds it"));
  }

  // Looks the mark up; `invoice` is its invoice, or 0 when the book has
  // none. False with the database's error.
  static bool findMark(Sqlite_Database& book, const std::string& mark, long long& invoice) {
    Sqlite_Statement find(book, kFindMark);
    if (!find.isReady()) {
      return false;
    }
    find.bind(1, mark);
    const Sqlite_Statement::Step step = find.step();
    invoice = step == Sqlite_Statement::Step::row ? find.columnInteger(0) : 0;
    return step != Sqlite_Statement::Step::failed;
  }

  // Runs a checkpoint; true when it ran to its end (not blocked by a reader).
  static bool checkpointed(Sqlite_Database& book, const char* sql) {
    Sqlite_Statement checkpoint(book, sql);
    return checkpoint.isReady() && checkpoint.step() == Sqlite_Statement::Step::row &&
           checkpoint.columnInteger(0) == 0;
  }

  // Undoes whatever the checkout's transaction had done.
  void rollBack() {
    nextInvoice.reset();
    insertInvoice.reset();
    insertLine.reset();
    findByMark.reset();
    if (database->inTransaction()) {
      database->execute("ROLLBACK");
    }
  }

  // The message of a checkout that was not recorded, for `why`.
  std::string notRecordedText(const std::string& why) const {
    return path + ": the order was not recorded (" + why + ")";
  }
  Book_Status notRecorded(const std::string& why) const {
    return Book_Status::failed(notRecordedText(why));
  }
  // Another shop's hold on the book past the wait is told apart.
  Book_Status notRecorded(const Sqlite_Status& failure) const {
    return {failure.code == Sqlite_Status::Code::busy ? Book_Status::Code::busy
                                                      : Book_Status::Code::failed,
            notRecordedText(failure.reason)};
  }

  std::string path;
  std::chrono::steady_clock::duration timeout;
  Turn_Lock turn;  // before the database: closed after it
  std::unique_ptr<Sqlite_Database> database;
  Sqlite_Statement nextInvoice;
  Sqlite_Statement insertInvoice;
  Sqlite_Statement insertLine;
  Sqlite_Statement findByMark;
  // Prepared once too: parsing them anew in each turn costs a few
  // microseconds that every other till waits for.
  Sqlite_Statement beginWrite;
  Sqlite_Statement commitWrite;
  Book_Files heldFiles;            // the files as they were when the book was opened
  std::optional<Attempt> attempt;  // the last order that was not recorded for sure
};

class Sqlite_Order_Book_Reader : public Order_Book_Reader {
 public:
  Sqlite_Order_Book_Reader(std::string path, std::unique_ptr<Sqlite_Database> database)
      : path(std::move(path)), database(std::move(database)) {}

  Book_Status forEachInvoice(const std::function<void(const Book_Invoice&)>& visit) override {
    if (!readInvoices("", nullptr, visit)) {
      return unreadable();
    }
    return {};
  }

  Book_Result<Book_Invoice> find(int invoice) override {
    std::optional<Book_Invoice> found;
    const std::function<void(const Book_Invoice&)> keep = [&](const Book_Invoice& read) {
      found = read;
    };
    const long long number = invoice;
    if (!readInvoices(" WHERE invoice = ?1", &number, keep)) {
      return unreadable();
    }
    if (!found) {
      return Book_Status(Book_Status::Code::notFound,
                         path + ": holds no invoice " + std::to_string(invoice));
    }
    return std::move(*found);
  }

  Book_Status forEachCreditNote(const std::function<void(const Credit_Note&)>& visit) override {
    return readCreditNotes(Credit_Note_Filter::all, 0, visit);
  }

  Book_Result<Credit_Note> findCreditNote(int number) override {
    std::optional<Credit_Note> found;
    if (Book_Status read = readCreditNotes(Credit_Note_Filter::number, number,
                                           [&](const Credit_Note& note) { found = note; });
        !read.ok()) {
      return read;
    }
    if (!found) {
      return Book_Status(Book_Status::Code::notFound,
                         path + ": holds no credit note " + std::to_string(number));
    }
    return std::move(*found);
  }

  Book_Result<std::vector<Credit_Note>> creditNotesOf(int invoice) override {
    std::vector<Credit_Note> notes;
    if (Book_Status read = readCreditNotes(Credit_Note_Filter::invoice, invoice,
                                           [&](const Credit_Note& note) { notes.push_back(note); });
        !read.ok()) {
      return read;
    }
    return notes;
  }

  Book_Result<Takings> readTakings(const Takings_Request& request) override {
    // One read transaction: all the tables sum the same invoices, however
    // many shops record meanwhile.
    if (!database->execute("BEGIN")) {
      return unreadable();
    }
    Book_Result<Takings> takings =
        withSqliteCreditNotes(readTakingsInTransaction(request), *database, path, request);
    database->execute("COMMIT");
    return takings;
  }

 private:
  Book_Result<Takings> readTakingsInTransaction(const Takings_Request& request) {
    const std::string from = request.from ? takingsRangeEnd(*request.from) : "";
    const std::string to = request.to ? takingsRangeEnd(*request.to) : kAfterEveryTime;
    // The days that have invoices, found one after the other through the
    // index on the time: their starts, then the end of the last.
    std::vector<std::int64_t> dayStarts;
    std::int64_t lastEnd = 0;
    for (std::string after = from;;) {
      Sqlite_Statement first(*database, kTakingsFirstTime);
      first.bind(1, after);
      first.bind(2, to);
      if (!first.isReady() || first.step() != Sqlite_Statement::Step::row) {
        return unreadable();
      }
      if (first.columnIsNull(0)) {
        break;
      }
      const std::string time = first.columnText(0);
      const Day_Span day = request.dayOf(readBookTime(time).value_or(0));
      dayStarts.push_back(day.start);
      lastEnd = day.end;
      after = bookTimeText(day.end);
      // A time not in the book's form, or the last day the form can
      // write: what follows is counted in this day.
      if (after <= time) {
        break;
      }
    }
    if (dayStarts.empty()) {
      return Takings();  // no invoice in the range
    }
    dayStarts.push_back(lastEnd);
    Takings_Tally tally(std::move(dayStarts));
    switch (tallyInvoices(*database, from, to, !request.from && !request.to, tally)) {
      case Takings_Pass_End::done:
        break;
      case Takings_Pass_End::beyondAmount:
        return Book_Status::failed(path + ": the takings add up to more than an amount can hold");
      case Takings_Pass_End::unreadable:
        return unreadable();
    }
    return tally.result();
  }

  // Hands each invoice (all of them, or the one `only` names, with
  // `where` "WHERE invoice = ?1") to `visit` with its lines. Invoices and
  // lines are read side by side, each in number order, in one read
  // transaction, so that shops checking out meanwhile neither block the
  // report nor show up half-way in it; of an invoice only what a reader
  // holds is read (kShownLines, kShownTextBytes), the rest of its lines
  // counted.
  bool readInvoices(const char* where, const long long* only,
                    const std::function<void(const Book_Invoice&)>& visit) {
    if (!database->execute("BEGIN")) {
      return false;
    }
    const bool read = readInvoicesInTransaction(where, only, visit);
    database->execute("COMMIT");
    return read;
  }

  bool readInvoicesInTransaction(const char* where, const long long* only,
                                 const std::function<void(const Book_Invoice&)>& visit) {
    Sqlite_Statement heads(*database,
                           (std::string(kInvoiceHeadsSql) + where + " ORDER BY invoice").c_str());
    Sqlite_Statement lines(
        *database, (std::string(kInvoiceLinesSql) + where + " ORDER BY invoice, slot").c_str());
    if (!heads.isReady() || !lines.isReady()) {
      return false;
    }
    if (only != nullptr) {
      heads.bind(1, *only);
      lines.bind(1, *only);
    }
    Sqlite_Statement::Step lineStep = lines.step();
    Sqlite_Statement::Step headStep;
    // One invoice filled in again for each, so that its texts and lines
    // keep their buffers from one invoice to the next.
    Book_Invoice invoice;
    while ((headStep = heads.step()) == Sqlite_Statement::Step::row) {
      invoice.invoice = static_cast<int>(heads.columnInteger(0));
      heads.columnTextInto(1, invoice.time);
      heads.columnTextInto(2, invoice.order.customerName);
      heads.columnTextInto(3, invoice.order.address);
      heads.columnTextInto(4, invoice.order.totalText);
      invoice.order.total = Money::fromMicros(heads.columnInteger(5));
      heads.columnTextInto(6, invoice.order.till);
      invoice.linesLeftOut = 0;
      std::size_t read = 0;  // the lines of this invoice in invoice.order.lines
      for (std::string* text : {&invoice.time, &invoice.order.customerName, &invoice.order.address,
                                &invoice.order.totalText, &invoice.order.till}) {
        Invoice_Folding::cut(*text);
      }
      // Lines of no invoice (which a book's foreign key keeps out) are passed over.
      while (lineStep == Sqlite_Statement::Step::row && lines.columnInteger(0) < invoice.invoice) {
        lineStep = lines.step();
      }
      while (lineStep == Sqlite_Statement::Step::row && lines.columnInteger(0) == invoice.invoice) {
        if (read < kShownLines) {
          if (read == invoice.order.lines.size()) {
            invoice.order.lines.emplace_back();
          }
          readLine(lines, 1, invoice.order.lines[read++]);
        } else {
          ++invoice.linesLeftOut;
        }
        lineStep = lines.step();
      }
      if (lineStep == Sqlite_Statement::Step::failed) {
        return false;
      }
      invoice.order.lines.resize(read);
      visit(invoice);
    }
    return headStep == Sqlite_Statement::Step::done && lineStep != Sqlite_Statement::Step::failed;
  }

  // readSqliteCreditNotes in a read transaction of its own.
  Book_Status readCreditNotes(Credit_Note_Filter filter, long long value,
                              const std::function<void(const Credit_Note&)>& visit) {
    if (!database->execute("BEGIN")) {
      return unreadable();
    }
    const bool read = readSqliteCreditNotes(*database, filter, value, visit);
    database->execute("COMMIT");
    return read ? Book_Status() : unreadable();
  }

  // Reads the product line in columns `first` to `first` + 4 of the row into `line`.
  static void readLine(const Sqlite_Statement& row, int first, Book_Line& line) {
    line.slot = static_cast<int>(row.columnInteger(first));
    row.columnTextInto(first + 1, line.product);
    row.columnTextInto(first + 2, line.model);
    row.columnTextInto(first + 3, line.priceText);
    line.price = Money::fromMicros(row.columnInteger(first + 4));
    Invoice_Folding::cut(line.product);
    Invoice_Folding::cut(line.model);
    Invoice_Folding::cut(line.priceText);
  }

  // Reading failed, for the reason the database gives.
  Book_Status unreadable() const {
    return Book_Status::failed(path + ": cannot be read (" + database->error() + ")");
  }

  std::string path;
  std::unique_ptr<Sqlite_Database> database;
};

}  // namespace

namespace {

// Makes a new book's schema, or upgrades a version 1 or 2 book, in one
// transaction under the write lock; another shop may be doing the same, so
// the book is looked at again once the lock is held.
Book_Status makeCurrent(Sqlite_Database& database, const std::string& path) {
  if (const Sqlite_Status begun = database.execute("BEGIN IMMEDIATE"); !begun) {
    return unusable(path, kCannotBeMade, begun);
  }
  Book_Status made;
  switch (checkSchema(database, path, true, made)) {
    case Book_State::unusable:
    case Book_State::current:
      break;
    case Book_State::fresh:
      if (!database.execute(kCreateTables) || !addVersion3Tables(database) ||
          !database.execute(versionStamp().c_str())) {
        made = unusable(path, kCannotBeMade, database);
      }
      break;
    case Book_State::version1:
      made = upgradeVersion1(database, path);
      if (made.ok()) {
        made = upgradeVersion2(database, path);
      }
      break;
    case Book_State::version2:
      made = upgradeVersion2(database, path);
      break;
  }
  if (made.ok()) {
    if (const Sqlite_Status committed = database.execute("COMMIT"); !committed) {
      made = unusable(path, kCannotBeMade, committed);
    }
  }
  if (!made.ok()) {
    database.execute("ROLLBACK");
  }
  return made;
}

// Fails when `path` is a regular file that holds bytes but does not begin
// as a SQLite database does. SQLite would take such a file, beside the
// write-ahead log of a book that stood there before, for the database that
// the log holds, and write the log's pages over it. A book of the shop's has
// its header in the file from the start; an empty file is a new book.
Book_Status beginsAsDatabase(const std::string& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // and its NUL: 16 bytes
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) {
    return {};
  }
  std::ifstream file(path, std::ios::binary);
  char start[sizeof kHeader] = {};
  if (file.read(start, sizeof start) ? std::equal(start, start + sizeof start, kHeader)
                                     : !file.is_open()) {
    return {};
  }
  return Book_Status::failed(path + ": " + kCannotBeUsed + " (file is not a database)");
}

// Fails when the book's write-ahead log or its index (`path` with -wal,
// -shm) is there but is no regular file this shop can read and write.
// SQLite takes a FIFO or a folder in their place at the start, and every
// checkout then fails; the start says so instead. A file not there yet is
// made by the first read.
Book_Status companionsAreFiles(const std::string& path) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path + suffix;
    std::string fault;
    struct stat status {};
    if (stat(companion.c_str(), &status) != 0) {
      if (errno == ENOENT) {
        continue;
      }
      fault = std::string(": ") + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
      fault = " is not a regular file";
    } else if (access(companion.c_str(), R_OK | W_OK) != 0) {
      fault = std::string(" cannot be written: ") + std::strerror(errno);
    } else {
      continue;
    }
    std::string message = path;
    message += ": ";
    message += kCannotBeUsed;
    message += " (";
    message += companion;
    message += fault;
    message += ')';
    return Book_Status::failed(message);
  }
  return {};
}

// The connection's settings for checkouts: its wait for another shop's
// lock, its log kept between commits, small pages for a new book.
Book_Status setUpForCheckouts(Sqlite_Database& database, const std::string& path,
                              int busyTimeoutSeconds) {
  if (database.isReadOnly()) {
    return Book_Status::failed(path + ": cannot be written; the order book must be writable");
  }
  database.setBusyTimeout(busyTimeoutSeconds);
  // A synced write that grows a file costs about twice one that overwrites.
  database.keepWriteAheadLog();
  // The log is copied into the book after a checkout's turn, not in it
  // (checkpointAfterTurn); a log that grew while a long reader (a backup)
  // held it goes back to this size once copied.
  database.checkpointOutsideCommits(kCheckpointPages);
  if (const Sqlite_Status set = database.execute("PRAGMA journal_size_limit = 4194304"); !set) {
    return unusable(path, kCannotBeUsed, set);
  }
  // Small pages for a new book: a checkout changes a row or two in each of
  // two tables, and a commit writes (and syncs) each changed page whole.
  if (const Sqlite_Status set = database.execute("PRAGMA page_size = 1024"); !set) {
    return unusable(path, kCannotBeUsed, set);
  }
  return {};
}

// Every checkout is committed into the write-ahead log; readers never
// block it. COMMIT does not sync the log: the shop syncs it after its turn
// and before it gives the number (record()), so a commit survives a power
// cut once it is shown. SQLite still syncs where its log's consistency
// needs it: a new log's header, and the log and the book at each
// checkpoint.
Book_Status keepWriteAheadLog(Sqlite_Database& database, const std::string& path) {
  {
    Sqlite_Statement journal(database, "PRAGMA journal_mode = WAL");
    if (!journal.isReady()) {
      return unusable(path, kCannotBeUsed, journal.prepared());
    }
    const Sqlite_Statement::Stepped mode = journal.step();
    // A book at rest has no log: the first shop turns it on, which waits
    // for every reader of the file to end.
    if (mode.status.code == Sqlite_Status::Code::busy) {
      return {Book_Status::Code::busy,
              path +
                  ": cannot take checkouts while another program reads it at rest (a report, "
                  "a copy or a backup); start the shop again once that has ended (" +
                  mode.status.reason + ")"};
    }
    if (mode != Sqlite_Statement::Step::row) {
      return mode.status ? unusable(path, kCannotBeUsed, database)
                         : unusable(path, kCannotBeUsed, mode.status);
    }
    if (journal.columnText(0) != "wal") {
      return Book_Status::failed(
          path + ": cannot keep a write-ahead log beside it; its folder must be writable");
    }
  }
  if (const Sqlite_Status set = database.execute("PRAGMA synchronous = NORMAL"); !set) {
    return unusable(path, kCannotBeUsed, set);
  }
  return {};
}

// A new or upgraded schema goes into the book's file at once: in the log
// alone, it would be lost with the log, and every order with it.
Book_Status makeCurrentInTheFile(Sqlite_Database& database, const std::string& path) {
  if (Book_Status made = makeCurrent(database, path); !made.ok()) {
    return made;
  }
  if (const Sqlite_Status copied = database.execute("PRAGMA wal_checkpoint(FULL)"); !copied) {
    return unusable(path, kCannotBeMade, copied);
  }
  return {};
}

// Upgrades a version 1 book with a rollback journal where it can: the
// upgrade writes every row anew, and with the write-ahead log each page it
// reads would be looked for in a log growing to the size of the book (that
// took three times as long). Its mode cannot change while another shop
// holds the book open in WAL mode; then it is upgraded in the log, and the
// log is emptied to no size afterwards, as a log kept between runs would
// keep the size of the book for good. The shop turns the log on (again)
// after the upgrade.
Book_Status upgradeBeforeTheLog(Sqlite_Database& database, const std::string& path) {
  bool withoutLog = false;
  {
    Sqlite_Statement journal(database, "PRAGMA journal_mode = DELETE");
    withoutLog = journal.isReady() && journal.step() == Sqlite_Statement::Step::row &&
                 journal.columnText(0) == "delete";
  }
  // The upgrade reads every page of the old tables and many of the new
  // ones more than once: mapped into memory, rather than read by a system
  // call a page, it takes about a seventh less time. The mapping is set and
  // undone between transactions (SQLite changes it only where none of its
  // pages is in use), and only for the upgrade: a shop that kept it would
  // hold every page it read in its memory.
  long long mapped = 0;
  const bool mapping =
      readInteger(database, "PRAGMA mmap_size", mapped) && database.mapIntoMemory();
  // Without the log, the upgrade writes the pages of its new tables into
  // the book, which SQLite's cache lets go one or two at a time as it
  // fills: held back, they reach the file in its order, a few MiB at a
  // time (a twentieth of the system calls). The commit's sync makes them.
  const bool holding = withoutLog && database.holdWritesBack(true);
  Book_Status made = makeCurrentInTheFile(database, path);
  if (holding) {
    database.holdWritesBack(false);
  }
  if (mapping) {
    database.execute(("PRAGMA mmap_size = " + std::to_string(mapped)).c_str());
  }
  if (!made.ok()) {
    return made;
  }
  // Without a log, nothing to do; in the log, it waits for the other
  // shops' reads as a checkout waits for the book.
  database.execute("PRAGMA wal_checkpoint(TRUNCATE)");
  return {};
}

// One attempt of openSqliteOrderBook.
Book_Result<std::unique_ptr<Order_Book>> tryOpeningBook(const std::string& path,
                                                        int busyTimeoutSeconds) {
  auto database = std::make_unique<Sqlite_Database>(path, Sqlite_Database::Access::readWrite);
  if (!database->isOpen()) {
    return unusable(path, "cannot be opened as the order book", *database);
  }
  if (Book_Status set = setUpForCheckouts(*database, path, busyTimeoutSeconds); !set.ok()) {
    return set;
  }
  Book_Status checked;
  const Book_State state = checkSchemaAtOnce(*database, path, true, checked);
  if (state == Book_State::unusable) {
    return checked;
  }
  if (state == Book_State::version1) {
    if (Book_Status made = upgradeBeforeTheLog(*database, path); !made.ok()) {
      return made;
    }
  }
  if (Book_Status logged = keepWriteAheadLog(*database, path); !logged.ok()) {
    return logged;
  }
  if (state == Book_State::fresh || state == Book_State::version2) {
    if (Book_Status made = makeCurrentInTheFile(*database, path); !made.ok()) {
      return made;
    }
  }
  // A first read in WAL mode opens (and makes) the -wal and -shm beside the
  // book, which the book then knows as its own.
  if (const Sqlite_Status read = database->execute("SELECT count(*) FROM sqlite_master"); !read) {
    return unusable(path, kCannotBeUsed, read);
  }
  // A log that a shop ended without closing left (a crash, a power cut) is
  // taken into the book before the first checkout; waiting for no one, it
  // copies what the shops still running allow.
  database->execute("PRAGMA wal_checkpoint(PASSIVE)");
  auto book = std::make_unique<Sqlite_Order_Book>(path, std::move(database), busyTimeoutSeconds);
  if (!book->isReady()) {
    // The connection is the book's now: nothing of it to ask.
    return Book_Status::failed(path + ": " + kCannotBeUsed);
  }
  return std::unique_ptr<Order_Book>(std::move(book));
}

}  // namespace

Book_Result<std::unique_ptr<Order_Book>> openSqliteOrderBook(const std::string& path,
                                                             int busyTimeoutSeconds) {
  // While shops start together on a new book, SQLite answers some of them
  // "locked" at once, without waiting, to keep two from waiting for each
  // other; a fresh attempt soon after finds the book made.
  constexpr auto kPause = std::chrono::milliseconds(20);
  if (Book_Status begins = beginsAsDatabase(path); !begins.ok()) {
    return begins;
  }
  if (Book_Status companions = companionsAreFiles(path); !companions.ok()) {
    return companions;
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(busyTimeoutSeconds);
  for (;;) {
    Book_Result<std::unique_ptr<Order_Book>> book = tryOpeningBook(path, busyTimeoutSeconds);
    if (book.code() != Book_Status::Code::busy || std::chrono::steady_clock::now() >= giveUp) {
      return book;
    }
    std::this_thread::sleep_for(kPause);
  }
}

Book_Result<std::unique_ptr<Order_Book_Reader>> openSqliteOrderBookReader(const std::string& path) {
  // SQLite would open a FIFO or a device too, and wait on it for ever.
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return Book_Status::failed(path + ": is not a regular file, so not an order book");
  }
  if (Book_Status begins = beginsAsDatabase(path); !begins.ok()) {
    return begins;
  }
  auto database = std::make_unique<Sqlite_Database>(path, Sqlite_Database::Access::readOnly);
  if (!database->isOpen()) {
    return unusable(path, "cannot be opened", *database);
  }
  database->setBusyTimeout(kReaderTimeoutSeconds);
  // A report reads row after row; no one row may keep it for longer.
  database->setStepTimeout(kReaderTimeoutSeconds);
  Book_Status checked;
  if (checkSchemaAtOnce(*database, path, false, checked) != Book_State::current) {
    return checked;
  }
  // The reports read the book once, front to back: a small page cache keeps
  // their memory the same for a book of any size.
  if (const Sqlite_Status set = database->execute("PRAGMA cache_size = -256"); !set) {
    return unusable(path, "cannot be read", set);
  }
  return std::unique_ptr<Order_Book_Reader>(
      std::make_unique<Sqlite_Order_Book_Reader>(path, std::move(database)));
}

Book_Result<std::unique_ptr<Credit_Note_Book>> openSqliteCreditNoteBook(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return Book_Status::failed(path + ": is not a regular file, so not an order book");
  }
  if (Book_Status begins = beginsAsDatabase(path); !begins.ok()) {
    return begins;
  }
  if (access(path.c_str(), F_OK) != 0) {
    return Book_Status::failed(path + ": cannot be opened (" + std::strerror(errno) + ")");
  }
  if (access(path.c_str(), W_OK) != 0) {
    return Book_Status::failed(path + ": cannot be written; a credit note needs a book this " +
                               "account may write (" + std::strerror(errno) + ")");
  }
  auto database = std::make_unique<Sqlite_Database>(path, Sqlite_Database::Access::readWrite);
  if (!database->isOpen()) {
    return unusable(path, "cannot be opened", *database);
  }
  if (database->isReadOnly()) {
    return Book_Status::failed(path + ": cannot be written; a credit note needs a book this " +
                               "account may write");
  }
  database->setBusyTimeout(kReaderTimeoutSeconds);
  // As the tills keep it, should this connection close the book last; its
  // one commit, synced, stays in the log for the tills to copy into the
  // book at their checkpoints, so a credit note costs one sync.
  database->keepWriteAheadLog();
  database->skipCheckpointAtClose();
  Book_Status checked;
  if (checkSchemaAtOnce(*database, path, false, checked) != Book_State::current) {
    return checked;
  }
  // Each commit of a credit note is synced, so that a note shown is on the
  // disk: in the write-ahead log of a shop's book, or through the rollback
  // journal of a backup's copy, which has no log until a shop starts on it.
  if (const Sqlite_Status set = database->execute("PRAGMA synchronous = FULL"); !set) {
    return unusable(path, kCannotBeUsed, set);
  }
  return std::unique_ptr<Credit_Note_Book>(
      std::make_unique<Sqlite_Credit_Note_Book>(path, std::move(database)));
}

namespace {

// inspectSqliteOrderBook on the open book, in a read transaction.
Book_Result<int> inspectInTransaction(Sqlite_Database& database, const std::string& path,
                                      Book_Check check) {
  Book_Status failure;
  switch (checkSchema(database, path, true, failure)) {
    case Book_State::unusable:
      return failure;
    case Book_State::fresh:
      return Book_Status::failed(path + ": is an empty database, not an order book");
    default:
      break;
  }
  long long version = 0;
  if (const Sqlite_Status read = readInteger(database, "PRAGMA user_version", version); !read) {
    return unusable(path, kCannotBeUsed, read);
  }
  if (check != Book_Check::schema) {
    // Pages read through a memory map, not one system call each.
    database.mapIntoMemory();
    Sqlite_Statement pages(database, check == Book_Check::quick ? "PRAGMA quick_check(1)"
                                                                : "PRAGMA integrity_check(1)");
    if (!pages.isReady() || pages.step() != Sqlite_Statement::Step::row) {
      return unusable(path, "cannot be read", database);
    }
    if (pages.columnText(0) != "ok") {
      return Book_Status::failed(path + ": is damaged (" +
                                 oneLineForDiagnostic(pages.columnText(0)) + ")");
    }
  }
  return static_cast<int>(version);
}

// While the copy held its snapshot, the shops' checkouts went on into the
// log, which no checkpoint could copy into the book past the snapshot: the
// backup copies them the moment its snapshot ends, through `book`, opened
// for it beforehand, so that no shop's checkout has to. A book the backup
// may not write is left to the shops.
void catchUpLog(Sqlite_Database& book) {
  if (book.isOpen() && !book.isReadOnly()) {
    book.execute("PRAGMA wal_checkpoint(PASSIVE)");
  }
}

// Copies the book `source` into the new, empty file `target` and checks the
// copy; fails with SQLite's reason.
std::optional<std::string> copyBook(const std::string& source, const std::string& target) {
  Sqlite_Database from(source, Sqlite_Database::Access::readOnly);
  Sqlite_Database copy(target, Sqlite_Database::Access::writeNew);
  Sqlite_Database catchUp(source, Sqlite_Database::Access::readWrite);
  catchUp.execute("SELECT count(*) FROM sqlite_master");
  if (!from.isOpen()) {
    return from.error();
  }
  if (!copy.isOpen()) {
    return copy.error();
  }
  from.setBusyTimeout(kReaderTimeoutSeconds);
  copy.setBusyTimeout(kReaderTimeoutSeconds);
  // The book's pages read through a memory map, not one system call each.
  from.mapIntoMemory();
  // The copy is one file, without a log beside it; a shop started on it
  // turns its log on again.
  const Sqlite_Status copied = from.copyInto(copy);
  catchUpLog(catchUp);
  if (!copied) {
    return copied.reason;
  }
  if (const Sqlite_Status set = copy.execute("PRAGMA journal_mode = DELETE"); !set) {
    return set.reason;
  }
  return std::nullopt;
}

}  // namespace

Book_Result<int> inspectSqliteOrderBook(const std::string& path, Book_Check check) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return Book_Status::failed(path + ": is not a regular file, so not an order book");
  }
  if (Book_Status begins = beginsAsDatabase(path); !begins.ok()) {
    return begins;
  }
  Sqlite_Database database(path, Sqlite_Database::Access::readOnly);
  if (!database.isOpen()) {
    return unusable(path, "cannot be opened", database);
  }
  database.setBusyTimeout(kReaderTimeoutSeconds);
  if (const Sqlite_Status begun = database.execute("BEGIN"); !begun) {
    return unusable(path, kCannotBeUsed, begun);
  }
  Book_Result<int> result = inspectInTransaction(database, path, check);
  database.execute("ROLLBACK");
  return result;
}

Book_Status checkSqliteOrderBook(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // The start makes a missing book, where its folder lets it.
    const std::string folder = path.find('/') == std::string::npos
                                   ? std::string(".")
                                   : path.substr(0, path.rfind('/') + 1);
    if (errno == ENOENT && access(folder.c_str(), W_OK | X_OK) == 0) {
      return {};
    }
    return Book_Status::failed(path +
                               ": cannot be opened as the order book (unable to open "
                               "database file)");
  }
  if (!S_ISREG(status.st_mode)) {
    return Book_Status::failed(path + ": is not a regular file, so not an order book");
  }
  if (Book_Status begins = beginsAsDatabase(path); !begins.ok()) {
    return begins;
  }
  if (Book_Status companions = companionsAreFiles(path); !companions.ok()) {
    return companions;
  }
  if (access(path.c_str(), W_OK) != 0) {
    return Book_Status::failed(path + ": cannot be written; the order book must be writable");
  }
  if (status.st_size == 0) {
    return {};  // a new book, which the start makes
  }
  // Read-only, so that nothing of the book changes, not even its log's
  // mode; and without a log, nothing made beside it.
  Sqlite_Database database(path, access(sqliteBookFiles(path)[1].c_str(), F_OK) == 0
                                     ? Sqlite_Database::Access::readOnly
                                     : Sqlite_Database::Access::readAtRest);
  if (!database.isOpen()) {
    return unusable(path, "cannot be opened as the order book", database);
  }
  database.setBusyTimeout(kReaderTimeoutSeconds);
  if (const Sqlite_Status begun = database.execute("BEGIN"); !begun) {
    return unusable(path, kCannotBeUsed, begun);
  }
  const Book_Result<int> version = inspectInTransaction(database, path, Book_Check::quick);
  database.execute("ROLLBACK");
  if (!version.ok()) {
    return version.status();
  }
  if (version.value() < kBookSchemaVersion) {
    return Book_Status::failed(path + ": would upgrade the book from version " +
                               std::to_string(version.value()) + " to " +
                               std::to_string(kBookSchemaVersion) + " at the first start");
  }
  return {};
}

std::vector<std::string> sqliteBookFiles(const std::string& path) {
  return {path, path + "-wal", path + "-shm", path + "-journal"};
}

Book_Status backupSqliteOrderBook(const std::string& path, const std::string& target,
                                  const std::vector<std::string>& keep) {
  // A book first, of any version this release reads or upgrades, copied as
  // it is: the copy of anything else would be no book either.
  if (auto book = inspectSqliteOrderBook(path, Book_Check::schema); !book.ok()) {
    return book.status();
  }
  // Only a new file: a backup never overwrites one, an older backup least,
  // nor the book's own files while they are missing.
  std::vector<std::string> kept = sqliteBookFiles(path);
  kept.insert(kept.end(), keep.begin(), keep.end());
  Output_File copy(target, kept, Output_File::Existing::refuse, 0600);
  if (copy.refusal() == Output_File::Refusal::existing) {
    return Book_Status::failed(target + ": exists already; a backup is written to a new file only");
  }
  if (copy.refusal() != Output_File::Refusal::none) {
    return Book_Status::failed(target + (copy.refusal() == Output_File::Refusal::shopFile
                                             ? ": " + copy.reason()
                                             : ": cannot be made (" + copy.reason() + ")"));
  }
  std::optional<std::string> failure = copyBook(path, copy.temporaryPath());
  // The copy is SQLite's own, page by page from one snapshot, each write
  // checked and the whole synced before it takes its name: reading every
  // page back would read what the system still holds in memory, at the cost
  // of the copy once more. The copy is checked to open as a book.
  if (!failure) {
    if (auto book = inspectSqliteOrderBook(copy.temporaryPath(), Book_Check::schema); !book.ok()) {
      failure = book.message();
    }
  }
  // What SQLite left beside the copy while it wrote it; what is not there
  // need not be removed, so the outcome does not matter.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    static_cast<void>(std::remove((copy.temporaryPath() + suffix).c_str()));
  }
  if (!failure && !copy.commit()) {
    if (copy.refusal() == Output_File::Refusal::existing) {
      return Book_Status::failed(target +
                                 ": exists already; a backup is written to a new file only");
    }
    failure = copy.reason();
  }
  if (!failure) {
    return {};
  }
  return Book_Status::failed(target + ": the backup failed (" + *failure + ")");
}

Book_Status makeNewSqliteBook(Sqlite_Database& database, const std::string& name) {
  return makeCurrent(database, name);
}
