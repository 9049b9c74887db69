/*
 * Wraps one SQLite connection and its prepared statements, turning failures into return values
 * plus a message kept in the database object. A Sqlite_Statement refers to its Sqlite_Database and
 * notes its errors there, so it must be destroyed first. Check isOpen() and isReady(), then bind,
 * step until done or failed, and reset() before binding again.
 */
#include "OrderBook/sqlite_database.h"

#include <sqlite3.h>

#include "Text/visible_text.h"

Sqlite_Database::Sqlite_Database(const std::string& path, Access access) {
  const int flags = access == Access::readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                : SQLITE_OPEN_READONLY;
  // One connection per owner and thread: SQLite's own locking is enough.
  if (sqlite3_open_v2(path.c_str(), &connection, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails; it holds the message, so it
    // is read before the close.
    noteError();
    sqlite3_close(connection);
    connection = nullptr;
    return;
  }
  sqlite3_extended_result_codes(connection, 1);
}

Sqlite_Database::~Sqlite_Database() { sqlite3_close(connection); }

bool Sqlite_Database::isOpen() const { return connection != nullptr; }

bool Sqlite_Database::isReadOnly() const { return sqlite3_db_readonly(connection, "main") == 1; }

bool Sqlite_Database::hasMoved() {
  int moved = 0;
  // When SQLite cannot answer the question, the file counts as not moved.
  return sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

bool Sqlite_Database::inTransaction() const { return sqlite3_get_autocommit(connection) == 0; }

void Sqlite_Database::keepWriteAheadLog() {
  // Without this, the last connection to close deletes the write-ahead log file.
  int keep = 1;
  sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

void Sqlite_Database::setBusyTimeout(int seconds) {
  // The milliseconds must fit an int: 2147483 s gives 2147483000, just below the limit of
  // 2147483647.
  constexpr int kMaxSeconds = 2147483647 / 1000;
  sqlite3_busy_timeout(connection, (seconds < kMaxSeconds ? seconds : kMaxSeconds) * 1000);
}

bool Sqlite_Database::execute(const char* sql) {
  if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    noteError();
    return false;
  }
  return true;
}

const std::string& Sqlite_Database::error() const { return lastError; }

bool Sqlite_Database::wasBusy() const { return lastWasBusy; }

void Sqlite_Database::noteError() {
  // A trigger's RAISE text reaches here too: one line, cut, escaped.
  lastError =
      oneLineForDiagnostic(connection != nullptr ? sqlite3_errmsg(connection) : "out of memory");
  // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) gives 5,
  // SQLITE_BUSY.
  const int code = connection != nullptr ? sqlite3_errcode(connection) & 0xff : SQLITE_NOMEM;
  lastWasBusy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

Sqlite_Statement::Sqlite_Statement(Sqlite_Database& database, const char* sql)
    : database(database) {
  if (sqlite3_prepare_v2(database.connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
    database.noteError();
    sqlite3_finalize(statement);
    statement = nullptr;
  }
}

Sqlite_Statement::~Sqlite_Statement() { sqlite3_finalize(statement); }

bool Sqlite_Statement::isReady() const { return statement != nullptr; }

void Sqlite_Statement::bind(int index, long long value) {
  sqlite3_bind_int64(statement, index, value);
}

void Sqlite_Statement::bind(int index, double value) {
  sqlite3_bind_double(statement, index, value);
}

void Sqlite_Statement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so `value` may be gone before step(). Parameters
  // count from 1, columns from 0.
  sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

Sqlite_Statement::Step Sqlite_Statement::step() {
  switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
      return Step::row;
    case SQLITE_DONE:
      return Step::done;
    default:
      database.noteError();
      return Step::failed;
  }
}

// Bound values survive a reset. The code returned repeats the last step's failure, which step()
// has noted already.
void Sqlite_Statement::reset() { sqlite3_reset(statement); }

bool Sqlite_Statement::columnIsNull(int index) const {
  return sqlite3_column_type(statement, index) == SQLITE_NULL;
}

long long Sqlite_Statement::columnInteger(int index) const {
  return sqlite3_column_int64(statement, index);
}

double Sqlite_Statement::columnReal(int index) const {
  return sqlite3_column_double(statement, index);
}

std::string Sqlite_Statement::columnText(int index) const {
  return std::string(columnTextView(index));
}

// The view points into SQLite's memory and ends with the next step(), reset() or the statement
// itself; columnText() copies it.
std::string_view Sqlite_Statement::columnTextView(int index) const {
  // The bytes first, then their count, as SQLite asks.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
  const int count = sqlite3_column_bytes(statement, index);
  // SQLite returns a null pointer for NULL and for an empty value, so both become an empty view;
  // columnIsNull() tells them apart.
  return bytes == nullptr ? std::string_view()
                          : std::string_view(bytes, static_cast<std::size_t>(count));
}
