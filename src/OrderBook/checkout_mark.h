// A checkout's mark, which both kinds of book store with every invoice: an
// order tried again after its answer was lost is found by its mark and
// recorded once.
#ifndef WEBSHOP_ORDERBOOK_CHECKOUT_MARK_H
#define WEBSHOP_ORDERBOOK_CHECKOUT_MARK_H

#include <string>

#include "OrderBook/order_book.h"

// True when two orders are the same checkout: every field and line alike.
// Tried again unchanged, an order keeps its checkout mark.
bool sameOrder(const Book_Order& left, const Book_Order& right);

// A fresh checkout mark: 128 random bits in hexadecimal.
std::string newCheckoutMark();

#endif  // WEBSHOP_ORDERBOOK_CHECKOUT_MARK_H
