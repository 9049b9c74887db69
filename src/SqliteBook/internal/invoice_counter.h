// The invoice counter of a SQLite book of schema version 3: one row, the
// least number the book's next invoice may take. The next number is one
// more than the book's highest, or the counter's when that is higher, so
// that a book put back from a backup goes on above every number the book it
// replaced had printed. Checkouts only read it; a restore raises it.
#ifndef WEBSHOP_SQLITEBOOK_INVOICE_COUNTER_H
#define WEBSHOP_SQLITEBOOK_INVOICE_COUNTER_H

#include <string>

#include "SqliteBook/internal/sqlite_database.h"

// The table that schema version 3 adds to version 2's.
extern const char kInvoiceCounterTable[];

// The step from schema version 2 to 3, in the caller's transaction: makes
// the counter, holding the first invoice number, so that the numbering
// stays as the invoices make it. The caller stamps the version.
Sqlite_Status addInvoiceCounter(Sqlite_Database& database);

// Empty when the counter holds one number from 1 to the highest an invoice
// can take; otherwise what is wrong with it, in a few words.
std::string invoiceCounterFault(Sqlite_Database& database);

// The number the book's next invoice takes: max(highest + 1, counter), or
// the counter's in an empty book, the highest being over invoices and
// credit notes. For a book of version 2, without a counter or credit
// notes, `hasCounter` is false.
Sqlite_Status readNextInvoice(Sqlite_Database& database, bool hasCounter, long long& next);

// Sets the counter so that the next invoice takes at least `next`.
Sqlite_Status raiseInvoiceCounter(Sqlite_Database& database, long long next);

#endif  // WEBSHOP_SQLITEBOOK_INVOICE_COUNTER_H
