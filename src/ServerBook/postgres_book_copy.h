// The book on a PostgreSQL server as either end of a copy
// (book_copy_ends.h): read whole from one snapshot, or written into an
// empty book in one transaction, while the tills wait.
#ifndef WEBSHOP_SERVERBOOK_POSTGRES_BOOK_COPY_H
#define WEBSHOP_SERVERBOOK_POSTGRES_BOOK_COPY_H

#include <memory>
#include <string>

#include "OrderBook/book_copy_ends.h"

// Connects to the book that `uri` names as a copy's source, read-only;
// fails when it holds no order book of this release, or its account may
// not read all of it (the counter included).
Book_Result<std::unique_ptr<Book_Copy_Source>> openPostgresCopySource(const std::string& uri);

// Connects to the database that `uri` names as a copy's target, making
// the book's tables when it has none, and keeps the tills from recording
// there until the copy ends. Fails when the book holds anything, or its
// account may not take the copy (the owner's account may).
Book_Result<std::unique_ptr<Book_Copy_Target>> openPostgresCopyTarget(const std::string& uri);

#endif  // WEBSHOP_SERVERBOOK_POSTGRES_BOOK_COPY_H
