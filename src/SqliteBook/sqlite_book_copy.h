// The SQLite book as either end of a copy (book_copy_ends.h): read whole
// from one state of the file, or written as a new file that takes its name
// only once whole and synced.
#ifndef WEBSHOP_SQLITEBOOK_SQLITE_BOOK_COPY_H
#define WEBSHOP_SQLITEBOOK_SQLITE_BOOK_COPY_H

#include <memory>
#include <string>
#include <vector>

#include "OrderBook/book_copy_ends.h"

// Opens the book file at `path` as a copy's source, read-only; fails when
// it is missing or not an order book of this release.
Book_Result<std::unique_ptr<Book_Copy_Source>> openSqliteCopySource(const std::string& path);

// Begins a new book file at `path` as a copy's target, beside it until
// commit(); fails when `path` exists already or is one of `keep` (through
// any link), or the file cannot be made.
Book_Result<std::unique_ptr<Book_Copy_Target>> makeSqliteCopyTarget(
    const std::string& path, const std::vector<std::string>& keep);

#endif  // WEBSHOP_SQLITEBOOK_SQLITE_BOOK_COPY_H
