// Code of the Money room that includes a header of a room above it, the
// order book's: it must not build. Everything else in it is sound, so that
// the missing header is the one reason it cannot.
#include "Money/money.h"
#include "OrderBook/order_book.h"

int arrowUpProbe() { return kFirstInvoiceNumber + static_cast<int>(Money().micros()); }
