// The order book under faults: a database's reasons, odd clocks, files taken
// away under running shops, hostile books and copies of a live book. Each
// table row is a fault that a probe of an earlier build found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BookOpener/book_opener.h"
#include "OrderBook/invoice_folding.h"
#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/postgres_order_book.h"
#include "SqliteBook/internal/invoice_counter.h"
#include "SqliteBook/internal/sqlite_database.h"
#include "dialogue_text.h"
#include "postgres_server.h"
#include "preloadable_shim.h"
#include "shop_process.h"
#include "sqlite_shop.h"
#include "test_shop.h"

namespace {

namespace fs = std::filesystem;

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
    if (!preloaded) {
      preloaded = std::make_unique<Preloadable_Shim>();
    }
    set("LD_PRELOAD", preloaded->path());
    // The sanitizers' runtime wants to come first; the shim only passes
    // calls on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    set(variable, setting);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  std::unique_ptr<Preloadable_Shim> preloaded;
};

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

// The step timeout ends an endless step, and not the step after a pause
// between steps longer than the timeout, which no step's clock counts; the
// statements after it run.
TEST(BookFaultTest, StepsEndAtTheStepTimeout) {
  Work_Dir dir;
  Sqlite_Database database((dir.path() / "steps.db").string(), Sqlite_Database::Access::readWrite);
  database.setStepTimeout(1);
  // Two rows after a hundred thousand rows counted each, and one never.
  const std::string counted =
      "SELECT count(*) FROM (WITH RECURSIVE r (y) AS"
      " (SELECT 1 UNION ALL SELECT y + 1 FROM r LIMIT 100000) SELECT y FROM r)";
  Sqlite_Statement rows(database, (counted + " UNION ALL " + counted +
                                   " UNION ALL SELECT count(*) FROM (WITH RECURSIVE r (y) AS"
                                   " (SELECT 1 UNION ALL SELECT y + 1 FROM r) SELECT y FROM r)")
                                      .c_str());
  ASSERT_TRUE(rows.isReady()) << database.error();
  ASSERT_EQ(rows.step(), Sqlite_Statement::Step::row) << database.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(rows.step(), Sqlite_Statement::Step::row) << database.error();
  EXPECT_EQ(rows.columnInteger(0), 100000);
  EXPECT_EQ(rows.step(), Sqlite_Statement::Step::failed);
  EXPECT_EQ(database.error(), "interrupted");
  rows.reset();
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
    writeShop(dir, sqliteShop());
    Scoped_Environment environment;
    environment.shim("WEBSHOP_SHIM_CLOCK", c.clock);
    const Shop_Run run =
        runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\ns\ne\nexit\n");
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
  const Book_Status ran = connection.run("SELECT boom()", {}, rows);
  EXPECT_EQ(ran.code(), Book_Status::Code::failed);
  EXPECT_EQ(ran.message(), shown);
}

}  // namespace

namespace {

// The book's files taken away or replaced under a running shop A: A keeps
// its next order rather than record it where no other shop sees it, and
// shop B, started afterwards, numbers on from every invoice printed. The
// book then holds each printed number once.
TEST(BookFaultTest, FilesTakenAwayUnderARunningShop) {
  const struct {
    const char* what;
    bool linked;  // orders.db is a symbolic link to a.db
    void (*takeAway)(const fs::path& dir);
    bool shopAFirst;  // A's refused checkout comes before B's start
  } cases[] = {
      {"-shm removed", false, [](const fs::path& dir) { fs::remove(dir / "orders.db-shm"); },
       false},
      {"-wal removed", false, [](const fs::path& dir) { fs::remove(dir / "orders.db-wal"); }, true},
      {"symbolic link pointed at a copy", true,
       [](const fs::path& dir) {
         Sqlite_Database book((dir / "a.db").string(), Sqlite_Database::Access::readWrite);
         ASSERT_TRUE(book.execute(("VACUUM INTO '" + (dir / "b.db").string() + "'").c_str()))
             << book.error();
         fs::create_symlink("b.db", dir / "orders.db.new");
         fs::rename(dir / "orders.db.new", dir / "orders.db");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop().set("orderBookTimeout", "1"));
    if (c.linked) {
      fs::create_symlink("a.db", dir.path() / "orders.db");
    }
    Shop_Dialogue shopA(shopBinary(), dir);
    ASSERT_TRUE(shopA.readUntil(kWelcome));
    ASSERT_TRUE(shopA.type(login("Customer One", "Street 1") + "a\n0\nc\n"));
    ASSERT_TRUE(shopA.readUntil(kWelcome));
    ASSERT_NE(shopA.reply().find("Invoice Number: 1000\n"), std::string::npos) << shopA.reply();
    c.takeAway(dir.path());

    const auto checkOutInA = [&] {
      ASSERT_TRUE(shopA.type(login("Customer One", "Street 1") + "a\n0\nc\n"));
      ASSERT_TRUE(shopA.readUntil(kMenuEnd));
      EXPECT_NE(shopA.reply().find(kOrderKept), std::string::npos) << shopA.reply();
      EXPECT_EQ(shopA.diagnostics(),
                "orders.db: the order was not recorded (the file was removed or replaced)\n");
    };
    if (c.shopAFirst) {
      checkOutInA();
    }
    const Shop_Run shopB =
        runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n1\nc\nexit\n");
    EXPECT_EQ(shopB.status, 0) << shopB.diagnostics << shopB.output;
    EXPECT_NE(shopB.output.find("Invoice Number: 1001\n"), std::string::npos) << shopB.output;
    if (!c.shopAFirst) {
      checkOutInA();
    }
    ASSERT_TRUE(shopA.type("e\nexit\n"));
    EXPECT_EQ(shopA.finish(), 0);

    EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(dir,
                    "SELECT group_concat(invoice, ',') FROM"
                    " (SELECT invoice FROM invoices ORDER BY invoice)"),
              "1000,1001");
  }
}

// A new book's tables are in its main file from the start, not only in the
// log: a shop that finds the log gone still finds a book.
TEST(BookFaultTest, NewBookIsInItsMainFile) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  Shop_Dialogue shop(shopBinary(), dir);
  ASSERT_TRUE(shop.readUntil(kWelcome));
  // While the shop holds the book, its log is kept; a copy of the main
  // file alone is what is left of the book when the log is lost.
  fs::copy_file(dir.path() / "orders.db", dir.path() / "main-only.db");
  ASSERT_TRUE(shop.type("exit\n"));
  EXPECT_EQ(shop.finish(), 0);
  Sqlite_Database copy((dir.path() / "main-only.db").string(), Sqlite_Database::Access::readOnly);
  Sqlite_Statement tables(copy, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  ASSERT_EQ(tables.step(), Sqlite_Statement::Step::row) << copy.error();
  EXPECT_EQ(tables.columnInteger(0), 5);
}

}  // namespace

namespace {

// A backup taken while eight tills check out is a book of its own: whole,
// and holding every invoice up to its highest, each with its line.
TEST(BookFaultTest, BackupWhileTillsCheckOut) {
  Work_Dir dir;
  writeShop(dir, sqliteShop().set("orderBookTimeout", "30"));
  ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  constexpr int kTills = 8;
  constexpr int kCheckouts = 60;
  std::string visits;
  for (int visit = 0; visit < kCheckouts; ++visit) {
    visits += login("Customer One", "Street 1") + "a\n" + std::to_string(visit % 2) + "\nc\n";
  }
  std::vector<std::unique_ptr<Shop_Dialogue>> tills;
  for (int till = 0; till < kTills; ++till) {
    tills.push_back(std::make_unique<Shop_Dialogue>(shopBinary(), dir));
  }
  for (auto& till : tills) {
    ASSERT_TRUE(till->type(visits + "exit\n"));
  }
  // Once a till has printed a number, while the others go on.
  tills[0]->readThrough("Invoice Number: ");
  const Shop_Run backup =
      runProgram(ordersBinary(), {"--book", "orders.db", "backup", "copy.db"}, dir, "");
  EXPECT_EQ(backup.status, 0) << backup.diagnostics;
  EXPECT_EQ(backup.output + backup.diagnostics, "");
  for (auto& till : tills) {
    EXPECT_EQ(till->finish(), 0);
  }

  Sqlite_Database copy((dir.path() / "copy.db").string(), Sqlite_Database::Access::readOnly);
  const auto one = [&copy](const char* sql) {
    Sqlite_Statement statement(copy, sql);
    return statement.isReady() && statement.step() == Sqlite_Statement::Step::row
               ? statement.columnText(0)
               : "error: " + copy.error();
  };
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one("SELECT min(invoice) = 1000 AND count(*) = max(invoice) - 999 FROM invoices"), "1");
  EXPECT_GE(std::stoi(one("SELECT count(*) FROM invoices")), 1);
  EXPECT_EQ(one("SELECT count(*) FROM invoices WHERE invoice NOT IN"
                " (SELECT invoice FROM invoice_lines)"),
            "0");
  EXPECT_EQ(one("SELECT count(*) FROM invoice_lines"), one("SELECT count(*) FROM invoices"));
  EXPECT_EQ(query(dir, "SELECT count(*) FROM invoices"), std::to_string(kTills * kCheckouts));
  // The copy opens as a book, for the owner's reports.
  const Shop_Run list = runProgram(ordersBinary(), {"--book", "copy.db", "list"}, dir, "");
  EXPECT_EQ(list.status, 0) << list.diagnostics;

  // Never over an existing file; never from what is no book.
  const std::string before = readFile(dir.path() / "copy.db");
  const Shop_Run again =
      runProgram(ordersBinary(), {"--book", "orders.db", "backup", "copy.db"}, dir, "");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.diagnostics,
            "webshop-orders: copy.db: exists already; a backup is written to a new file only\n");
  EXPECT_EQ(readFile(dir.path() / "copy.db"), before);
}

// Tills that check out one after the other, with no pause between them,
// still let the log start again at its head: it stays near the size at
// which it is copied into the book (1000 pages of 1 KiB) instead of growing
// with every checkout, each sync extending the file. Each till is a process
// of its own, as the turn is kept by the process's locks.
TEST(BookFaultTest, LogStaysBoundedWhileTillsCheckOutWithoutPause) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  // A shop that holds the book open keeps its log after the tills end.
  Shop_Dialogue holder(shopBinary(), dir);
  ASSERT_TRUE(holder.readUntil(kWelcome));
  constexpr int kTills = 4;
  constexpr int kCheckouts = 1000;
  const std::string path = (dir.path() / "orders.db").string();
  std::vector<pid_t> tills;
  for (int till = 0; till < kTills; ++till) {
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      auto book = openOrderBook(path, 30);
      Book_Order order;
      order.customerName = "Customer One";
      order.address = "Street 1";
      order.till = "till-" + std::to_string(till);
      order.lines = {{0, "Desk_Lamp", "LX-200", "19.99", Money::fromMicros(19990000)}};
      order.totalText = "19.99";
      order.total = Money::fromMicros(19990000);
      bool recorded = book.ok();
      for (int checkout = 0; recorded && checkout < kCheckouts; ++checkout) {
        recorded = book.value()->record(order).ok();
      }
      _exit(recorded ? 0 : 1);
    }
    tills.push_back(pid);
  }
  // The log's largest size while they sell, looked at every few
  // milliseconds: a log that starts again is cut back to 4 MiB, so one
  // larger went on growing.
  std::uintmax_t largest = 0;
  for (std::size_t running = tills.size(); running > 0;) {
    std::error_code unknown;
    if (const std::uintmax_t size = fs::file_size(dir.path() / "orders.db-wal", unknown);
        !unknown) {
      largest = std::max(largest, size);
    }
    for (pid_t& till : tills) {
      int status = 0;
      if (till > 0 && waitpid(till, &status, WNOHANG) == till) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        till = 0;
        --running;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(query(dir, "SELECT count(*) FROM invoices"), std::to_string(kTills * kCheckouts));
  EXPECT_LE(largest, std::uintmax_t{4} << 20);
  ASSERT_TRUE(holder.type("exit\n"));
  EXPECT_EQ(holder.finish(), 0);
}

// webshop-orders reads regular files only: a FIFO named as the book would
// keep it waiting for a writer for ever. A server book is copied with the
// server's own tools.
TEST(BookFaultTest, OrdersToolRefusesWhatItCannotRead) {
  Work_Dir dir;
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const char* command : {"list", "csv"}) {
    const Shop_Run run = runProgram(ordersBinary(), {"--book", "fifo", command}, dir, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.diagnostics,
              "webshop-orders: fifo: is not a regular file, so not an order book\n");
  }
  const Shop_Run fifoBackup =
      runProgram(ordersBinary(), {"--book", "fifo", "backup", "copy.db"}, dir, "");
  EXPECT_EQ(fifoBackup.status, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "copy.db"));
  const Shop_Run server = runProgram(
      ordersBinary(),
      {"--book", "postgresql://webshop_reader:SECRET@db.example.com/webshop", "backup", "copy.db"},
      dir, "");
  EXPECT_EQ(server.status, 1);
  EXPECT_NE(server.diagnostics.find("pg_dump"), std::string::npos) << server.diagnostics;
  EXPECT_EQ(server.diagnostics.find("SECRET"), std::string::npos) << server.diagnostics;
  EXPECT_FALSE(fs::exists(dir.path() / "copy.db"));
}

}  // namespace

namespace {

// Keeps a server's postmaster stopped (SIGSTOP) while it lives: connecting
// then waits for an answer that does not come, as with a server that hangs.
class Stopped_Server {
 public:
  explicit Stopped_Server(const std::string& socketDir) {
    const std::string pidFile = readFile(fs::path(socketDir) / "data" / "postmaster.pid");
    pid = static_cast<pid_t>(std::stol(pidFile.substr(0, pidFile.find('\n'))));
    kill(pid, SIGSTOP);
  }
  ~Stopped_Server() { kill(pid, SIGCONT); }
  Stopped_Server(const Stopped_Server&) = delete;
  Stopped_Server& operator=(const Stopped_Server&) = delete;

 private:
  pid_t pid = 0;
};

Book_Order lampOrder() {
  Book_Order order;
  order.customerName = "Ada";
  order.address = "12 Analytical Row";
  return order;
}

// A server that hangs, named three times in the URI: start-up and a
// checkout each try every one of the three within the one deadline of
// orderBookTimeout and the grace (here 1 s and none), instead of waiting
// the timeout for each server and again for the second try.
TEST(BookFaultTest, HangingServerOfSeveralHostsWithinOneDeadline) {
  if (!Postgres_Cluster::shared().running()) {
    GTEST_SKIP() << "no PostgreSQL cluster here";
  }
  Private_Cluster cluster;
  Test_Database database(cluster);
  const std::string one = database.uri();
  const std::string socketDir = one.substr(one.find("host=") + 5);
  const std::string three = one + "," + socketDir + "," + socketDir;
  const auto opened = openPostgresOrderBook(three, 1, 0);
  ASSERT_TRUE(opened.ok()) << opened.message();
  Order_Book& book = *opened.value();
  Book_Result<int> recorded = book.record(lampOrder());
  EXPECT_EQ(recorded.value(), 1000) << recorded.message();
  // The shop's connection ends; the server then hangs.
  database.execute(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'webshop'"
      " AND pid <> pg_backend_pid()");
  {
    const Stopped_Server stopped(socketDir);
    recorded = book.record(lampOrder());
    EXPECT_FALSE(recorded.ok());
    EXPECT_NE(recorded.message().find("(tried 3 of the URI's 3 servers)"), std::string::npos)
        << recorded.message();
    const auto start = openPostgresOrderBook(three, 1, 0);
    EXPECT_FALSE(start.ok());
    EXPECT_NE(start.message().find("(tried 3 of the URI's 3 servers)"), std::string::npos)
        << start.message();
  }
  // Back: the order kept is recorded once.
  recorded = book.record(lampOrder());
  EXPECT_EQ(recorded.value(), 1001) << recorded.message();
}

}  // namespace

namespace {

// The tables of this release's book, as a hostile one varies them.
std::string bookTables(
    const std::string& invoiceColumn = "invoice INTEGER PRIMARY KEY CHECK (invoice > 0)",
    const std::string& priceType = "INTEGER") {
  return "CREATE TABLE invoices (" + invoiceColumn +
         ", checkout TEXT NOT NULL UNIQUE, time TEXT NOT NULL, till TEXT NOT NULL,"
         " customer_name TEXT NOT NULL, address TEXT NOT NULL, total_text TEXT NOT NULL,"
         " total INTEGER NOT NULL);"
         "CREATE TABLE invoice_lines (invoice INTEGER NOT NULL REFERENCES invoices (invoice),"
         " slot INTEGER NOT NULL, product TEXT NOT NULL, model TEXT NOT NULL,"
         " price_text TEXT NOT NULL, price " +
         priceType +
         " NOT NULL, PRIMARY KEY (invoice, slot)) WITHOUT ROWID;"
         "CREATE INDEX invoices_by_time ON invoices (time);"
         "CREATE TABLE credit_notes (credit_note INTEGER PRIMARY KEY CHECK (credit_note > 0),"
         " invoice INTEGER NOT NULL REFERENCES invoices (invoice), time TEXT NOT NULL,"
         " issued_by TEXT NOT NULL, reason TEXT NOT NULL, amount INTEGER NOT NULL);"
         "CREATE TABLE credit_note_lines (invoice INTEGER NOT NULL, slot INTEGER NOT NULL,"
         " credit_note INTEGER NOT NULL REFERENCES credit_notes (credit_note),"
         " PRIMARY KEY (invoice, slot),"
         " FOREIGN KEY (invoice, slot) REFERENCES invoice_lines (invoice, slot)) WITHOUT ROWID;"
         "CREATE INDEX credit_notes_by_time ON credit_notes (time);"
         "CREATE INDEX credit_notes_by_invoice ON credit_notes (invoice);"
         "CREATE INDEX credit_note_lines_by_note ON credit_note_lines (credit_note);";
}

// Databases that say they are books of this release and are not: each is
// refused at start-up, by the shop and by webshop-orders, with one line
// that names what differs.
TEST(BookFaultTest, SqliteDatabaseThatIsNoBookIsRefused) {
  const struct {
    const char* what;
    std::string sql;
    const char* differs;  // in the message
  } cases[] = {
      {"the tables without a primary key", bookTables("invoice INTEGER NOT NULL"),
       "column name=invoice type=INTEGER notnull=1 dflt_value=- pk=0"},
      {"a highest invoice of -3",
       bookTables("invoice INTEGER PRIMARY KEY") +
           "INSERT INTO invoices VALUES (-3, 'm', '2026-12-22T18:09:00Z', '', 'A', 'B', '0', 0);",
       "it holds invoice number -3, and invoice numbers are positive"},
      {"a trigger that deletes each new invoice",
       bookTables() + "CREATE TRIGGER gone AFTER INSERT ON invoices BEGIN"
                      " DELETE FROM invoices WHERE invoice = new.invoice; END;",
       "it has object type=trigger name=gone tbl_name=invoices"},
      {"a trigger that raises an error",
       bookTables() + "CREATE TRIGGER loud BEFORE INSERT ON invoices BEGIN"
                      " SELECT RAISE(ABORT, 'no\n\x1b[2Jway'); END;",
       "it has object type=trigger name=loud tbl_name=invoices"},
      {"invoices a view over an endless query",
       "CREATE VIEW invoices AS WITH RECURSIVE r (invoice) AS (SELECT 1 UNION ALL"
       " SELECT invoice + 1 FROM r) SELECT invoice, '' AS checkout, '' AS time, '' AS till,"
       " '' AS customer_name, '' AS address, '' AS total_text, 0 AS total FROM r;"
       "CREATE TABLE invoice_lines (invoice, slot, product, model, price_text, price);",
       "type=view name=invoices"},
      {"a price kept as a float",
       bookTables("invoice INTEGER PRIMARY KEY CHECK (invoice > 0)", "REAL"),
       "column name=price type=REAL"},
      {"a table more", bookTables() + "CREATE TABLE notes (text TEXT);",
       "object type=table name=notes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    {
      Sqlite_Database book((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
      ASSERT_TRUE(book.execute((c.sql + kInvoiceCounterTable +
                                "INSERT INTO invoice_counter VALUES (1000);"
                                "PRAGMA user_version = 3;")
                                   .c_str()))
          << book.error();
    }
    const Shop_Run shop =
        runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
    EXPECT_EQ(shop.status, 1);
    EXPECT_EQ(shop.output, "");
    EXPECT_EQ(shop.diagnostics.rfind("orders.db: is not an order book of schema version 3, though "
                                     "it says so: ",
                                     0),
              0U)
        << shop.diagnostics;
    EXPECT_NE(shop.diagnostics.find(c.differs), std::string::npos) << shop.diagnostics;
    EXPECT_EQ(shop.diagnostics.find('\n'), shop.diagnostics.size() - 1) << shop.diagnostics;
    const Shop_Run list = runProgram(ordersBinary(), {"--book", "orders.db", "list"}, dir, "");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.output, "");
    EXPECT_NE(list.diagnostics.find(c.differs), std::string::npos) << list.diagnostics;
  }
}

}  // namespace

namespace {

// The disk fails under the upgrade of a version 1 book, at a write of the
// pages that it holds back for its commit (the book's first write is the
// change of its journal's mode, before the upgrade): the shop says so in one
// line, the book is the version 1 book it was, and the next start upgrades
// it.
TEST(BookFaultTest, DiskFailingUnderTheUpgradeLeavesTheVersionOneBook) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.copyFixture("book-v1/orders.db", "orders.db");
  {
    Sqlite_Database book((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(book.execute(kLargeVersion1Fill)) << book.error();
  }
  constexpr char kRows[] =
      "SELECT (SELECT count(*) FROM invoices) || ' ' || count(*) || ' ' || sum(price)"
      " FROM invoice_lines";
  const std::string before = query(dir, kRows);
  Shop_Run run;
  {
    Scoped_Environment environment;
    environment.shim("WEBSHOP_SHIM_FAIL", "pwrite:orders.db:5");
    run = runProgram(shopBinary(), dir, "exit\n");
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics,
            "orders.db: cannot be upgraded to schema version 3 (disk I/O error)\n");
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "1");
  EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(dir, kRows), before);
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db-journal"));

  const Shop_Run again =
      runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
  EXPECT_EQ(again.status, 0) << again.diagnostics;
  EXPECT_NE(again.output.find("Invoice Number: 22000\n"), std::string::npos) << again.output;
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "3");
  EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
}

// The disk fails under a page or a backup: the file of before is left as it
// was, and nothing beside it (the fault shim fails the calls on the new
// file, whose name ends .new).
TEST(BookFaultTest, DiskFailingUnderAnOutputLeavesTheFileOfBefore) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    const char* fault;
    const char* diagnostic;  // what standard error starts with
  } cases[] = {
      {"page's sync",
       {"report", "--html", "old.html", "--force"},
       "fsync:.new:1",
       "webshop-orders: old.html: cannot be written (Input/output error)\n"},
      {"backup's write",
       {"backup", "copy.db"},
       "pwrite:.new:1",
       "webshop-orders: copy.db: the backup failed ("},
      {"backup's last sync",
       {"backup", "copy.db"},
       "fsync:.new:1:1000",
       "webshop-orders: copy.db: the backup failed ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    ASSERT_EQ(runProgram(shopBinary(), dir, login("Ada", "Row 1") + "a\n0\nc\nexit\n").status, 0);
    dir.write("old.html", "yesterday's page");
    Shop_Run run;
    {
      Scoped_Environment environment;
      environment.shim("WEBSHOP_SHIM_FAIL", c.fault);
      run = runProgram(ordersBinary(), c.arguments, dir, "");
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.diagnostics.rfind(c.diagnostic, 0), 0u) << run.diagnostics;
    EXPECT_EQ(readFile(dir.path() / "old.html"), "yesterday's page");
    EXPECT_FALSE(fs::exists(dir.path() / "copy.db"));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  }
}

// The disk fails at a checkout: at the commit's write into the log, at the
// log's sync after the commit, or there and at the checkpoint that would
// make the commit durable (the fault shim fails those calls). A number is
// printed only for an order that is in the book for sure; a kept order
// checked out again is recorded once, under the number its first attempt
// left in the book, if any; and nothing comes back later under a number
// nobody was shown.
TEST(BookFaultTest, DiskFailingAtTheCommitLeavesNoUncertainOrder) {
  const struct {
    const char* what;
    const char* fault;
    bool checkOutAgain;         // in the same visit; otherwise the customer leaves
    const char* diagnostic;     // what standard error starts with; "" for nothing
    const char* firstInvoice;   // printed in the visit; "" for none
    const char* bookAfterward;  // customers by invoice, after another visit
  } cases[] = {
      // A book at rest has no log: the new log's header is synced at its
      // first commit, so the sync after that commit is the log's second.
      {"log's write fails, customer leaves", "pwrite:orders.db-wal:1", false,
       "orders.db: the order was not recorded (disk I/O error)\n", "", "Customer Two"},
      {"log's write fails, checked out again", "pwrite:orders.db-wal:1", true,
       "orders.db: the order was not recorded (disk I/O error)\n", "1000",
       "Customer One,Customer Two"},
      {"log's sync fails: the checkpoint makes the commit durable", "fdatasync:orders.db-wal:2",
       false, "", "1000", "Customer One,Customer Two"},
      {"log's sync and the checkpoint's fail, checked out again", "fdatasync:orders.db-wal:2:2",
       true,
       "orders.db: the order was not recorded (disk I/O error; if the book recorded the order all "
       "the same, trying it again finds it)\n",
       "1000", "Customer One,Customer Two"},
      // The gap that the message owns up to: the commit stands, unseen.
      {"log's sync and the checkpoint's fail, customer leaves", "fdatasync:orders.db-wal:2:2",
       false,
       "orders.db: the order was not recorded (disk I/O error; if the book recorded the order all "
       "the same, trying it again finds it)\n",
       "", "Customer One,Customer Two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
    {
      Scoped_Environment environment;
      environment.shim("WEBSHOP_SHIM_FAIL", c.fault);
      const Shop_Run run = runProgram(shopBinary(), dir,
                                      login("Customer One", "Street 1") + "a\n0\nc\n" +
                                          (c.checkOutAgain ? "c\n" : "e\n") + "exit\n");
      EXPECT_EQ(run.status, 0) << run.diagnostics;
      EXPECT_EQ(run.output.find(kOrderKept) != std::string::npos, *c.diagnostic != '\0')
          << run.output;
      EXPECT_EQ(run.diagnostics, c.diagnostic);
      const std::string printed =
          *c.firstInvoice != '\0' ? std::string("Invoice Number: ") + c.firstInvoice + "\n" : "";
      EXPECT_EQ(run.output.find("Invoice Number: ") != std::string::npos, !printed.empty())
          << run.output;
      EXPECT_NE(run.output.find(printed), std::string::npos) << run.output;
    }
    // Another visit, on a book opened afresh: the number after the book's
    // highest, and each order once.
    const Shop_Run next =
        runProgram(shopBinary(), dir, login("Customer Two", "Street 2") + "a\n1\nc\nexit\n");
    EXPECT_EQ(next.status, 0) << next.diagnostics;
    const bool oneBefore = std::string(c.bookAfterward).find(',') != std::string::npos;
    EXPECT_NE(next.output.find(oneBefore ? "Invoice Number: 1001\n" : "Invoice Number: 1000\n"),
              std::string::npos)
        << next.output;
    EXPECT_EQ(query(dir,
                    "SELECT group_concat(customer_name, ',') FROM"
                    " (SELECT customer_name FROM invoices ORDER BY invoice)"),
              c.bookAfterward);
    EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
  }
}

}  // namespace

namespace {

// The statements of a server book of this release, as a hostile one varies
// them: the invoice column's definition, the counter, whether the credit
// notes' tables are there (they need the invoices' primary key), and
// statements after the tables.
std::vector<std::string> serverBook(
    const std::string& invoiceColumn = "invoice integer PRIMARY KEY CHECK (invoice > 0)",
    const std::string& counter = "1000", bool creditNotes = true) {
  std::vector<std::string> book = {
      "CREATE TABLE book_version (version integer NOT NULL)",
      "INSERT INTO book_version VALUES (3)",
      "CREATE TABLE invoice_counter (next_invoice integer NOT NULL)",
      "INSERT INTO invoice_counter VALUES (" + counter + ")",
      "CREATE TABLE invoices (" + invoiceColumn +
          ", checkout text NOT NULL UNIQUE,"
          " time timestamp with time zone NOT NULL DEFAULT now(), till bytea NOT NULL,"
          " customer_name bytea NOT NULL, address bytea NOT NULL, total_text text NOT NULL,"
          " total numeric(30, 6) NOT NULL)",
      "CREATE TABLE invoice_lines (invoice integer NOT NULL,"
      " slot integer NOT NULL, product bytea NOT NULL, model bytea NOT NULL,"
      " price_text text NOT NULL, price numeric(30, 6) NOT NULL,"
      " PRIMARY KEY (invoice, slot))",
      "CREATE INDEX invoices_by_time ON invoices (time)"};
  if (creditNotes) {
    book.insert(
        book.end(),
        {"CREATE TABLE credit_notes (credit_note integer PRIMARY KEY CHECK (credit_note > 0),"
         " invoice integer NOT NULL REFERENCES invoices (invoice),"
         " time timestamp with time zone NOT NULL DEFAULT now(), issued_by bytea NOT NULL,"
         " issued_role text NOT NULL, reason bytea NOT NULL, amount numeric(30, 6) NOT NULL)",
         "CREATE TABLE credit_note_lines (invoice integer NOT NULL, slot integer NOT NULL,"
         " credit_note integer NOT NULL REFERENCES credit_notes (credit_note),"
         " PRIMARY KEY (invoice, slot),"
         " FOREIGN KEY (invoice, slot) REFERENCES invoice_lines (invoice, slot))",
         "CREATE INDEX credit_notes_by_time ON credit_notes (time)",
         "CREATE INDEX credit_notes_by_invoice ON credit_notes (invoice)",
         "CREATE INDEX credit_note_lines_by_note ON credit_note_lines (credit_note)"});
  }
  return book;
}

TEST(BookFaultTest, ServerDatabaseThatIsNoBookIsRefused) {
  if (!Postgres_Cluster::shared().running()) {
    GTEST_SKIP() << "no PostgreSQL cluster here";
  }
  const auto with = [](std::vector<std::string> book, const std::vector<std::string>& more) {
    book.insert(book.end(), more.begin(), more.end());
    return book;
  };
  const std::string foreignKey =
      "ALTER TABLE invoice_lines ADD FOREIGN KEY (invoice) REFERENCES invoices (invoice)";
  const struct {
    const char* what;
    std::vector<std::string> statements;
    const char* differs;
  } cases[] = {
      {"a book whose lines need no invoice", serverBook(),
       "it lacks constraint invoice_lines f FOREIGN KEY (invoice) REFERENCES invoices(invoice)"},
      {"invoices without a primary key",
       serverBook("invoice integer NOT NULL CHECK (invoice > 0)", "1000", false),
       "it lacks constraint invoice"},
      {"a trigger that deletes each new invoice",
       with(serverBook(),
            {foreignKey,
             "CREATE FUNCTION gone() RETURNS trigger LANGUAGE plpgsql AS"
             " $$ BEGIN DELETE FROM invoices WHERE invoice = NEW.invoice; RETURN NULL; END $$",
             "CREATE TRIGGER gone AFTER INSERT ON invoices FOR EACH ROW EXECUTE FUNCTION gone()"}),
       "it has trigger invoices gone"},
      {"a trigger that raises an error",
       with(serverBook(),
            {foreignKey,
             "CREATE FUNCTION loud() RETURNS trigger LANGUAGE plpgsql AS"
             " $$ BEGIN RAISE EXCEPTION E'no\\n\\x1b[2Jway'; END $$",
             "CREATE TRIGGER loud BEFORE INSERT ON invoices FOR EACH ROW EXECUTE FUNCTION loud()"}),
       "it has trigger invoices loud"},
      {"a rule that drops each new invoice",
       with(serverBook(),
            {foreignKey, "CREATE RULE quiet AS ON INSERT TO invoices DO INSTEAD NOTHING"}),
       "it has rule invoices quiet"},
      {"a counter below 1",
       with(serverBook("invoice integer PRIMARY KEY CHECK (invoice > 0)", "-3"), {foreignKey}),
       "its invoice_counter does not hold one number above 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Test_Database database;
    for (const std::string& statement : c.statements) {
      database.execute(statement);
    }
    const auto opened = openPostgresOrderBook(database.uri(), 1, 0);
    EXPECT_FALSE(opened.ok());
    const std::string& reason = opened.message();
    EXPECT_EQ(reason.rfind(database.uri() + ": is not an order book of schema version 3, though "
                                            "it says so: ",
                           0),
              0U)
        << reason;
    EXPECT_NE(reason.find(c.differs), std::string::npos) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  }
}

}  // namespace

namespace {

// What webshop-orders holds of one invoice is bounded by what the shop
// itself records: an invoice of half a million lines and a name of 1 MiB,
// written by something else, is shown cut, with marks, in little memory.
TEST(BookFaultTest, OrdersToolHoldsLittleOfAHugeInvoice) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  {
    Sqlite_Database book((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(book.execute(
        "INSERT INTO invoices VALUES (1000, 'm', '2026-12-22T18:09:00Z', '',"
        " replace(hex(zeroblob(524288)), '0', 'N'), 'Street 1', '1', 1000000);"
        "WITH RECURSIVE n (slot) AS (SELECT 0 UNION ALL SELECT slot + 1 FROM n"
        " WHERE slot < 499999) INSERT INTO invoice_lines"
        " SELECT 1000, slot, 'Lamp', 'L1', '1', 1000000 FROM n;"
        "INSERT INTO invoices VALUES (1001, 'n', '2026-12-22T18:09:00Z', '', 'Ada', 'Street 1',"
        " '1', 1000000);"
        "INSERT INTO invoice_lines VALUES (1001, 0, 'Lamp', 'L1', '1', 1000000);"))
        << book.error();
  }
  const auto peakOf = [&dir](const std::vector<std::string>& arguments, std::string& output) {
    Shop_Dialogue run(ordersBinary(), dir,
                      Program_Start{arguments, std::nullopt, false, false, {}});
    EXPECT_EQ(run.finish(), 0) << run.diagnostics();
    output = run.output();
    return run.peakKiB();
  };
  std::string small;
  const long smallPeak = peakOf({"--book", "orders.db", "show", "1001"}, small);
  std::string shown;
  const long showPeak = peakOf({"--book", "orders.db", "show", "1000"}, shown);
  EXPECT_NE(shown.find(std::string(kShownTextBytes, 'N') + "...\n"), std::string::npos);
  EXPECT_EQ(shown.find(std::string(kShownTextBytes + 1, 'N')), std::string::npos);
  EXPECT_NE(shown.find("(and 499900 more product lines in the book, beyond the 100 of an order: "
                       "not shown)\n"),
            std::string::npos);
  std::string listed;
  const long listPeak = peakOf({"--book", "orders.db", "list"}, listed);
  EXPECT_NE(listed.find("1000\t2026-12-22T18:09:00Z\t" + std::string(kShownTextBytes, 'N') +
                        "...\t500000\t"),
            std::string::npos)
      << listed.substr(0, 200);
  std::string csv;
  const long csvPeak = peakOf({"--book", "orders.db", "csv"}, csv);
  // Half a million lines held would take well over 50 MiB more than one
  // small invoice; the name, which SQLite reads whole, is 1 MiB.
  for (const long peak : {showPeak, listPeak, csvPeak}) {
    EXPECT_LT(peak, smallPeak + 8 * 1024);
  }
}

}  // namespace
