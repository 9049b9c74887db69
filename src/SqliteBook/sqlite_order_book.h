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
// How closely inspectSqliteOrderBook looks at a book's pages.
enum class Book_Check {
  schema,  // the header, the version and the schema's shape only
  quick,   // and SQLite's quick_check: every page and record whole
  full,    // and SQLite's integrity_check: the indexes agreeing with the tables too
};

// Looks at the book file at `path` without changing it, nor anything
// beside it: a book of a schema version that this release reads or
// upgrades (version 1 with nothing the upgrade refuses), its pages whole as
// `check` asks. Returns its schema version; fails, naming the file, when it
// is no such book.
Book_Result<int> inspectSqliteOrderBook(const std::string& path, Book_Check check);

// What a shop's start on the book file at `path` would find, found without
// changing the file or making one: the checks of the start (the file, its
// log and index, its schema) and quick_check. Fails, naming the file, with
// what the start would refuse, or with what it would change ("would
// upgrade the book from version 1 to 3 at the first start").
Book_Status checkSqliteOrderBook(const std::string& path);

// The files a book at `path` keeps: the book itself and the logs SQLite
// keeps beside it, whether they exist or not.
std::vector<std::string> sqliteBookFiles(const std::string& path);

// Copies the book file at `path` into the new file `target`, never one of
// the book's files or of `keep` (backupOrderBook).
Book_Status backupSqliteOrderBook(const std::string& path, const std::string& target,
                                  const std::vector<std::string>& keep);

#endif  // WEBSHOP_SQLITEBOOK_SQLITE_ORDER_BOOK_H
