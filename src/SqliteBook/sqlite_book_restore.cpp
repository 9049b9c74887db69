#include "SqliteBook/sqlite_book_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>
#include <vector>

#include "OrderBook/book_schema.h"
#include "OrderBook/order_book.h"
#include "SqliteBook/internal/book_in_use.h"
#include "SqliteBook/internal/invoice_counter.h"
#include "SqliteBook/internal/sqlite_database.h"
#include "SqliteBook/sqlite_order_book.h"
#include "Text/output_file.h"

namespace {

// The highest number an invoice can take.
constexpr long long kLastInvoiceNumber = 2147483647;

// A new file's mode when there is no book to take it from: SQLite's own.
constexpr mode_t kNewBookMode = 0644;

constexpr char kGiveNextInvoice[] =
    "; so that no number is printed twice, give --next-invoice N, one more than the number on "
    "the last receipt printed";

std::string systemReason() { return std::strerror(errno); }

// `message` with its leading `from` (the copy's name, which the owner never
// gave) told as `to`.
std::string naming(const std::string& message, const std::string& from, const std::string& to) {
  return message.rfind(from, 0) == 0 ? to + message.substr(from.size()) : message;
}

// A file as a path leads to it.
struct File_Identity {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;

  bool isSameFile(const File_Identity& other) const {
    return found && other.found && device == other.device && inode == other.inode;
  }
};

File_Identity identityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return {};
  }
  return {true, status.st_dev, status.st_ino, status.st_mode, status.st_uid, status.st_gid};
}

// Fails unless `backup` is a regular file other than the book's own.
Book_Status checkBackupFile(const std::string& path, const std::string& backup) {
  struct stat status {};
  if (stat(backup.c_str(), &status) != 0) {
    return Book_Status::failed(backup + ": cannot be read (" + systemReason() + ")");
  }
  if (!S_ISREG(status.st_mode)) {
    return Book_Status::failed(backup + ": is not a regular file, so not a backup");
  }
  const File_Identity given = identityOf(backup);
  for (const std::string& file : sqliteBookFiles(path)) {
    if (given.isSameFile(identityOf(file))) {
      std::string message = backup;
      message += ": is ";
      message += file;
      message += ", a file of the book itself; restore takes a backup of it";
      return Book_Status::failed(message);
    }
  }
  return {};
}

// The number the replaced book's next invoice would have taken, read from
// the book at `path`, which is left one file with its log taken into it;
// nothing, with `why`, when it cannot be read.
std::optional<long long> readReplacedNext(const std::string& path, std::string& why) {
  const Book_Result<int> version = inspectSqliteOrderBook(path, Book_Check::quick);
  if (!version.ok()) {
    why = version.message();
    return std::nullopt;
  }
  Sqlite_Database book(path, Sqlite_Database::Access::readWrite);
  if (!book.isOpen()) {
    why = path + ": cannot be opened (" + book.error() + ")";
    return std::nullopt;
  }
  book.setBusyTimeout(kReaderTimeoutSeconds);
  long long next = 0;
  if (const Sqlite_Status read = readNextInvoice(book, version.value() >= 3, next); !read) {
    why = path + ": cannot be read (" + read.reason + ")";
    return std::nullopt;
  }
  // A log that a crashed shop left goes into the book, so that the book
  // kept aside is whole in its one file.
  if (!book.execute("PRAGMA wal_checkpoint(TRUNCATE)") ||
      !book.execute("PRAGMA journal_mode = DELETE")) {
    why = path + ": its log cannot be taken into it (" + book.error() + ")";
    return std::nullopt;
  }
  return next;
}

// Appends the bytes of the file `from` to `to`; false with `why`.
bool copyBytes(const std::string& from, Output_File& to, std::string& why) {
  const int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = systemReason();
    return false;
  }
  std::vector<char> buffer(static_cast<std::size_t>(1) << 20);
  bool copied = true;
  for (;;) {
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      why = systemReason();
      copied = false;
      break;
    }
    if (count == 0) {
      break;
    }
    if (!to.write(std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      why = to.reason();
      copied = false;
      break;
    }
  }
  close(fd);
  return copied;
}

// Makes the copy at `copy` a book of this release whose next invoice takes
// at least `floor`, and fills in what it holds. Messages name the copy.
Book_Status makeRestoredBook(const std::string& copy, long long floor, Restore_Summary& summary) {
  const Book_Result<int> version = inspectSqliteOrderBook(copy, Book_Check::full);
  if (!version.ok()) {
    return version.status();
  }
  if (version.value() < kBookSchemaVersion) {
    // A shop's start upgrades it, and leaves it one file when it closes it.
    const Book_Result<std::unique_ptr<Order_Book>> upgraded =
        openSqliteOrderBook(copy, kReaderTimeoutSeconds);
    if (!upgraded.ok()) {
      return upgraded.status();
    }
  }
  Sqlite_Database book(copy, Sqlite_Database::Access::readWrite);
  if (!book.isOpen()) {
    return Book_Status::failed(copy + ": cannot be opened (" + book.error() + ")");
  }
  book.setBusyTimeout(kReaderTimeoutSeconds);
  Sqlite_Statement numbers(book,
                           "SELECT count(*), coalesce(min(invoice), 0),"
                           " coalesce(max(invoice), 0) FROM invoices");
  if (!numbers.isReady() || numbers.step() != Sqlite_Statement::Step::row) {
    return Book_Status::failed(copy + ": cannot be read (" + book.error() + ")");
  }
  summary.invoices = numbers.columnInteger(0);
  summary.lowest = numbers.columnInteger(1);
  summary.highest = numbers.columnInteger(2);
  numbers.reset();
  if (const Sqlite_Status raised = raiseInvoiceCounter(book, floor); !raised) {
    return Book_Status::failed(copy + ": its numbering cannot be set (" + raised.reason + ")");
  }
  if (const Sqlite_Status read = readNextInvoice(book, true, summary.next); !read) {
    return Book_Status::failed(copy + ": cannot be read (" + read.reason + ")");
  }
  if (summary.next > kLastInvoiceNumber) {
    return Book_Status::failed(copy + ": holds no invoice number left to give");
  }
  if (const Sqlite_Status set = book.execute("PRAGMA journal_mode = DELETE"); !set) {
    return Book_Status::failed(copy + ": cannot be made one file (" + set.reason + ")");
  }
  return {};
}

// Now in UTC, for a file's name: "20261225T100250Z".
std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char text[sizeof "20261225T100250Z"] = "";
  if (gmtime_r(&now, &parts) != nullptr) {
    static_cast<void>(std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts));
  }
  return text;
}

// Gives the book at `path` a second name beside it, ".replaced-" and the
// time (and "-2", "-3", ... when that is taken), which it keeps once the
// restored book takes its place; empty, with `why`, when it cannot.
std::string setAside(const std::string& path, std::string& why) {
  constexpr int kTries = 100;
  const std::string base = path + ".replaced-" + utcStamp();
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (link(path.c_str(), name.c_str()) == 0) {
      return name;
    }
    if (errno != EEXIST) {
      why = path;
      why += ": cannot be kept as ";
      why += name;
      why += " (" + systemReason() + ")";
      return "";
    }
  }
  why = path + ": cannot be kept under a new name: " + base + " and the names after it are taken";
  return "";
}

// The logs beside the book at `path` that its readers would apply to any
// book put there, with the suffixes of their names.
constexpr const char* kLogSuffixes[] = {"-wal", "-journal"};

// Moves the logs still beside the book at `path` (of a book that could not
// be read) to the name `aside` kept it under, and drops the log's index;
// false with `why`.
bool moveLogsAside(const std::string& path, const std::string& aside, std::string& why) {
  for (const char* suffix : kLogSuffixes) {
    const std::string log = path + suffix;
    if (identityOf(log).found && std::rename(log.c_str(), (aside + suffix).c_str()) != 0) {
      why = log;
      why += ": cannot be moved to ";
      why += aside;
      why += suffix;
      why += " (" + systemReason() + ")";
      return false;
    }
  }
  const std::string index = path + "-shm";
  if (unlink(index.c_str()) != 0 && errno != ENOENT) {
    why = index + ": cannot be removed (" + systemReason() + ")";
    return false;
  }
  return true;
}

// Puts back what setAside and moveLogsAside did, after a failed rename.
void undoSetAside(const std::string& path, const std::string& aside) {
  for (const char* suffix : kLogSuffixes) {
    if (identityOf(aside + suffix).found) {
      static_cast<void>(std::rename((aside + suffix).c_str(), (path + suffix).c_str()));
    }
  }
  static_cast<void>(unlink(aside.c_str()));
}

Book_Status inUse(const std::string& path) {
  return Book_Status::failed(path +
                             ": a program has the book open (a shop, or webshop-orders); stop "
                             "every shop on it and restore again");
}

// The file a book named `path` is: where a symbolic link leads, as SQLite
// opens it, keeps its logs beside it and the shops find it; `path` itself
// otherwise, or when the link leads nowhere.
std::string fileOfBook(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    return path;
  }
  char* const resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    return path;
  }
  std::string file = resolved;
  std::free(resolved);
  return file;
}

}  // namespace

Book_Result<Restore_Summary> restoreSqliteOrderBook(const std::string& bookName,
                                                    const std::string& backup,
                                                    std::optional<long long> nextInvoice) {
  // The restored book takes the place of the file, so that a link to it
  // still leads to the book.
  const std::string path = fileOfBook(bookName);
  if (Book_Status checked = checkBackupFile(path, backup); !checked.ok()) {
    return checked;
  }
  if (sqliteBookIsOpen(path)) {
    return inUse(path);
  }
  Restore_Summary summary;
  const File_Identity replaced = identityOf(path);
  std::string why = path + ": there is no book there";
  if (replaced.found) {
    summary.replacedNext = readReplacedNext(path, why);
  }
  if (!summary.replacedNext && !nextInvoice) {
    return Book_Status::failed(why + kGiveNextInvoice);
  }
  const long long floor =
      std::max(summary.replacedNext.value_or(0), nextInvoice.value_or(kFirstInvoiceNumber));
  if (floor > kLastInvoiceNumber) {
    return Book_Status::failed(path + ": has given every invoice number there is");
  }

  Output_File copy(path, {}, Output_File::Existing::replace, kNewBookMode);
  if (copy.refusal() != Output_File::Refusal::none) {
    return Book_Status::failed(path + ": the restored book cannot be made beside it (" +
                               copy.reason() + ")");
  }
  const std::string& made = copy.temporaryPath();
  if (!copyBytes(backup, copy, why)) {
    return Book_Status::failed(backup + ": cannot be copied (" + why + ")");
  }
  if (Book_Status restored = makeRestoredBook(made, floor, summary); !restored.ok()) {
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      static_cast<void>(std::remove((made + suffix).c_str()));
    }
    return Book_Status(restored.code(), naming(restored.message(), made, backup));
  }
  // The restored book belongs to whom the book it replaces did.
  const mode_t mode = replaced.found ? replaced.mode & 07777 : kNewBookMode;
  if (chmod(made.c_str(), mode) != 0 ||
      (replaced.found && geteuid() == 0 &&
       chown(made.c_str(), replaced.owner, replaced.group) != 0)) {
    return Book_Status::failed(path +
                               ": the restored book cannot take the book's owner and mode (" +
                               systemReason() + ")");
  }
  // A shop may have started meanwhile.
  if (sqliteBookIsOpen(path)) {
    return inUse(path);
  }
  if (replaced.found) {
    summary.setAside = setAside(path, why);
    if (summary.setAside.empty()) {
      return Book_Status::failed(why);
    }
    if (!moveLogsAside(path, summary.setAside, why)) {
      undoSetAside(path, summary.setAside);
      return Book_Status::failed(why);
    }
  }
  if (!copy.commit()) {
    // Renamed into place, only the folder's sync failed: the book kept
    // aside is then no longer at the book's name too.
    if (copy.temporaryPath().empty()) {
      return Book_Status::failed(path +
                                 ": the restored book is in place, but its folder cannot "
                                 "be synced (" +
                                 copy.reason() + ")");
    }
    if (replaced.found) {
      undoSetAside(path, summary.setAside);
    }
    return Book_Status::failed(path + ": the restored book cannot be put in its place (" +
                               copy.reason() + ")");
  }
  return summary;
}
