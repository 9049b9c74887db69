// The rows of a version 1 SQLite book copied into the tables of version 2,
// in the transaction of its upgrade.
#ifndef WEBSHOP_SQLITEBOOK_VERSION1_COPY_H
#define WEBSHOP_SQLITEBOOK_VERSION1_COPY_H

#include "SqliteBook/internal/sqlite_database.h"

// Copies every line of `invoice_lines_v1` into `invoice_lines`, each price
// the amount its float stood for (version1Micros), and every invoice of
// `invoices_v1` into `invoices`, with the mark 'v1-' and its number in ten
// digits (no version 1 checkout had a mark), no known till, and the sum of
// its lines' amounts as its total. The old tables are those of a book
// whose check found nothing that this release cannot take over; the new
// ones are empty. Fails with SQLite's reason, or "integer overflow" where
// an invoice's lines sum beyond an amount; the transaction is then to be
// rolled back.
Sqlite_Status copyVersion1Rows(Sqlite_Database& database);

#endif  // WEBSHOP_SQLITEBOOK_VERSION1_COPY_H
