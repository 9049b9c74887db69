// The server book's invoice counter against the invoices it holds, which
// a shop checks at its start.
#ifndef WEBSHOP_SERVERBOOK_INVOICE_COUNTER_H
#define WEBSHOP_SERVERBOOK_INVOICE_COUNTER_H

#include <string>

#include "ServerBook/internal/pg_connection.h"

// True when the book's invoice counter is above its highest invoice, so
// that the next checkout takes a number the book does not hold; otherwise
// `reason`, naming the book `name`, says what the counter and the highest
// invoice are and how the owner sets the counter. A shop does not set it
// itself: only the owner knows the last number printed on a receipt, which
// may lie above the highest the book holds (a restored backup).
bool counterIsAboveHighest(Pg_Connection& connection, const std::string& name, std::string& reason);

#endif  // WEBSHOP_SERVERBOOK_INVOICE_COUNTER_H
