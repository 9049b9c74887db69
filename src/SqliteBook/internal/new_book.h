// What the SQLite book's other files need of the one that opens books: a
// new book's schema made as a shop makes it.
#ifndef WEBSHOP_SQLITEBOOK_NEW_BOOK_H
#define WEBSHOP_SQLITEBOOK_NEW_BOOK_H

#include <string>

#include "OrderBook/book_status.h"
#include "SqliteBook/internal/sqlite_database.h"

// Makes the empty database `database` a book of this release's schema, as
// a shop's first start does, in one transaction; messages name it `name`.
Book_Status makeNewSqliteBook(Sqlite_Database& database, const std::string& name);

#endif  // WEBSHOP_SQLITEBOOK_NEW_BOOK_H
