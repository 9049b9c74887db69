// The order book kept in a PostgreSQL database, shared by the shops of many
// machines. The schema's version is the one row of the table book_version,
// so that a later release can recognise and migrate it.
#ifndef WEBSHOP_SERVERBOOK_POSTGRES_ORDER_BOOK_H
#define WEBSHOP_SERVERBOOK_POSTGRES_ORDER_BOOK_H

#include <memory>
#include <string>

#include "OrderBook/order_book.h"

// True when an orderBook setting is a PostgreSQL connection URI
// ("postgresql://..." or "postgres://...") rather than a file's path.
bool isPostgresUri(const std::string& setting);

// The URI with its password, if any, replaced by "***": how messages name
// the book.
std::string postgresBookName(const std::string& uri);

// Beyond the server's own statement timeout, how long the shop waits for an
// answer before it takes the connection for lost.
inline constexpr int kDefaultAnswerGraceSeconds = 5;

// Connects to the database that `uri` names for checkouts, creating the
// schema when it is missing. Connecting and every statement wait at most
// `timeoutSeconds`, and at least a second (a checkout waiting for another
// shop's checkout included); an answer that has not come `answerGraceSeconds`
// after that is taken for lost. A book of schema version 1 or 2 is upgraded
// first, in one transaction, when the account owns its tables. Fails, naming the
// book, when the server cannot be reached, the schema is of another version
// (or of version 1 and the account may not upgrade it), or the account may
// not record orders.
// When `failover` is set (the book is replicated) or the URI names more than
// one server, the shop writes only to a server that takes writes and
// commits synchronously (Pg_Connection::requireSynchronousCommit), at start-up and
// after each reconnect: otherwise a failover could lose invoices already
// printed and give their numbers again.
// A checkout never gets a number at or below one the book has given it
// before: a server that offers one (a book gone backwards) records nothing
// and is not written to again.
// The server's notices and warnings go to `notices` (Pg_Connection::tellNoticesTo).
Book_Result<std::unique_ptr<Order_Book>> openPostgresOrderBook(
    const std::string& uri, int timeoutSeconds, int answerGraceSeconds = kDefaultAnswerGraceSeconds,
    bool failover = false, Book_Notices notices = {});

// Connects to the book that `uri` names read-only; fails when the server
// cannot be reached or the database holds no order book of this release.
Book_Result<std::unique_ptr<Order_Book_Reader>> openPostgresOrderBookReader(const std::string& uri);

// Connects to the book that `uri` names for credit notes; fails when the
// server cannot be reached, the database holds no order book of this
// release, or the account may not issue credit notes (a till's may not).
Book_Result<std::unique_ptr<Credit_Note_Book>> openPostgresCreditNoteBook(const std::string& uri);

#endif  // WEBSHOP_SERVERBOOK_POSTGRES_ORDER_BOOK_H
