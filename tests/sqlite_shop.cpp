/*
 * Gives tests a shop on a SQLite order book and reads one value back from that file through a
 * read-only connection of its own.
 */
#include "sqlite_shop.h"

#include <string>

#include "SqliteBook/internal/sqlite_database.h"

Test_Shop sqliteShop() { return Test_Shop().orderBook("orders.db"); }

// k runs from 0 to 19999, so the invoices are 2000 to 21999.
const char kLargeVersion1Fill[] =
    "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 19999)"
    " INSERT INTO invoices SELECT 2000 + k, '2026-12-24T02:27:14Z', 'Customer ' || k,"
    " k || ' Long Street', '169.01' FROM n;"
    "INSERT INTO invoice_lines SELECT invoice, slot, 'Lamp', 'L1', '19.99',"
    " CAST(19.99 AS REAL) FROM invoices, (SELECT 0 AS slot UNION SELECT 1"
    " UNION SELECT 2) WHERE invoice >= 2000;";

std::string query(const Work_Dir& dir, const char* sql) {
  Sqlite_Database database((dir.path() / "orders.db").string(), Sqlite_Database::Access::readOnly);
  Sqlite_Statement statement(database, sql);
  // A query that yields no row also returns the "error: " text.
  if (!statement.isReady() || statement.step() != Sqlite_Statement::Step::row) {
    return "error: " + database.error();
  }
  return statement.columnText(0);
}
