#include "SqliteBook/internal/sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Text/visible_text.h"

namespace {

// How many steps of SQLite's machine a statement takes between two looks
// at the clock: a few microseconds' work.
constexpr int kStepsBetweenChecks = 1000;

}  // namespace

namespace {

// The URI of the file at `path` opened immutable: every byte but those
// that a URI's path takes as they are written as %XX, so that none of the
// path reads as the URI's query or fragment.
std::string immutableUri(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uri = path.rfind('/', 0) == 0 ? "file://" : "file:";
  for (const char byte : path) {
    const auto code = static_cast<unsigned char>(byte);
    if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
        (code >= '0' && code <= '9') || byte == '/' || byte == '.' || byte == '-' || byte == '_') {
      uri += byte;
    } else {
      uri += '%';
      uri += kDigits[code >> 4];
      uri += kDigits[code & 0x0f];
    }
  }
  return uri + "?immutable=1";
}

// Two file systems of SQLite's (VFSs) that are the system's own but for the
// main database file. SQLite writes a page at a time, which for a copy of a
// whole book of small pages is a system call per KiB.
//
// The gathering one's writes, one after the other, wait in a buffer and
// reach the system as one, when the buffer is full, or before anything else
// is done with the file: for a new file that only its connection uses.
//
// The holding one's are made as they come, until its connection asks it to
// hold them back: then they wait in memory, a few MiB of them, and are made
// in the order of the file, adjacent ones as one write, before anything
// sees the file's bytes. SQLite lets the pages of a transaction that fills
// new tables go one or two at a time, from wherever they lie, as its cache
// fills.
//
// Every few MiB written by either, the system is told to start writing
// them to the disk, once what it was told of before is written: a copy left
// to the sync at its end hands the disk hundreds of MiB at once, and every
// till's sync of its log waits behind them (up to 140 ms here, for a book
// of 287 MB, against 42 ms paced).
namespace gathered {

// The system file of SQLite's takes writes of less than 128 KiB only.
constexpr std::size_t kBufferBytes = static_cast<std::size_t>(64) << 10;
// How much the copy hands the disk at a time.
constexpr std::size_t kPaceBytes = static_cast<std::size_t>(4) << 20;

// The file control that starts holding writes back (an int of 1) or makes
// them and stops (0): SQLite hands any operation it does not know to the
// file.
constexpr int kHoldWritesBack = 0x57530001;

// How much a file holds back before it makes the writes.
constexpr std::size_t kHoldBytes = static_cast<std::size_t>(8) << 20;

// Writes held back: their bytes one after the other as they came, and
// where each begins in them, and how many it has, by where it begins in the
// file. The bytes' room is taken once, not a page at a time.
struct Held {
  struct Write {
    std::size_t at;
    std::size_t size;
  };
  std::map<sqlite3_int64, Write> writes;
  std::vector<char> bytes;
};

struct File {
  sqlite3_file base;           // what SQLite sees: methods below
  sqlite3_file* real;          // the system's file, after this struct
  const char* name;            // its path, SQLite's until the file is closed
  std::vector<char>* pending;  // writes in order not yet made; or none
  sqlite3_int64 pendingStart;  // where they begin in the file
  Held* held;                  // writes held back, while asked to; or none
  int pacer;                   // the file again, to pace its writing out; or -1
  std::size_t unpaced;         // bytes written since the disk was last told
};

// Counts `bytes` written; past kPaceBytes, waits for the writing out the
// disk was told of last, and tells it of everything written since.
void pace(File& self, std::size_t bytes) {
  self.unpaced += bytes;
  if (self.pacer >= 0 && self.unpaced >= kPaceBytes) {
    // Only a hint: the sync at the end is what makes the copy durable.
    static_cast<void>(
        sync_file_range(self.pacer, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE));
    self.unpaced = 0;
  }
}

sqlite3_vfs* system() { return sqlite3_vfs_find(nullptr); }
sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

// Makes the writes held back, in the order of the file, adjacent ones as
// one write of up to kBufferBytes.
int makeHeld(File& self) {
  if (self.held == nullptr || self.held->writes.empty()) {
    return SQLITE_OK;
  }
  std::vector<char> run;
  run.reserve(kBufferBytes);
  sqlite3_int64 runStart = 0;
  int result = SQLITE_OK;
  const auto writeRun = [&self, &run, &runStart]() {
    const int written =
        self.real->pMethods->xWrite(self.real, run.data(), static_cast<int>(run.size()), runStart);
    pace(self, run.size());
    run.clear();
    return written;
  };
  for (const auto& [offset, write] : self.held->writes) {
    if (!run.empty() && (offset != runStart + static_cast<sqlite3_int64>(run.size()) ||
                         run.size() + write.size > kBufferBytes)) {
      if ((result = writeRun()) != SQLITE_OK) {
        break;
      }
    }
    if (run.empty()) {
      runStart = offset;
    }
    const auto from = self.held->bytes.begin() + static_cast<std::ptrdiff_t>(write.at);
    run.insert(run.end(), from, from + static_cast<std::ptrdiff_t>(write.size));
  }
  if (result == SQLITE_OK && !run.empty()) {
    result = writeRun();
  }
  self.held->writes.clear();
  self.held->bytes.clear();
  return result;
}

// True when a write held back covers a byte of the `count` from `offset`.
bool holds(const File& self, sqlite3_int64 offset, int count) {
  if (self.held == nullptr || self.held->writes.empty()) {
    return false;
  }
  // Held writes never overlap: only the last that begins before the end
  // can reach into the range.
  auto last = self.held->writes.lower_bound(offset + count);
  if (last == self.held->writes.begin()) {
    return false;
  }
  --last;
  return last->first + static_cast<sqlite3_int64>(last->second.size) > offset;
}

// Makes the writes in order gathered so far.
int flushPending(sqlite3_file* file) {
  auto& self = *reinterpret_cast<File*>(file);
  if (self.pending == nullptr || self.pending->empty()) {
    return SQLITE_OK;
  }
  const int result = self.real->pMethods->xWrite(
      self.real, self.pending->data(), static_cast<int>(self.pending->size()), self.pendingStart);
  pace(self, self.pending->size());
  self.pending->clear();
  return result;
}

// Makes every write not yet made.
int flush(sqlite3_file* file) {
  if (const int made = makeHeld(*reinterpret_cast<File*>(file)); made != SQLITE_OK) {
    return made;
  }
  return flushPending(file);
}

int close(sqlite3_file* file) {
  auto& self = *reinterpret_cast<File*>(file);
  const int flushed = flush(file);
  const int closed = self.real->pMethods->xClose(self.real);
  if (self.pacer >= 0) {
    ::close(self.pacer);
  }
  delete self.pending;
  delete self.held;
  return flushed != SQLITE_OK ? flushed : closed;
}

// Holds a write back; one that overlaps another in part makes them first.
int hold(File& self, const void* bytes, int count, sqlite3_int64 offset) {
  const auto size = static_cast<std::size_t>(count);
  const char* start = static_cast<const char*>(bytes);
  Held& held = *self.held;
  if (const auto same = held.writes.find(offset);
      same != held.writes.end() && same->second.size == size) {
    std::memcpy(held.bytes.data() + same->second.at, start, size);
    return SQLITE_OK;
  }
  if (holds(self, offset, count)) {
    if (const int made = makeHeld(self); made != SQLITE_OK) {
      return made;
    }
  }
  held.writes.emplace(offset, Held::Write{held.bytes.size(), size});
  held.bytes.insert(held.bytes.end(), start, start + size);
  return held.bytes.size() >= kHoldBytes ? makeHeld(self) : SQLITE_OK;
}

int write(sqlite3_file* file, const void* bytes, int count, sqlite3_int64 offset) {
  auto& self = *reinterpret_cast<File*>(file);
  if (self.held != nullptr) {
    return hold(self, bytes, count, offset);
  }
  if (self.pending == nullptr) {
    return self.real->pMethods->xWrite(self.real, bytes, count, offset);
  }
  const auto size = static_cast<std::size_t>(count);
  if (self.pending->empty() ||
      offset != self.pendingStart + static_cast<sqlite3_int64>(self.pending->size()) ||
      self.pending->size() + size > kBufferBytes) {
    if (const int flushed = flush(file); flushed != SQLITE_OK) {
      return flushed;
    }
    if (size >= kBufferBytes) {
      const int written = self.real->pMethods->xWrite(self.real, bytes, count, offset);
      pace(self, size);
      return written;
    }
    self.pendingStart = offset;
  }
  const char* start = static_cast<const char*>(bytes);
  self.pending->insert(self.pending->end(), start, start + size);
  return SQLITE_OK;
}

// The methods that see the file's bytes make the pending writes first.
int read(sqlite3_file* file, void* bytes, int count, sqlite3_int64 offset) {
  auto& self = *reinterpret_cast<File*>(file);
  const int flushed = holds(self, offset, count) ? flush(file) : flushPending(file);
  return flushed != SQLITE_OK ? flushed
                              : real(file)->pMethods->xRead(real(file), bytes, count, offset);
}
int truncate(sqlite3_file* file, sqlite3_int64 size) {
  const int flushed = flush(file);
  return flushed != SQLITE_OK ? flushed : real(file)->pMethods->xTruncate(real(file), size);
}
int sync(sqlite3_file* file, int flags) {
  const int flushed = flush(file);
  return flushed != SQLITE_OK ? flushed : real(file)->pMethods->xSync(real(file), flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
  const int flushed = flush(file);
  return flushed != SQLITE_OK ? flushed : real(file)->pMethods->xFileSize(real(file), size);
}
int fetch(sqlite3_file* file, sqlite3_int64 offset, int count, void** map) {
  *map = nullptr;
  auto& self = *reinterpret_cast<File*>(file);
  const int flushed = holds(self, offset, count) ? flush(file) : flushPending(file);
  return flushed != SQLITE_OK ? flushed
                              : real(file)->pMethods->xFetch(real(file), offset, count, map);
}

// Other connections may read the file once this one lets its lock go, or
// through the log's index: the writes held back are made first.
int unlock(sqlite3_file* file, int level) {
  const int made = makeHeld(*reinterpret_cast<File*>(file));
  const int unlocked = real(file)->pMethods->xUnlock(real(file), level);
  return made != SQLITE_OK ? made : unlocked;
}
int shmLock(sqlite3_file* file, int offset, int count, int flags) {
  const int made = makeHeld(*reinterpret_cast<File*>(file));
  const int locked = real(file)->pMethods->xShmLock(real(file), offset, count, flags);
  return made != SQLITE_OK ? made : locked;
}
void shmBarrier(sqlite3_file* file) {
  static_cast<void>(makeHeld(*reinterpret_cast<File*>(file)));
  real(file)->pMethods->xShmBarrier(real(file));
}

// Starts holding writes back, or makes them and stops; anything else the
// system's file is asked may see the file's bytes (a sync, above all), and
// the writes held back are made first, but for a hint of the file's size,
// which SQLite gives before nearly every write of a page.
int fileControl(sqlite3_file* file, int operation, void* argument) {
  auto& self = *reinterpret_cast<File*>(file);
  if (operation == kHoldWritesBack) {
    const bool holding = *static_cast<int*>(argument) != 0;
    if (holding && self.held == nullptr) {
      // Writes gathered in order come first: held ones may go after them.
      if (const int flushed = flushPending(file); flushed != SQLITE_OK) {
        return flushed;
      }
      self.held = new Held();
      self.held->bytes.reserve(kHoldBytes);
      if (self.pacer < 0) {
        self.pacer = ::open(self.name, O_RDONLY | O_CLOEXEC);
      }
      return SQLITE_OK;
    }
    const int made = makeHeld(self);
    if (!holding) {
      delete self.held;
      self.held = nullptr;
    }
    return made;
  }
  if (operation != SQLITE_FCNTL_SIZE_HINT) {
    if (const int made = makeHeld(self); made != SQLITE_OK) {
      return made;
    }
  }
  return real(file)->pMethods->xFileControl(real(file), operation, argument);
}

// The others are the system file's own.
int lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int checkReservedLock(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int sectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int deviceCharacteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** map) {
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, map);
}
int shmUnmap(sqlite3_file* file, int remove) {
  return real(file)->pMethods->xShmUnmap(real(file), remove);
}
int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* map) {
  return real(file)->pMethods->xUnfetch(real(file), offset, map);
}

const sqlite3_io_methods kMethods = {
    3,
    close,
    read,
    write,
    truncate,
    sync,
    fileSize,
    lock,
    unlock,
    checkReservedLock,
    fileControl,
    sectorSize,
    deviceCharacteristics,
    shmMap,
    shmLock,
    shmBarrier,
    shmUnmap,
    fetch,
    unfetch,
};

// Opens the file at `name`; its writes in order are gathered when `gather`,
// and otherwise made as they come until it is asked to hold them back.
int openFile(sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags, bool gather) {
  sqlite3_vfs* const below = system();
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0) {
    // Its journal and the like are the system's files as they are.
    return below->xOpen(below, name, file, flags, outFlags);
  }
  auto& self = *reinterpret_cast<File*>(file);
  self.base.pMethods = nullptr;
  self.real = reinterpret_cast<sqlite3_file*>(&self + 1);
  const int opened = below->xOpen(below, name, self.real, flags, outFlags);
  if (opened != SQLITE_OK) {
    return opened;
  }
  self.name = name;
  self.pending = nullptr;
  self.pendingStart = 0;
  self.held = nullptr;
  self.pacer = -1;
  self.unpaced = 0;
  if (gather) {
    self.pending = new std::vector<char>();
    self.pending->reserve(kBufferBytes);
    self.pacer = ::open(name, O_RDONLY | O_CLOEXEC);
  }
  self.base.pMethods = &kMethods;
  return SQLITE_OK;
}

int openGathering(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
  return openFile(name, file, flags, outFlags, true);
}
int openHolding(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  return openFile(name, file, flags, outFlags, false);
}

// Registers `vfs` as the system's, but for its files' size, `name` and
// `open`.
const char* registered(sqlite3_vfs& vfs, const char* name, decltype(sqlite3_vfs::xOpen) open) {
  vfs = *system();
  vfs.szOsFile = static_cast<int>(sizeof(File)) + system()->szOsFile;
  vfs.zName = name;
  vfs.pNext = nullptr;
  vfs.xOpen = open;
  sqlite3_vfs_register(&vfs, 0);
  return name;
}

// The VFSs' names, for sqlite3_open_v2; each registered on first use.
const char* gatheringName() {
  static sqlite3_vfs vfs;
  static const char* const name = registered(vfs, "webshop-gathered", openGathering);
  return name;
}
const char* holdingName() {
  static sqlite3_vfs vfs;
  static const char* const name = registered(vfs, "webshop-holding", openHolding);
  return name;
}

}  // namespace gathered

}  // namespace

Sqlite_Database::Sqlite_Database(const std::string& path, Access access) {
  int flags = SQLITE_OPEN_READONLY;
  if (access == Access::readWrite || access == Access::writeNew) {
    flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  } else if (access == Access::readAtRest) {
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
  }
  // A path is a path: one that begins "file:" would be read as a URI by a
  // SQLite built to take them, and lead to another file.
  const std::string name = access == Access::readAtRest  ? immutableUri(path)
                           : path.rfind("file:", 0) == 0 ? "./" + path
                                                         : path;
  // One connection per owner and thread: SQLite's own locking is enough.
  if (sqlite3_open_v2(name.c_str(), &connection, flags | SQLITE_OPEN_NOMUTEX,
                      access == Access::writeNew    ? gathered::gatheringName()
                      : access == Access::readWrite ? gathered::holdingName()
                                                    : nullptr) != SQLITE_OK) {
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

std::string Sqlite_Database::fileName() const {
  const char* name = sqlite3_db_filename(connection, "main");
  return name == nullptr ? std::string() : std::string(name);
}

bool Sqlite_Database::hasMoved() {
  int moved = 0;
  return sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

bool Sqlite_Database::inTransaction() const { return sqlite3_get_autocommit(connection) == 0; }

void Sqlite_Database::keepWriteAheadLog(bool keep) {
  int persist = keep ? 1 : 0;
  sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

Sqlite_Status Sqlite_Database::mapIntoMemory() {
  // 1 TiB: SQLite maps no more than its build allows.
  return execute("PRAGMA mmap_size = 1099511627776");
}

bool Sqlite_Database::holdWritesBack(bool hold) {
  int holding = hold ? 1 : 0;
  return sqlite3_file_control(connection, "main", gathered::kHoldWritesBack, &holding) == SQLITE_OK;
}

void Sqlite_Database::skipCheckpointAtClose() {
  sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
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

void Sqlite_Database::checkpointOutsideCommits(int frames) {
  checkpointFrames = frames;
  sqlite3_wal_hook(connection, noteLogFrames, this);
}

int Sqlite_Database::noteLogFrames(void* database, sqlite3* /*connection*/, const char* /*name*/,
                                   int frames) {
  static_cast<Sqlite_Database*>(database)->logFrames = frames;
  return SQLITE_OK;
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

namespace {

// The function that defineFunction hands SQLite, which hands it back in
// each call: one of the kinds.
struct Defined_Function {
  Sqlite_Database::Number_To_Integer convert;
  Sqlite_Database::Text_Test test = nullptr;
  Sqlite_Database::Integer_To_Short_Text write = nullptr;
  Sqlite_Database::Integer_And_Number_To_Integer countWithNumber;
  Sqlite_Database::Integer_To_Integer countWithInteger;
};

bool isNumber(sqlite3_value* value) {
  const int type = sqlite3_value_type(value);
  return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
}

void callNumberFunction(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const auto* function = static_cast<const Defined_Function*>(sqlite3_user_data(context));
  long long integer = 0;
  if (isNumber(arguments[0]) && function->convert(sqlite3_value_double(arguments[0]), integer)) {
    sqlite3_result_int64(context, integer);
  } else {
    sqlite3_result_null(context);
  }
}

void callCountWithNumber(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const auto* function = static_cast<const Defined_Function*>(sqlite3_user_data(context));
  long long integer = 0;
  if (sqlite3_value_type(arguments[0]) == SQLITE_INTEGER && isNumber(arguments[1]) &&
      function->countWithNumber(sqlite3_value_int64(arguments[0]),
                                sqlite3_value_double(arguments[1]), integer)) {
    sqlite3_result_int64(context, integer);
  } else {
    sqlite3_result_null(context);
  }
}

void callCountWithInteger(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const auto* function = static_cast<const Defined_Function*>(sqlite3_user_data(context));
  long long integer = 0;
  if (sqlite3_value_type(arguments[0]) == SQLITE_INTEGER &&
      function->countWithInteger(sqlite3_value_int64(arguments[0]), integer)) {
    sqlite3_result_int64(context, integer);
  } else {
    sqlite3_result_null(context);
  }
}

void callTextFunction(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const auto* function = static_cast<const Defined_Function*>(sqlite3_user_data(context));
  if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
    sqlite3_result_null(context);
    return;
  }
  // The bytes first, then their count, as SQLite asks.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const int count = sqlite3_value_bytes(arguments[0]);
  const std::string_view text = bytes == nullptr
                                    ? std::string_view()
                                    : std::string_view(bytes, static_cast<std::size_t>(count));
  sqlite3_result_int(context, function->test(text) ? 1 : 0);
}

void callShortTextFunction(sqlite3_context* context, int /*count*/, sqlite3_value** arguments) {
  const auto* function = static_cast<const Defined_Function*>(sqlite3_user_data(context));
  if (sqlite3_value_type(arguments[0]) != SQLITE_INTEGER) {
    sqlite3_result_null(context);
    return;
  }
  char text[Sqlite_Database::kShortText];
  const std::size_t count = function->write(sqlite3_value_int64(arguments[0]), text);
  sqlite3_result_text(context, text, static_cast<int>(count), SQLITE_TRANSIENT);
}

void deleteDefinedFunction(void* function) { delete static_cast<Defined_Function*>(function); }

// Defines `function` of `arguments` under `name`, called through `call`.
// A deterministic one gives the same result for the same arguments, so
// SQLite may call it once for constant arguments; one that keeps count is
// called for each row. SQLite owns the function from here on, and deletes
// it even when the definition fails.
int defineOn(sqlite3* connection, const char* name, int arguments, bool deterministic,
             Defined_Function* function, void (*call)(sqlite3_context*, int, sqlite3_value**)) {
  return sqlite3_create_function_v2(connection, name, arguments,
                                    SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0),
                                    function, call, nullptr, nullptr, deleteDefinedFunction);
}

}  // namespace

Sqlite_Status Sqlite_Database::defineFunction(const char* name, Number_To_Integer convert) {
  auto* function = new Defined_Function;
  function->convert = std::move(convert);
  if (defineOn(connection, name, 1, true, function, callNumberFunction) != SQLITE_OK) {
    return noteError();
  }
  return {};
}

Sqlite_Status Sqlite_Database::defineFunction(const char* name, Text_Test test) {
  auto* function = new Defined_Function;
  function->test = test;
  if (defineOn(connection, name, 1, true, function, callTextFunction) != SQLITE_OK) {
    return noteError();
  }
  return {};
}

Sqlite_Status Sqlite_Database::defineFunction(const char* name, Integer_To_Short_Text write) {
  auto* function = new Defined_Function;
  function->write = write;
  if (defineOn(connection, name, 1, true, function, callShortTextFunction) != SQLITE_OK) {
    return noteError();
  }
  return {};
}

Sqlite_Status Sqlite_Database::defineCountingFunction(const char* name,
                                                      Integer_And_Number_To_Integer function) {
  auto* defined = new Defined_Function;
  defined->countWithNumber = std::move(function);
  if (defineOn(connection, name, 2, false, defined, callCountWithNumber) != SQLITE_OK) {
    return noteError();
  }
  return {};
}

Sqlite_Status Sqlite_Database::defineCountingFunction(const char* name,
                                                      Integer_To_Integer function) {
  auto* defined = new Defined_Function;
  defined->countWithInteger = std::move(function);
  if (defineOn(connection, name, 1, false, defined, callCountWithInteger) != SQLITE_OK) {
    return noteError();
  }
  return {};
}

namespace {

// SQLite's count of the commits of other connections, as `connection` sees
// the database now; -1 when it cannot be read.
long long dataVersion(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  long long version = -1;
  if (sqlite3_prepare_v2(connection, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    version = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return version;
}

}  // namespace

void Sqlite_Database::keepVersion() { keptVersion = dataVersion(connection); }

bool Sqlite_Database::unchangedSinceKept() {
  return keptVersion >= 0 && dataVersion(connection) == keptVersion;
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
  // The column's value is looked up once, and its bytes and then their count
  // (as SQLite asks) read from it: each column_ call looks the column up
  // again. The value is of the kind SQLite calls unprotected, which makes no
  // difference on a connection opened without its mutex, as each of ours is.
  sqlite3_value* const value = sqlite3_column_value(statement, index);
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
  const int count = sqlite3_value_bytes(value);
  return bytes == nullptr ? std::string_view()
                          : std::string_view(bytes, static_cast<std::size_t>(count));
}

void Sqlite_Statement::columnTextInto(int index, std::string& text) const {
  // Emptied and appended to: an assign goes the longer way of a replace.
  text.clear();
  text += columnTextView(index);
}

Sqlite_Status readInteger(Sqlite_Database& database, const char* sql, long long& value,
                          bool* isNull) {
  Sqlite_Statement query(database, sql);
  if (!query.isReady()) {
    return query.prepared();
  }
  const Sqlite_Statement::Stepped row = query.step();
  if (row != Sqlite_Statement::Step::row) {
    return row.status ? Sqlite_Status{Sqlite_Status::Code::failed, database.error()} : row.status;
  }
  const bool null = query.columnIsNull(0);
  value = null ? 0 : query.columnInteger(0);
  if (isNull != nullptr) {
    *isNull = null;
  }
  return {};
}
