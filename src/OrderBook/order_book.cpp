/*
 * Chooses the kind of book from the setting alone: isPostgresUri() decides, and the call goes on
 * to the PostgreSQL or the SQLite counterpart, so callers deal only with the shared interfaces. A
 * setting that is not taken for a URI counts as a file path.
 */
#include "OrderBook/order_book.h"

#include "OrderBook/postgres_order_book.h"
#include "OrderBook/sqlite_order_book.h"

// A setting is a PostgreSQL connection URI, or else the path of a SQLite
// file, relative to the working directory.
std::unique_ptr<Order_Book> openOrderBook(const std::string& setting, int busyTimeoutSeconds,
                                          std::string& reason) {
  if (isPostgresUri(setting)) {
    return openPostgresOrderBook(setting, busyTimeoutSeconds, reason);
  }
  return openSqliteOrderBook(setting, busyTimeoutSeconds, reason);
}

std::unique_ptr<Order_Book_Reader> openOrderBookReader(const std::string& setting,
                                                       std::string& reason) {
  if (isPostgresUri(setting)) {
    return openPostgresOrderBookReader(setting, reason);
  }
  return openSqliteOrderBookReader(setting, reason);
}

std::string orderBookName(const std::string& setting) {
  // A path serves as its own name, while a URI is not returned as it stands.
  return isPostgresUri(setting) ? postgresBookName(setting) : setting;
}

bool backupOrderBook(const std::string& setting, const std::string& target, std::string& reason) {
  if (isPostgresUri(setting)) {
    // Refused without opening the book; `reason` carries the command to use instead.
    reason = postgresBookName(setting) +
             ": is a book on a PostgreSQL server; copy it with the server's pg_dump"
             " (pg_dump --format=custom --file=FILE with the book's URI, as its reader)";
    return false;
  }
  return backupSqliteOrderBook(setting, target, reason);
}
