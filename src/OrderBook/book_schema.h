// The schema both kinds of book write: its version, and the check that a
// book stamped with it holds the tables, columns and indexes it says.
#ifndef WEBSHOP_ORDERBOOK_BOOK_SCHEMA_H
#define WEBSHOP_ORDERBOOK_BOOK_SCHEMA_H

#include <string>
#include <vector>

// The schema version this release writes and reads, of both kinds: 2 holds
// exact amounts, the till and a checkout mark of every invoice; 3 adds the
// credit notes, and gives a file's book the least number its next invoice
// may take, as a server's book had in its counter from the start.
inline constexpr int kBookSchemaVersion = 3;

// Checks that `version`, the schema version that the book `name` is stamped
// with, is kBookSchemaVersion; otherwise `reason` says what the book is,
// naming it (an older one that a shop of this release upgrades, a newer one,
// or an unknown one).
bool checkBookVersion(const std::string& name, int version, std::string& reason);

// True when `shape`, a book's schema as its kind describes it (one line per
// table, column, constraint and index), holds exactly the lines of
// `expected`, in any order; otherwise `reason` names the book `name`, its
// version, and the first line it has that such a book has not, or else the
// first it lacks.
bool hasShape(const std::string& name, int version, const std::vector<std::string>& shape,
              const std::vector<std::string>& expected, std::string& reason);

#endif  // WEBSHOP_ORDERBOOK_BOOK_SCHEMA_H
