// What the server book's other files need of the one that opens books: a
// connection's book checked as a shop's start checks it.
#ifndef WEBSHOP_SERVERBOOK_SERVER_BOOK_OPEN_H
#define WEBSHOP_SERVERBOOK_SERVER_BOOK_OPEN_H

#include <string>

#include "ServerBook/internal/pg_connection.h"

// Connects and checks that the database holds a book of this release,
// creating one when it holds none and `create` is set (and upgrading one of
// version 1 then). False with `reason`, naming the book `name`.
bool openServerBook(Pg_Connection& connection, const std::string& name, bool create,
                    std::string& reason);

#endif  // WEBSHOP_SERVERBOOK_SERVER_BOOK_OPEN_H
