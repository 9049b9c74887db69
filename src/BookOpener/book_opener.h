// Opening the order book that an orderBook setting names, of whichever
// kind it names: a PostgreSQL connection URI names a book on a server, any
// other setting the path of a SQLite file. This room stands above both kinds
// so that the interface's room includes neither.
#ifndef WEBSHOP_BOOKOPENER_BOOK_OPENER_H
#define WEBSHOP_BOOKOPENER_BOOK_OPENER_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrderBook/book_status.h"
#include "OrderBook/order_book.h"
#include "SqliteBook/sqlite_book_restore.h"

// Opens, for checkouts, the book that an orderBook setting names, creating it
// and its schema when they do not exist yet; checkouts wait up to
// `busyTimeoutSeconds` for another shop's hold on the book before they fail.
// `failover` (orderBookFailover) says the book's server is replicated, so
// that only a server that commits synchronously is written to; a file is
// not replicated, and is refused with it. A book on a server hands its
// server's notices and warnings to `notices`, while it opens and after.
// Fails when the book cannot be used.
Book_Result<std::unique_ptr<Order_Book>> openOrderBook(const std::string& setting,
                                                       int busyTimeoutSeconds,
                                                       bool failover = false,
                                                       Book_Notices notices = {});

// What a start on the book that an orderBook setting names would find,
// changing nothing: for a file, checkSqliteOrderBook; for a book on a
// server, checkPostgresOrderBook. Fails as the start would, or with what
// the start would change.
Book_Status checkOrderBook(const std::string& setting, int busyTimeoutSeconds, bool failover);

// Opens the book that an orderBook setting names read-only. Fails when it
// cannot be read.
Book_Result<std::unique_ptr<Order_Book_Reader>> openOrderBookReader(const std::string& setting);

// Opens the book that an orderBook setting names for the owner's credit
// notes: it must exist, be of this release and be writable by this
// account (on a server, the owner's account, not a till's). Fails when it
// cannot be so used.
Book_Result<std::unique_ptr<Credit_Note_Book>> openCreditNoteBook(const std::string& setting);

// Writes a copy of the book that an orderBook setting names into the new
// file `target`, consistent however many shops record meanwhile; the copy
// opens as a book, and takes the target's name only once whole and synced.
// Fails when `target` exists already, is one of the book's files or of
// `keep` (through any link), the book is on a server (whose own tools copy
// it), or the copy failed (then no part of it is left).
Book_Status backupOrderBook(const std::string& setting, const std::string& target,
                            const std::vector<std::string>& keep);

// Puts a copy of the backup file `backup` in the place of the book that an
// orderBook setting names, a SQLite file (restoreSqliteOrderBook); a book on
// a server is refused, as its own tools restore it.
Book_Result<Restore_Summary> restoreOrderBook(const std::string& setting, const std::string& backup,
                                              std::optional<long long> nextInvoice);

// The files that the book of an orderBook setting keeps, whether they exist
// or not: the SQLite file and its logs; none for a book on a server.
std::vector<std::string> orderBookFiles(const std::string& setting);

// How messages name the book of an orderBook setting: the file's path, or
// the server's URI without its password.
std::string orderBookName(const std::string& setting);

#endif  // WEBSHOP_BOOKOPENER_BOOK_OPENER_H
