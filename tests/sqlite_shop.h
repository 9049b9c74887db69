// A shop folder whose order book is the SQLite file orders.db, and a look
// into that file, for the tests that run shops on such a book.
#ifndef WEBSHOP_TESTS_SQLITE_SHOP_H
#define WEBSHOP_TESTS_SQLITE_SHOP_H

#include <string>

#include "shop_process.h"
#include "test_shop.h"

// The test shop, its book the file orders.db in its folder.
Test_Shop sqliteShop();

// The first column of the first row of `sql` on the book, as text.
std::string query(const Work_Dir& dir, const char* sql);

// SQL that adds 20,000 invoices of three lines at $19.99 each, numbered
// from 2000, to the version 1 book of tests/fixtures/book-v1: a book that
// its upgrade reads in parts and writes many pages of.
extern const char kLargeVersion1Fill[];

#endif  // WEBSHOP_TESTS_SQLITE_SHOP_H
