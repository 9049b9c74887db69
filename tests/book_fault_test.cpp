// The order book under faults: a database's reasons, odd clocks, files taken
// away under running shops, hostile books and copies of a live book. Each
// table row is a fault that a probe of an earlier build found.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrderBook/pg_connection.h"
#include "OrderBook/sqlite_database.h"
#include "dialogue_text.h"
#include "postgres_server.h"
#include "shop_process.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLogin[] = "test\n135\nCustomer One\nStreet 1\n";

// Sets environment variables for the programs a test starts, and puts them
// back as they were at the end.
class Scoped_Environment {
 public:
  Scoped_Environment() = default;
  ~Scoped_Environment() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  Scoped_Environment(const Scoped_Environment&) = delete;
  Scoped_Environment& operator=(const Scoped_Environment&) = delete;

  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

  // Loads the fault shim into the programs started, with `setting` for it.
  void shim(const std::string& variable, const std::string& setting) {
    set("LD_PRELOAD", FAULT_SHIM);
    // The sanitizers' runtime wants to come first; the shim only passes
    // calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    set(variable, setting);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

void writeShop(const Work_Dir& dir, const std::string& extraSettings = "") {
  dir.copyFixture("catalogue.dat", "products.dat");
  dir.write("shop.conf", readFile(testsDir() / "fixtures" / "shop-sha512.conf") +
                             "orderBook = orders.db\n" + extraSettings);
}

// The first column of the first row of `sql` on the book, as text.
std::string query(const Work_Dir& dir, const char* sql) {
  Sqlite_Database database((dir.path() / "orders.db").string(), Sqlite_Database::Access::readOnly);
  Sqlite_Statement statement(database, sql);
  if (!statement.isReady() || statement.step() != Sqlite_Statement::Step::row) {
    return "error: " + database.error();
  }
  return statement.columnText(0);
}

// A statement past its deadline is interrupted, an endless one too; the
// connection is as good as before afterwards.
TEST(BookFaultTest, StatementsEndAtTheirDeadline) {
  Work_Dir dir;
  Sqlite_Database database((dir.path() / "endless.db").string(),
                           Sqlite_Database::Access::readWrite);
  const auto now = std::chrono::steady_clock::now();
  database.setDeadline(now, now);
  EXPECT_FALSE(database.execute(
      "WITH RECURSIVE r (x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT count(*) FROM r"));
  EXPECT_EQ(database.error(), "interrupted");
  database.clearDeadline();
  EXPECT_TRUE(database.execute("CREATE TABLE t (x); INSERT INTO t VALUES (1)")) << database.error();
}

// A clock the book's time text cannot hold refuses the checkout, which is
// kept; the last second it can hold is stored as it is.
TEST(BookFaultTest, ClockOutsideTheYearsTheBookStores) {
  const struct {
    const char* what;
    const char* clock;   // seconds since 1970
    const char* stored;  // nullptr: refused
    const char* reason;
  } cases[] = {
      {"year 10000", "253402300800", nullptr,
       "the system clock says year 10000, which the book cannot store; it stores 1970 to 9999"},
      {"far future", "9000000000000000", nullptr,
       "the system clock says year 285200616, which the book cannot store; it stores 1970 to "
       "9999"},
      {"before 1970", "-86400", nullptr,
       "the system clock says year 1969, which the book cannot store; it stores 1970 to 9999"},
      {"beyond what a date holds", "9223372036854775000", nullptr,
       "the system clock cannot be read as a date"},
      {"last second of 9999", "253402300799", "9999-12-31T23:59:59Z", nullptr},
      {"first second of 1970", "0", "1970-01-01T00:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir);
    Scoped_Environment environment;
    environment.shim("WEBSHOP_SHIM_CLOCK", c.clock);
    const Shop_Run run =
        runProgram(shopBinary(), dir, std::string(kLogin) + "a\n0\nc\ns\ne\nexit\n");
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    if (c.stored != nullptr) {
      EXPECT_NE(run.output.find("Invoice Number: 1000\n"), std::string::npos) << run.output;
      EXPECT_EQ(run.diagnostics, "");
      EXPECT_EQ(query(dir, "SELECT time FROM invoices"), c.stored);
      continue;
    }
    EXPECT_EQ(run.output.find("Invoice Number"), std::string::npos) << run.output;
    // Kept: the order is still there to show after the refusal.
    EXPECT_NE(run.output.find(std::string(kOrderKept) + kMenu +
                              "\nHere is the summary of your order\n\n[Number: 0][Name: Lamp]"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.diagnostics,
              std::string("orders.db: the order was not recorded (") + c.reason + ")\n");
    EXPECT_EQ(query(dir, "SELECT count(*) FROM invoices"), "0");
  }
}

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
