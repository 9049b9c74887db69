// Code of the book opener's room, which uses the SQLite book, that includes
// a header of that room's internals: it must not build. The SQLite book's
// public header before it is found, so that the internal header is the one
// reason it cannot.
#include "SqliteBook/internal/sqlite_database.h"
#include "SqliteBook/sqlite_order_book.h"

bool internalsProbe() { return Sqlite_Database("", Sqlite_Database::Access::readOnly).isOpen(); }
