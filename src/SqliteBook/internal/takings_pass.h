// The pass of a takings report over a book's invoices and their lines: the
// two tables read side by side, each in the order of its key, so that no
// line costs a seek, and counted into a Takings_Tally as they stream past.
#ifndef WEBSHOP_SQLITEBOOK_TAKINGS_PASS_H
#define WEBSHOP_SQLITEBOOK_TAKINGS_PASS_H

#include <string>

#include "SqliteBook/internal/sqlite_database.h"
#include "SqliteBook/internal/takings_tally.h"

// How a pass ended.
enum class Takings_Pass_End {
  done,
  beyondAmount,  // a sum left the range of an amount: the tally is not whole
  unreadable,    // the database failed; its error() says why
};

// Counts into `tally` every invoice of `database` whose time lies from
// `from` up to `to` (texts of the book's form, compared as the book stores
// them; "" and a text after every time are the open ends), with every one
// of its lines; `open` when both ends are, so that the invoices' numbers
// need not be looked up first. Runs in the caller's read transaction.
Takings_Pass_End tallyInvoices(Sqlite_Database& database, const std::string& from,
                               const std::string& to, bool open, Takings_Tally& tally);

#endif  // WEBSHOP_SQLITEBOOK_TAKINGS_PASS_H
