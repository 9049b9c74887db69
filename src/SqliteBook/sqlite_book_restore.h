// Putting a backup of a SQLite book in the book's place, so that no
// invoice number is ever printed twice.
#ifndef WEBSHOP_SQLITEBOOK_SQLITE_BOOK_RESTORE_H
#define WEBSHOP_SQLITEBOOK_SQLITE_BOOK_RESTORE_H

#include <optional>
#include <string>

#include "OrderBook/book_status.h"

// What a restore did.
struct Restore_Summary {
  long long invoices = 0;  // in the restored book
  long long lowest = 0;    // its lowest and highest numbers; 0 when it holds none
  long long highest = 0;
  long long next = 0;                     // the number of its next invoice
  std::optional<long long> replacedNext;  // what the replaced book's next was, when it was read
  std::string setAside;                   // the replaced book's new name; empty when there was none
};

// Puts a copy of the book file `backup` in the place of the book named
// `bookName` (where it leads, when it is a symbolic link): refused while
// any program has the book open, and unless the backup is a whole book
// (integrity_check) of a version this release reads or upgrades (which it
// then is, to this release's). The book it replaces, if any, is kept under
// a new name beside it, with its log; the copy is made beside the book,
// synced, renamed into its place and the folder synced, with no log of
// another left to apply to it. Its next number is above every number the
// replaced book gave, read from it, and at least `nextInvoice` when given;
// when the replaced book cannot be read (or there is none), `nextInvoice`
// must be given. Fails, saying why, with nothing changed.
Book_Result<Restore_Summary> restoreSqliteOrderBook(const std::string& bookName,
                                                    const std::string& backup,
                                                    std::optional<long long> nextInvoice);

#endif  // WEBSHOP_SQLITEBOOK_SQLITE_BOOK_RESTORE_H
