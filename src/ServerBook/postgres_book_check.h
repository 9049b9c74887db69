// webshop --check on a book on a PostgreSQL server: what a shop's start
// would find there, read in one read-only transaction, so that the check
// neither makes, nor upgrades, nor changes the book.
#ifndef WEBSHOP_SERVERBOOK_POSTGRES_BOOK_CHECK_H
#define WEBSHOP_SERVERBOOK_POSTGRES_BOOK_CHECK_H

#include <string>

#include "OrderBook/book_status.h"

// Checks the book that `uri` names as openPostgresOrderBook would open it
// for checkouts, with the same timeout and `failover`, changing nothing:
// done when the start would open it as it stands, or make a book in a
// database that holds none and whose account may; otherwise fails with the
// start's own line, or, for a book of version 1 or 2 that the start would
// upgrade, with "would upgrade the book from version N to 3 at the first
// start" (or why the start could not upgrade it).
Book_Status checkPostgresOrderBook(const std::string& uri, int timeoutSeconds, bool failover);

#endif  // WEBSHOP_SERVERBOOK_POSTGRES_BOOK_CHECK_H
