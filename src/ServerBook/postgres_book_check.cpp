#include "ServerBook/postgres_book_check.h"

#include <chrono>
#include <optional>
#include <vector>

#include "OrderBook/book_schema.h"
#include "ServerBook/internal/invoice_counter.h"
#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/internal/server_book_open.h"
#include "ServerBook/postgres_order_book.h"

namespace {

// Every transaction of the check's session is read-only, whatever a step
// runs: the server itself refuses any write.
constexpr char kCheckSessionSql[] =
    "SELECT set_config('default_transaction_read_only', 'on', false),"
    " set_config('bytea_output', 'hex', false)";

// What the start's upgrade needs: to own every table of the book, and to
// make tables beside them.
constexpr char kMayUpgradeSql[] =
    "SELECT bool_and(pg_has_role(relowner, 'USAGE'))"
    " AND has_schema_privilege((SELECT relnamespace FROM pg_class"
    " WHERE oid = 'book_version'::regclass), 'CREATE')"
    " FROM pg_class WHERE oid IN ('book_version'::regclass, 'invoice_counter'::regclass,"
    " 'invoices'::regclass, 'invoice_lines'::regclass)";

// Whether the database holds no book where the start would look for one.
constexpr char kHoldsNoBookSql[] = "SELECT to_regclass('book_version') IS NULL";

// Whether the account may make the book's tables where the search path
// would put them; NULL when it names no schema at all.
constexpr char kMayCreateSql[] = "SELECT has_schema_privilege(current_schema(), 'CREATE')";

// What the start would find of a database that holds no book: one it can
// make, or why not.
Book_Status checkMissingBook(Pg_Connection& connection, const std::string& name) {
  std::vector<Pg_Row> rows;
  if (const Pg_Status read = connection.run(kMayCreateSql, {}, rows); !read.ok()) {
    return Book_Status::failed(name + ": cannot be used as the order book (" + read.message() +
                               ")");
  }
  if (!answersTrue(rows)) {
    return Book_Status::failed(name +
                               ": holds no order book, and its account may not make one (it "
                               "needs CREATE on the schema its search path names first)");
  }
  return {};
}

// What the start would do with a book of version 1 or 2: upgrade it, when
// it has that version's shape and the account owns it; or refuse it.
Book_Status checkOlderBook(Pg_Connection& connection, const std::string& name, int version) {
  std::string reason;
  if (!serverBookHasShape(connection, name, version, reason)) {
    return Book_Status::failed(reason);
  }
  if (version == 1) {
    if (const Pg_Status faults = serverVersion1Faults(connection); !faults.ok()) {
      return Book_Status::failed(name + ": cannot be upgraded to schema version " +
                                 std::to_string(kBookSchemaVersion) + " (" + faults.message() +
                                 ")");
    }
  }
  std::vector<Pg_Row> rows;
  if (const Pg_Status read = connection.run(kMayUpgradeSql, {}, rows); !read.ok()) {
    return Book_Status::failed(name + ": cannot be used as the order book (" + read.message() +
                               ")");
  }
  if (!answersTrue(rows)) {
    return Book_Status::failed(name + ": is an order book of schema version " +
                               std::to_string(version) +
                               ", which this account may not upgrade (it does not own the "
                               "book's tables); start a shop of this release on it once with "
                               "the account that owns its tables");
  }
  return Book_Status::failed(name + ": would upgrade the book from version " +
                             std::to_string(version) + " to " + std::to_string(kBookSchemaVersion) +
                             " at the first start");
}

// The start's checks of a book of this release.
Book_Status checkCurrentBook(Pg_Connection& connection, const std::string& name, int version) {
  std::string reason;
  if (!checkBookVersion(name, version, reason) ||
      !serverBookHasShape(connection, name, kBookSchemaVersion, reason) ||
      !serverBookMayRecord(connection, name, reason) ||
      !serverBookHasOneCounter(connection, name, reason) ||
      !counterIsAboveHighest(connection, name, reason)) {
    return Book_Status::failed(reason);
  }
  return {};
}

// The check's steps, in the read-only transaction that the caller ends.
Book_Status checkInTransaction(Pg_Connection& connection, const std::string& name) {
  // Asked first, as a statement that fails ends the transaction.
  std::vector<Pg_Row> rows;
  if (const Pg_Status read = connection.run(kHoldsNoBookSql, {}, rows); !read.ok()) {
    return Book_Status::failed(name + ": cannot be used as the order book (" + read.message() +
                               ")");
  }
  if (answersTrue(rows)) {
    return checkMissingBook(connection, name);
  }
  int version = 0;
  bool missing = false;
  std::string why;
  if (!readServerBookVersion(connection, version, missing, why)) {
    return Book_Status::failed(name + ": cannot be used as the order book (" + why + ")");
  }
  if (version == 1 || version == 2) {
    return checkOlderBook(connection, name, version);
  }
  return checkCurrentBook(connection, name, version);
}

}  // namespace

Book_Status checkPostgresOrderBook(const std::string& uri, int timeoutSeconds, bool failover) {
  const std::string name = postgresBookName(uri);
  std::string why;
  if (!Pg_Connection::validUri(uri, why)) {
    return Book_Status::failed(name + ": " + why);
  }
  // As the start waits (openPostgresOrderBook).
  const int seconds = timeoutSeconds > 0 ? timeoutSeconds : 1;
  Pg_Connection connection(uri, seconds, seconds + kDefaultAnswerGraceSeconds, kCheckSessionSql);
  if (failover || Pg_Connection::namesSeveralServers(uri)) {
    connection.requireSynchronousCommit();
  }
  connection.setDeadline(std::chrono::steady_clock::now() +
                         std::chrono::seconds(seconds + kDefaultAnswerGraceSeconds));
  Book_Status checked;
  if (const Pg_Status connected = connection.connect(); !connected.ok()) {
    checked = Book_Status::failed(
        name + (connected.sqlState() == Pg_Connection::kNotSynchronous
                    ? ": refused as the order book (" + connected.message() + ")"
                    : ": cannot connect to the order book (" + connected.message() + ")"));
  } else {
    std::vector<Pg_Row> rows;
    // One snapshot for all the checks, as the start's one moment.
    if (const Pg_Status begun =
            connection.run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, rows);
        !begun.ok()) {
      checked = Book_Status::failed(name + ": cannot be used as the order book (" +
                                    begun.message() + ")");
    } else {
      checked = checkInTransaction(connection, name);
      connection.run("ROLLBACK", {}, rows);
    }
  }
  connection.clearDeadline();
  return checked;
}
