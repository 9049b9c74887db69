#include "sqlite_shop.h"

#include <string>

#include "SqliteBook/internal/sqlite_database.h"

Test_Shop sqliteShop() { return Test_Shop().orderBook("orders.db"); }

std::string query(const Work_Dir& dir, const char* sql) {
  Sqlite_Database database((dir.path() / "orders.db").string(), Sqlite_Database::Access::readOnly);
  Sqlite_Statement statement(database, sql);
  if (!statement.isReady() || statement.step() != Sqlite_Statement::Step::row) {
    return "error: " + database.error();
  }
  return statement.columnText(0);
}
