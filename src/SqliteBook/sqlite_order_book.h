// The order book kept in a SQLite file, for the shops of one machine. The
// file's schema is versioned with PRAGMA user_version, so that a later
// release can recognise and migrate it; a shop of this release upgrades a
// book of version 1 or 2 in place.
#ifndef WEBSHOP_SQLITEBOOK_SQLITE_ORDER_BOOK_H
#define WEBSHOP_SQLITEBOOK_SQLITE_ORDER_BOOK_H

#include <memory>
#include <string>
#include <vector>

#include "OrderBook/order_book.h"

// Opens the book file at `path` for checkouts, creating the file and its
// schema when they are missing. Checkouts wait up to `busyTimeoutSeconds`
// for another shop's write lock. A book of schema version 1 or 2 is upgraded
// to this release's first, in one transaction. Fails, naming the file, when
// the file is not an order book of this release or cannot be written.
Book_Result<std::unique_ptr<Order_Book>> openSqliteOrderBook(const std::string& path,
                                                             int busyTimeoutSeconds);

// Opens the book file at `path` read-only; fails when it is missing or not
// an order book of this release.
Book_Result<std::unique_ptr<Order_Book_Reader>> openSqliteOrderBookReader(const std::string& path);

// Opens the book file at `path` for credit notes: it must exist, be an
// order book of this release and be writable by this account.
Book_Result<std::unique_ptr<Credit_Note_Book>> openSqliteCreditNoteBook(const std::string& path);

// The files a book at `path` keeps: the book itself and the logs SQLite
// keeps beside it, whether they exist or not.
std::vector<std::string> sqliteBookFiles(const std::string& path);

// Copies the book file at `path` into the new file `target`, never one of
// the book's files or of `keep` (backupOrderBook).
Book_Status backupSqliteOrderBook(const std::string& path, const std::string& target,
                                  const std::vector<std::string>& keep);

#endif  // WEBSHOP_SQLITEBOOK_SQLITE_ORDER_BOOK_H
