// The upgrade's first look at a version 1 SQLite book: whether it holds
// anything that no version 1 shop wrote and this release cannot take over
// exactly, read in parts at once; the checks that name the first such row
// run only where this finds one.
#ifndef WEBSHOP_SQLITEBOOK_VERSION1_LOOK_H
#define WEBSHOP_SQLITEBOOK_VERSION1_LOOK_H

#include "SqliteBook/internal/sqlite_database.h"

// Defines on `database` the SQL functions that the checks of a version 1
// book use: version1_micros(x), the amount in millionths that the price x
// stands for (version1Amount), NULL when there is none, each stored value
// converted once; is_book_time(x), whether x is a time of the book's form
// (isBookTimeText), NULL for what is no text.
Sqlite_Status defineVersion1Checks(Sqlite_Database& database);

// Sets `any` to whether the version 1 book open on `database` holds an
// invoice numbered beyond 2147483647 or with a time not of the book's form,
// or a line of no invoice, with a slot beyond 0 to 2147483647, or with a
// price that is no amount (version1_micros). `database` has begun the
// transaction that the look reads in, and its checks are defined. The
// tables are read in parts by invoice number at once, each on a connection
// of its own to the file, in a thread of its own, which sees the same book
// as `database` as long as no other connection commits to it meanwhile (the
// caller tells from keepVersion); a part that such a connection cannot
// read, and a book read in one part, are read on `database`.
Sqlite_Status lookForVersion1Faults(Sqlite_Database& database, bool& any);

#endif  // WEBSHOP_SQLITEBOOK_VERSION1_LOOK_H
