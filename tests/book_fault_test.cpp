// The order book under faults: a database's reasons, odd clocks, files taken
// away under running shops, hostile books and copies of a live book. Each
// table row is a fault that a probe of an earlier build found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OrderBook/pg_connection.h"
#include "OrderBook/sqlite_database.h"
#include "postgres_server.h"
#include "shop_process.h"

namespace {

namespace fs = std::filesystem;

// A reason from either database, whatever a trigger or function put in its
// message: one line, control characters escaped, cut to a bound.
TEST(BookFaultTest, DatabaseReasonsAreOneEscapedLine) {
  Work_Dir dir;
  Sqlite_Database sqlite((dir.path() / "raise.db").string(), Sqlite_Database::Access::readWrite);
  const std::string trigger =
      "CREATE TABLE t (x);"
      "CREATE TRIGGER boom BEFORE INSERT ON t BEGIN"
      " SELECT RAISE(ABORT, 'first\n\x1b[2J\rsecond" +
      std::string(400, '0') + "'); END;";
  ASSERT_TRUE(sqlite.execute(trigger.c_str())) << sqlite.error();
  EXPECT_FALSE(sqlite.execute("INSERT INTO t VALUES (1)"));
  // 300 bytes of the message kept: the 17 of the words and 283 zeros.
  const std::string shown = "first \\e[2J second" + std::string(283, '0') + "...";
  EXPECT_EQ(sqlite.error(), shown);

  if (!Postgres_Cluster::shared().running()) {
    GTEST_SKIP() << "no PostgreSQL cluster here";
  }
  Test_Database database;
  database.execute(
      "CREATE FUNCTION boom() RETURNS integer LANGUAGE plpgsql AS $$ BEGIN"
      " RAISE EXCEPTION '%', E'first\\n\\x1b[2J\\rsecond' || repeat('0', 400); END $$");
  Pg_Connection connection(database.uri(), 5, 10, "");
  std::vector<Pg_Row> rows;
  std::string reason;
  EXPECT_EQ(connection.run("SELECT boom()", {}, rows, reason), Pg_Connection::Outcome::kFailed);
  EXPECT_EQ(reason, shown);
}

}  // namespace
