#include "SqliteBook/internal/sqlite_database.h"

#include <sqlite3.h>

#include <thread>
#include <utility>

#include "Text/visible_text.h"

namespace {

// How many steps of SQLite's machine a statement takes between two looks
// at the clock: a few microseconds' work.
constexpr int kStepsBetweenChecks = 1000;

}  // namespace

Sqlite_Database::Sqlite_Database(const std::string& path, Access access) {
  const int flags = access == Access::readWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                : SQLITE_OPEN_READONLY;
  // A path is a path: one that begins "file:" would be read as a URI by a
  // SQLite built to take them, and lead to another file.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  // One connection per owner and thread: SQLite's own locking is enough.
  if (sqlite3_open_v2(name.c_str(), &connection, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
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
  return sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

bool Sqlite_Database::inTransaction() const { return sqlite3_get_autocommit(connection) == 0; }

void Sqlite_Database::keepWriteAheadLog() {
  int keep = 1;
  sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
}

namespace {

// The status of SQLite's result code `result`, with `reason`.
Sqlite_Status statusOf(int result, std::string reason) {
  switch (result & 0xff) {
    case SQLITE_OK:
      return {};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {Sqlite_Status::Code::busy, std::move(reason)};
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return {Sqlite_Status::Code::disk, std::move(reason)};
    default:
      return {Sqlite_Status::Code::failed, std::move(reason)};
  }
}

}  // namespace

Sqlite_Status Sqlite_Database::syncWriteAheadLog() {
  sqlite3_file* log = nullptr;
  int result = sqlite3_file_control(connection, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
  if (result == SQLITE_OK && (log == nullptr || log->pMethods == nullptr)) {
    result = SQLITE_MISUSE;
  }
  if (result == SQLITE_OK) {
    result = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  }
  if (result != SQLITE_OK) {
    lastError = sqlite3_errstr(result);
    return statusOf(result, lastError);
  }
  return {};
}

void Sqlite_Database::setBusyTimeout(int seconds) {
  busyTimeout = std::chrono::seconds(seconds);
  sqlite3_busy_handler(connection, waitForLock, this);
}

int Sqlite_Database::waitForLock(void* database, int attempts) {
  auto& self = *static_cast<Sqlite_Database*>(database);
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) {
    self.busyGivesUp = now + self.busyTimeout;
  }
  if (now >= self.busyGivesUp || (self.hasDeadline && now >= self.waitEnds)) {
    return 0;
  }
  // A checkout holds the lock for a synced write, a tenth of a millisecond
  // or more: naps of a fraction of that find it free soon after it is,
  // longer ones once the wait is long and another shop's checkouts many.
  constexpr auto kShortNap = std::chrono::microseconds(20);
  constexpr auto kLongNap = std::chrono::microseconds(500);
  constexpr int kShortNaps = 500;
  std::this_thread::sleep_for(attempts < kShortNaps ? kShortNap : kLongNap);
  return 1;
}

void Sqlite_Database::setDeadline(std::chrono::steady_clock::time_point waitEnds,
                                  std::chrono::steady_clock::time_point workEnds) {
  this->waitEnds = waitEnds;
  this->workEnds = workEnds;
  hasDeadline = true;
  sqlite3_progress_handler(connection, kStepsBetweenChecks, checkDeadline, this);
}

void Sqlite_Database::clearDeadline() {
  hasDeadline = false;
  if (stepTimeout == std::chrono::steady_clock::duration::zero()) {
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
  }
}

void Sqlite_Database::setStepTimeout(int seconds) {
  stepTimeout = std::chrono::seconds(seconds);
  if (seconds > 0) {
    sqlite3_progress_handler(connection, kStepsBetweenChecks, checkDeadline, this);
  } else if (!hasDeadline) {
    sqlite3_progress_handler(connection, 0, nullptr, nullptr);
  }
}

int Sqlite_Database::checkDeadline(void* database) {
  auto& self = *static_cast<Sqlite_Database*>(database);
  const auto now = std::chrono::steady_clock::now();
  const bool stepTimed = self.stepTimeout != std::chrono::steady_clock::duration::zero();
  if (stepTimed && self.stepsTimed != self.stepsStarted) {
    self.stepsTimed = self.stepsStarted;
    self.stepEnds = now + self.stepTimeout;
  }
  return (self.hasDeadline && now >= self.workEnds) || (stepTimed && now >= self.stepEnds) ? 1 : 0;
}

Sqlite_Status Sqlite_Database::copyInto(Sqlite_Database& target) {
  startStatement();
  sqlite3_backup* copy = sqlite3_backup_init(target.connection, "main", connection, "main");
  if (copy == nullptr) {
    Sqlite_Status failure = target.noteError();
    lastError = target.lastError;
    return failure;
  }
  // All pages in one step: one read transaction, so one snapshot.
  const int stepped = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
    Sqlite_Status ofTarget = target.noteError();
    Sqlite_Status ofSource = noteError();
    if (lastError == "not an error") {
      lastError = target.lastError;
      return ofTarget;
    }
    return ofSource;
  }
  return {};
}

Sqlite_Status Sqlite_Database::execute(const char* sql) {
  startStatement();
  if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return noteError();
  }
  return {};
}

const std::string& Sqlite_Database::error() const { return lastError; }

Sqlite_Status Sqlite_Database::noteError() {
  // A trigger's RAISE text reaches here too: one line, cut, escaped.
  lastError =
      oneLineForDiagnostic(connection != nullptr ? sqlite3_errmsg(connection) : "out of memory");
  const int code = connection != nullptr ? sqlite3_errcode(connection) : SQLITE_NOMEM;
  // A failure that SQLite reports as no error still failed.
  return code == SQLITE_OK ? Sqlite_Status{Sqlite_Status::Code::failed, lastError}
                           : statusOf(code, lastError);
}

Sqlite_Statement::Sqlite_Statement(Sqlite_Database& database, const char* sql)
    : database(database) {
  if (sqlite3_prepare_v2(database.connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
    preparation = database.noteError();
    sqlite3_finalize(statement);
    statement = nullptr;
  }
}

Sqlite_Statement::~Sqlite_Statement() { sqlite3_finalize(statement); }

bool Sqlite_Statement::isReady() const { return statement != nullptr; }

void Sqlite_Statement::bind(int index, long long value) {
  sqlite3_bind_int64(statement, index, value);
}

void Sqlite_Statement::bind(int index, const std::string& value) {
  sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

Sqlite_Statement::Stepped Sqlite_Statement::step() {
  database.startStatement();
  switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
      return {Step::row, {}};
    case SQLITE_DONE:
      return {Step::done, {}};
    default:
      return {Step::failed, database.noteError()};
  }
}

Sqlite_Status Sqlite_Statement::run() {
  Stepped stepped = step();
  reset();
  if (stepped.step == Step::row) {
    return {Sqlite_Status::Code::failed, "a statement without rows gave a row"};
  }
  return std::move(stepped.status);
}

void Sqlite_Statement::reset() { sqlite3_reset(statement); }

int Sqlite_Statement::columnCount() const { return sqlite3_column_count(statement); }

std::string Sqlite_Statement::columnName(int index) const {
  const char* name = sqlite3_column_name(statement, index);
  return name == nullptr ? std::string() : std::string(name);
}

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

std::string_view Sqlite_Statement::columnTextView(int index) const {
  // The bytes first, then their count, as SQLite asks.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
  const int count = sqlite3_column_bytes(statement, index);
  return bytes == nullptr ? std::string_view()
                          : std::string_view(bytes, static_cast<std::size_t>(count));
}
