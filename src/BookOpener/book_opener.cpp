/*
 * Sends each operation on an order book to its PostgreSQL or its SQLite implementation. The choice
 * is made anew from the setting's text in every function, by isPostgresUri, and no state is kept
 * between calls. What one kind cannot do is refused here with a message, before any book is
 * opened: failover for a file, and backup or restore for a server, which has its own tools for
 * them. Callers thus handle both kinds through the same interfaces and results.
 */
#include "BookOpener/book_opener.h"

#include "ServerBook/postgres_book_check.h"
#include "ServerBook/postgres_order_book.h"
#include "SqliteBook/sqlite_order_book.h"

#include <utility>

// A setting is a PostgreSQL connection URI, or else the path of a SQLite
// file, relative to the working directory.
Book_Result<std::unique_ptr<Order_Book>> openOrderBook(const std::string& setting,
                                                       int busyTimeoutSeconds, bool failover,
                                                       Book_Notices notices) {
  if (isPostgresUri(setting)) {
    return openPostgresOrderBook(setting, busyTimeoutSeconds, kDefaultAnswerGraceSeconds, failover,
                                 std::move(notices));
  }
  // Only a file gets this far. Refusing here keeps a mistaken failover setting from being silently
  // ignored, since the SQLite opener takes no such argument; it takes no `notices` either.
  if (failover) {
    return Book_Status::failed(setting +
                               ": is a file, which no server replicates; orderBookFailover = yes "
                               "is for a book on a PostgreSQL server");
  }
  return openSqliteOrderBook(setting, busyTimeoutSeconds);
}

Book_Status checkOrderBook(const std::string& setting, int busyTimeoutSeconds, bool failover) {
  if (isPostgresUri(setting)) {
    return checkPostgresOrderBook(setting, busyTimeoutSeconds, failover);
  }
  // openOrderBook fails for this pair of arguments without opening anything, so the check gives
  // the same message as a real start would.
  if (failover) {
    // Refused before the file is opened.
    return openOrderBook(setting, busyTimeoutSeconds, failover).status();
  }
  // The timeout is not passed on: it plays a part only in the check of a server's book.
  return checkSqliteOrderBook(setting);
}

Book_Result<std::unique_ptr<Order_Book_Reader>> openOrderBookReader(const std::string& setting) {
  if (isPostgresUri(setting)) {
    return openPostgresOrderBookReader(setting);
  }
  return openSqliteOrderBookReader(setting);
}

Book_Result<std::unique_ptr<Credit_Note_Book>> openCreditNoteBook(const std::string& setting) {
  if (isPostgresUri(setting)) {
    return openPostgresCreditNoteBook(setting);
  }
  return openSqliteCreditNoteBook(setting);
}

std::string orderBookName(const std::string& setting) {
  return isPostgresUri(setting) ? postgresBookName(setting) : setting;
}

// Empty for a server's book, which has no local files for a caller to protect from being
// overwritten.
std::vector<std::string> orderBookFiles(const std::string& setting) {
  return isPostgresUri(setting) ? std::vector<std::string>() : sqliteBookFiles(setting);
}

// `keep` lists files that the backup must not replace; it matters only for a SQLite book, as a
// server's book is refused first.
Book_Status backupOrderBook(const std::string& setting, const std::string& target,
                            const std::vector<std::string>& keep) {
  if (isPostgresUri(setting)) {
    return Book_Status::failed(
        postgresBookName(setting) +
        ": is a book on a PostgreSQL server; copy it with the server's pg_dump"
        " (pg_dump --format=custom --file=FILE with the book's URI, as its reader)");
  }
  return backupSqliteOrderBook(setting, target, keep);
}

// `nextInvoice` is handed on as given, empty or not, so the choice of a number when none was named
// lies with the SQLite restore.
Book_Result<Restore_Summary> restoreOrderBook(const std::string& setting, const std::string& backup,
                                              std::optional<long long> nextInvoice) {
  if (isPostgresUri(setting)) {
    return Book_Status::failed(
        postgresBookName(setting) +
        ": is a book on a PostgreSQL server; restore it with the server's pg_restore, then set"
        " its invoice_counter above every number printed (see README.Debian)");
  }
  return restoreSqliteOrderBook(setting, backup, nextInvoice);
}
