#include "SqliteBook/internal/version1_look.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "OrderBook/book_time.h"
#include "SqliteBook/internal/version1_amount.h"

namespace {

// The most parts the tables are read in, each on a core of its own where
// there are as many: reading a part takes a core's whole time. Each part's
// connection reads the book through a memory map: read a page at a time
// into SQLite's cache, every page takes a memory allocation under a lock
// that all the parts share, and more than eight parts read no faster.
// Mapped, fifteen read a book of 1M invoices in 0.09 s, where eight read
// it in 0.23 s unmapped.
constexpr std::size_t kMostParts = 16;

// Whether a part of the book holds any fault, in one look at each table:
// a book without one, the usual book, is read once instead of once for
// each check. ?1 and ?2 bound the part's invoice numbers (from ?1, below
// ?2); the first part has no lower bound and the last no upper one, so
// that together they hold every line, whatever its invoice column holds.
std::string anyFaultSql(const char* invoiceRange, const char* lineRange) {
  return std::string("SELECT EXISTS (SELECT 1 FROM invoices WHERE ") + invoiceRange +
         " AND (invoice > 2147483647 OR is_book_time(time) IS NOT 1))"
         " OR EXISTS (SELECT 1 FROM invoice_lines AS l"
         " LEFT JOIN invoices AS i ON i.invoice = l.invoice WHERE " +
         lineRange +
         " AND (i.invoice IS NULL OR typeof(l.slot) <> 'integer' OR l.slot < 0"
         " OR l.slot > 2147483647 OR version1_micros(l.price) IS NULL))";
}

// The look at part `part` of `parts`.
std::string partSql(std::size_t part, std::size_t parts) {
  if (parts == 1) {
    return anyFaultSql("1", "1");
  }
  if (part == 0) {
    return anyFaultSql("invoice < ?2", "l.invoice < ?2");
  }
  if (part + 1 == parts) {
    return anyFaultSql("invoice >= ?1", "l.invoice >= ?1");
  }
  return anyFaultSql("invoice >= ?1 AND invoice < ?2", "l.invoice >= ?1 AND l.invoice < ?2");
}

// One part's look and what it found.
struct Part {
  std::string sql;
  long long from = 0;
  long long below = 0;
  bool read = false;  // false until it was read, or when it could not be
  bool any = false;
};

// Reads `part` on `database`, whose checks are defined.
Sqlite_Status look(Sqlite_Database& database, Part& part) {
  Sqlite_Statement query(database, part.sql.c_str());
  if (!query.isReady()) {
    return query.prepared();
  }
  query.bind(1, part.from);
  query.bind(2, part.below);
  const Sqlite_Statement::Stepped row = query.step();
  if (row != Sqlite_Statement::Step::row) {
    return row.status ? Sqlite_Status{Sqlite_Status::Code::failed, database.error()} : row.status;
  }
  part.any = query.columnInteger(0) != 0;
  part.read = true;
  return {};
}

// Reads `part` on a connection of its own to the file at `path`; leaves it
// unread when that cannot be done.
void lookApart(const std::string& path, Part& part) {
  Sqlite_Database own(path, Sqlite_Database::Access::readOnly);
  if (own.isOpen() && own.mapIntoMemory() && defineVersion1Checks(own) && own.execute("BEGIN")) {
    look(own, part);
    own.execute("ROLLBACK");
  }
}

}  // namespace

Sqlite_Status defineVersion1Checks(Sqlite_Database& database) {
  if (Sqlite_Status defined = database.defineFunction(
          "version1_micros",
          [prices = Version1_Prices()](double stored, long long& micros) mutable {
            return prices.micros(stored, micros);
          });
      !defined) {
    return defined;
  }
  return database.defineFunction("is_book_time", isBookTimeText);
}

Sqlite_Status lookForVersion1Faults(Sqlite_Database& database, bool& any) {
  long long first = 0;
  long long last = 0;
  if (Sqlite_Status read = readInteger(database, "SELECT min(invoice) FROM invoices", first);
      !read) {
    return read;
  }
  if (Sqlite_Status read = readInteger(database, "SELECT max(invoice) FROM invoices", last);
      !read) {
    return read;
  }
  const std::string path = database.fileName();
  // A book in memory, or of fewer invoices than parts, is read at once.
  const std::size_t cores = std::thread::hardware_concurrency();
  const std::size_t most = cores == 0 ? 1 : std::min(cores, kMostParts);
  const std::size_t parts = path.empty() || last - first < static_cast<long long>(most) ? 1 : most;
  std::vector<Part> inParts(parts);
  const long long span = (last - first) / static_cast<long long>(parts) + 1;
  for (std::size_t part = 0; part < parts; ++part) {
    inParts[part].sql = partSql(part, parts);
    inParts[part].from = first + static_cast<long long>(part) * span;
    inParts[part].below = inParts[part].from + span;
  }
  // Each part of a book read in parts is read on a mapped connection of its
  // own, the first too: `database` reads its pages one by one.
  std::vector<std::thread> others;
  for (std::size_t part = 0; parts > 1 && part < parts; ++part) {
    try {
      others.emplace_back(lookApart, std::cref(path), std::ref(inParts[part]));
    } catch (const std::system_error&) {
      // No thread to be had: the part is read here after the others.
    }
  }
  for (std::thread& other : others) {
    other.join();
  }
  Sqlite_Status read;
  for (Part& part : inParts) {
    if (read && !part.read) {
      read = look(database, part);
    }
  }
  any = false;
  for (const Part& part : inParts) {
    any = any || part.any;
  }
  return read;
}
