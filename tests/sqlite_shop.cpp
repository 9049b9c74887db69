#include "sqlite_shop.h"

#include <string>

#include "OrderBook/sqlite_database.h"

void writeShop(const Work_Dir& dir, const std::string& extraSettings) {
  writeTestShop(dir, "orderBook = orders.db\n" + extraSettings);
}

std::string query(const Work_Dir& dir, const char* sql) {
  Sqlite_Database database((dir.path() / "orders.db").string(), Sqlite_Database::Access::readOnly);
  Sqlite_Statement statement(database, sql);
  if (!statement.isReady() || statement.step() != Sqlite_Statement::Step::row) {
    return "error: " + database.error();
  }
  return statement.columnText(0);
}
