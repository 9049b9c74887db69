// Whether any program has a SQLite book open: a connection in WAL mode
// holds a shared lock on the book's lock bytes, and on its index (-shm), for
// as long as it is open; one out of WAL mode, while it reads or writes.
#ifndef WEBSHOP_SQLITEBOOK_BOOK_IN_USE_H
#define WEBSHOP_SQLITEBOOK_BOOK_IN_USE_H

#include <string>

// True when a lock of another open file, of this process or another, lies
// on the book file at `path` or on its index. It only looks, taking no
// lock; this process must hold no connection to the book meanwhile, as
// closing the descriptor it looks through ends every lock the process holds
// on the file.
bool sqliteBookIsOpen(const std::string& path);

#endif  // WEBSHOP_SQLITEBOOK_BOOK_IN_USE_H
