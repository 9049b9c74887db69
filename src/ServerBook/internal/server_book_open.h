// What the server book's other files need of the one that opens books: a
// connection's book checked as a shop's start checks it, and the start's
// checks one by one, each of which only reads.
#ifndef WEBSHOP_SERVERBOOK_SERVER_BOOK_OPEN_H
#define WEBSHOP_SERVERBOOK_SERVER_BOOK_OPEN_H

#include <string>

#include "ServerBook/internal/pg_connection.h"

// Connects and checks that the database holds a book of this release,
// creating one when it holds none and `create` is set (and upgrading one of
// version 1 then). False with `reason`, naming the book `name`.
bool openServerBook(Pg_Connection& connection, const std::string& name, bool create,
                    std::string& reason);

// Reads the book's schema version; false with `reason` (the server's
// words) when it cannot, `missing` telling whether the database holds no
// book at all.
bool readServerBookVersion(Pg_Connection& connection, int& version, bool& missing,
                           std::string& reason);

// True when the book's tables have exactly the shape of a book of
// `version` (1, 2 or this release's); otherwise `reason` names the first
// thing that differs.
bool serverBookHasShape(Pg_Connection& connection, const std::string& name, int version,
                        std::string& reason);

// Fails, naming the first, when a version 1 book holds what its upgrade
// cannot take over exactly. Runs in the caller's transaction.
Pg_Status serverVersion1Faults(Pg_Connection& connection);

// True when the account has every right a checkout needs; otherwise
// `reason`, naming the book, says which it lacks, as a shop's start does.
bool serverBookMayRecord(Pg_Connection& connection, const std::string& name, std::string& reason);

// True when the invoice counter holds one number above 0; otherwise
// `reason` says it does not.
bool serverBookHasOneCounter(Pg_Connection& connection, const std::string& name,
                             std::string& reason);

#endif  // WEBSHOP_SERVERBOOK_SERVER_BOOK_OPEN_H
