// The order book in a SQLite file: what the file holds, start-up with a file
// that is no book of this release, and checkouts while another connection
// holds the book locked or the file has been taken away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BookOpener/book_opener.h"
#include "SqliteBook/internal/sqlite_database.h"
#include "SqliteBook/internal/turn_lock.h"
#include "dialogue_text.h"
#include "shop_process.h"
#include "sqlite_shop.h"
#include "test_shop.h"

namespace {

namespace fs = std::filesystem;

// Takes a book of this release back to version 2's schema: without the
// credit notes' tables and the invoice counter.
constexpr char kBackToVersion2[] =
    "DROP TABLE credit_note_lines; DROP TABLE credit_notes; DROP TABLE invoice_counter;"
    " PRAGMA user_version = 2;";

// Makes orders.db a SQLite file holding what `sql` makes.
void makeDatabase(const Work_Dir& dir, const char* sql) {
  Sqlite_Database database((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
  ASSERT_TRUE(database.execute(sql)) << database.error();
}

TEST(SqliteBookTest, CheckoutIsStoredInTheVersionedSchema) {
  Work_Dir dir;
  writeShop(dir, sqliteShop().tillName("Till 7"));
  const Shop_Run run =
      runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\na\n7\nc\nexit\n");
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "3");
  // At rest, once the last shop has closed it, the book is one file.
  EXPECT_EQ(query(dir, "PRAGMA journal_mode"), "delete");
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db-wal"));
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db-shm"));
  // Amounts are exact counts of millionths beside the texts as printed.
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(invoice || '|' || till || '|' || customer_name || '|' ||"
                  " address || '|' || total_text || '|' || total, ';') FROM invoices"),
            "1000|Till 7|Customer One|Street 1|1000019.99|1000019990000");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(invoice || '|' || slot || '|' || product || '|' || model ||"
                  " '|' || price_text || '|' || price, ';')"
                  " FROM (SELECT * FROM invoice_lines ORDER BY slot)"),
            "1000|0|Lamp|L1|19.99|19990000;1000|1|Rug|R4|1e+06|1000000000000");
  EXPECT_EQ(query(dir, "SELECT typeof(total) || typeof(checkout) FROM invoices"), "integertext");
  // A fresh random mark of 128 bits.
  const std::string mark = query(dir, "SELECT checkout FROM invoices");
  EXPECT_EQ(mark.size(), 32U);
  EXPECT_EQ(mark.find_first_not_of("0123456789abcdef"), std::string::npos) << mark;
  EXPECT_TRUE(isUtcTime(query(dir, "SELECT time FROM invoices")));
}

// The version 1 book of tests/fixtures/book-v1, made by the shop before
// exact amounts (make.sh there says how), opened by a shop of this release.
TEST(SqliteBookTest, VersionOneBookIsUpgradedInPlaceByTheFirstShop) {
  Work_Dir dir;
  writeShop(dir, sqliteShop().tillName("Till 2"));
  dir.copyFixture("book-v1/orders.db", "orders.db");
  // The owner's reports read no version 1 book: they name the upgrade.
  const Shop_Run old = runProgram(ordersBinary(), {"csv"}, dir, "");
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.output, "");
  EXPECT_EQ(old.diagnostics,
            "webshop-orders: orders.db: is an order book of schema version 1: start a shop of "
            "this release on it once to upgrade it\n");
  EXPECT_EQ(readFile(dir.path() / "orders.db"),
            readFile(testsDir() / "fixtures" / "book-v1" / "orders.db"));

  // The first shop upgrades it, then numbers on from the highest invoice.
  const Shop_Run shop =
      runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
  EXPECT_EQ(shop.status, 0);
  EXPECT_EQ(shop.diagnostics, "");
  EXPECT_NE(shop.output.find("Invoice Number: 1004\n"), std::string::npos) << shop.output;
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "3");
  EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(dir, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(name, ' ') FROM"
                  " (SELECT name FROM sqlite_master ORDER BY name)"),
            "credit_note_lines credit_note_lines_by_note credit_notes credit_notes_by_invoice"
            " credit_notes_by_time invoice_counter invoice_lines invoices invoices_by_time"
            " sqlite_autoindex_invoices_1");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(checkout, ' ') FROM"
                  " (SELECT checkout FROM invoices WHERE invoice < 1004 ORDER BY invoice)"),
            "v1-0000001000 v1-0000001001 v1-0000001002 v1-0000001003");
  // Every invoice and line, each price the amount its float stood for,
  // each total the exact sum of its lines, no till known; then the new
  // checkout with this shop's till.
  const Shop_Run csv = runProgram(ordersBinary(), {"csv", "--raw"}, dir, "");
  EXPECT_EQ(csv.status, 0) << csv.diagnostics;
  EXPECT_EQ(withTimesAsT(csv.output),
            withInvoiceKind(readFile(testsDir() / "fixtures" / "book-v1" / "upgraded.csv")) +
                "1004,T,Customer One,Street 1,Till 2,0,Lamp,L1,19.99,19.99,invoice,\n");
  // A later shop finds the book current and leaves it as it is.
  const std::string before = query(dir, "SELECT group_concat(total, ' ') FROM invoices");
  EXPECT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  EXPECT_EQ(query(dir, "SELECT group_concat(total, ' ') FROM invoices"), before);
}

// An upgraded invoice's mark holds its number in ten digits, so that the
// marks sort as the numbers do, from the least an invoice can take to the
// largest.
TEST(SqliteBookTest, UpgradedInvoicesMarksSortAsTheirNumbers) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.copyFixture("book-v1/orders.db", "orders.db");
  {
    Sqlite_Database book((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(
        book.execute("INSERT INTO invoices SELECT column1, '2026-12-22T18:09:00Z', 'C',"
                     " 'S', '0' FROM (VALUES (1), (999), (123456789), (2147483647))"))
        << book.error();
  }
  EXPECT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(checkout, ' ') FROM"
                  " (SELECT checkout FROM invoices WHERE invoice NOT BETWEEN 1000 AND 1003"
                  " ORDER BY invoice)"),
            "v1-0000000001 v1-0000000999 v1-0123456789 v1-2147483647");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(invoice, ' ') FROM (SELECT invoice FROM invoices"
                  " ORDER BY checkout)"),
            "1 999 1000 1001 1002 1003 123456789 2147483647");
}

// The version 2 book of tests/fixtures/book-v2, made by the shop before
// credit notes (make.sh there says how), opened by a shop of this release:
// the credit notes' tables are added in place, and every invoice stays.
TEST(SqliteBookTest, VersionTwoBookIsUpgradedInPlaceByTheFirstShop) {
  Work_Dir dir;
  writeShop(dir, sqliteShop().tillName("Till 2"));
  dir.copyFixture("book-v2/orders.db", "orders.db");
  const Shop_Run old = runProgram(ordersBinary(), {"list"}, dir, "");
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.output, "");
  EXPECT_EQ(old.diagnostics,
            "webshop-orders: orders.db: is an order book of schema version 2: start a shop of "
            "this release on it once to upgrade it\n");
  EXPECT_EQ(readFile(dir.path() / "orders.db"),
            readFile(testsDir() / "fixtures" / "book-v2" / "orders.db"));

  const Shop_Run shop =
      runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
  EXPECT_EQ(shop.status, 0);
  EXPECT_EQ(shop.diagnostics, "");
  EXPECT_NE(shop.output.find("Invoice Number: 1005\n"), std::string::npos) << shop.output;
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "3");
  EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(name, ' ') FROM"
                  " (SELECT name FROM sqlite_master ORDER BY name)"),
            "credit_note_lines credit_note_lines_by_note credit_notes credit_notes_by_invoice"
            " credit_notes_by_time invoice_counter invoice_lines invoices invoices_by_time"
            " sqlite_autoindex_invoices_1");
  const Shop_Run csv = runProgram(ordersBinary(), {"csv", "--raw"}, dir, "");
  EXPECT_EQ(csv.status, 0) << csv.diagnostics;
  EXPECT_EQ(withTimesAsT(csv.output),
            withInvoiceKind(readFile(testsDir() / "fixtures" / "book-v2" / "upgraded.csv")) +
                "1005,T,Customer One,Street 1,Till 2,0,Lamp,L1,19.99,19.99,invoice,\n");
}

// A version 2 book of another shape is refused before the upgrade changes
// anything in it.
TEST(SqliteBookTest, VersionTwoBookOfAnotherShapeIsLeftAsItWas) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.copyFixture("book-v2/orders.db", "orders.db");
  {
    Sqlite_Database book((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(book.execute("CREATE TABLE credit_notes (note TEXT)")) << book.error();
  }
  const std::string before = readFile(dir.path() / "orders.db");
  const Shop_Run shop = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(shop.status, 1);
  EXPECT_EQ(shop.output, "");
  EXPECT_EQ(shop.diagnostics,
            "orders.db: is not an order book of schema version 2, though it says so: it has "
            "object type=table name=credit_notes tbl_name=credit_notes, which such a book has "
            "not\n");
  EXPECT_EQ(readFile(dir.path() / "orders.db"), before);
}

// A shop killed with the book open leaves its log; the next shop takes it
// into the book and, closing it last, leaves the book one file again with
// every invoice.
TEST(SqliteBookTest, LogLeftByAKilledShopIsTakenByTheNext) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  {
    Shop_Dialogue shop(shopBinary(), dir);
    ASSERT_TRUE(shop.readUntil(kWelcome));
    ASSERT_TRUE(shop.type(login("Customer One", "Street 1") + "a\n0\nc\n"));
    ASSERT_TRUE(shop.readUntil("Thank you for shopping\n\n" + std::string(kWelcome)));
    shop.kill();
  }
  ASSERT_TRUE(fs::exists(dir.path() / "orders.db-wal"));
  const Shop_Run next =
      runProgram(shopBinary(), dir, login("Customer Two", "Street 2") + "a\n1\nc\nexit\n");
  EXPECT_EQ(next.status, 0) << next.diagnostics;
  EXPECT_NE(next.output.find("Invoice Number: 1001\n"), std::string::npos) << next.output;
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db-wal"));
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db-shm"));
  EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(dir, "SELECT group_concat(customer_name, ',') FROM invoices"),
            "Customer One,Customer Two");
}

// A version 2 book (a current one without its invoice counter) gains the
// counter at the first start, numbering on from its highest invoice; a
// counter above the highest gives the next number.
TEST(SqliteBookTest, VersionTwoBookGainsTheCounterAndTheCounterIsTheFloor) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  const std::string checkout = login("Customer One", "Street 1") + "a\n0\nc\nexit\n";
  ASSERT_EQ(runProgram(shopBinary(), dir, checkout).status, 0);
  makeDatabase(dir, kBackToVersion2);
  const Shop_Run old = runProgram(ordersBinary(), {"list"}, dir, "");
  EXPECT_EQ(old.status, 1);
  EXPECT_EQ(old.diagnostics,
            "webshop-orders: orders.db: is an order book of schema version 2: start a shop of "
            "this release on it once to upgrade it\n");

  const Shop_Run upgraded = runProgram(shopBinary(), dir, checkout);
  EXPECT_EQ(upgraded.status, 0) << upgraded.diagnostics;
  EXPECT_NE(upgraded.output.find("Invoice Number: 1001\n"), std::string::npos) << upgraded.output;
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "3");
  EXPECT_EQ(query(dir, "SELECT group_concat(next_invoice) FROM invoice_counter"), "1000");

  makeDatabase(dir, "UPDATE invoice_counter SET next_invoice = 5000;");
  const Shop_Run raised = runProgram(shopBinary(), dir, checkout);
  EXPECT_NE(raised.output.find("Invoice Number: 5000\n"), std::string::npos) << raised.output;
  const Shop_Run after = runProgram(shopBinary(), dir, checkout);
  EXPECT_NE(after.output.find("Invoice Number: 5001\n"), std::string::npos) << after.output;

  // A counter that holds no number is no book of version 3.
  makeDatabase(dir, "DELETE FROM invoice_counter;");
  const Shop_Run refused = runProgram(shopBinary(), dir, checkout);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.diagnostics,
            "orders.db: is not an order book of schema version 3, though it says so: its "
            "invoice_counter does not hold one number from 1 to 2147483647\n");
}

// A book at rest has no log, and the first shop to start turns it on, for
// which every reader of the file must have ended: a shop that starts while
// a report or a copy reads the stopped book waits for it a while, then says
// so, and starts once the reader has ended.
TEST(SqliteBookTest, ShopStartingWhileAReaderHoldsTheBookAtRestSaysSo) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  Sqlite_Database reader((dir.path() / "orders.db").string(), Sqlite_Database::Access::readOnly);
  ASSERT_TRUE(reader.execute("BEGIN; SELECT count(*) FROM invoices;")) << reader.error();
  const Shop_Run held = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(held.status, 1);
  EXPECT_EQ(held.output, "");
  EXPECT_EQ(held.diagnostics,
            "orders.db: cannot take checkouts while another program reads it at rest (a report, "
            "a copy or a backup); start the shop again once that has ended (database is "
            "locked)\n");
  ASSERT_TRUE(reader.execute("COMMIT")) << reader.error();
  const Shop_Run after =
      runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
  EXPECT_EQ(after.status, 0) << after.diagnostics;
  EXPECT_NE(after.output.find("Invoice Number: 1000\n"), std::string::npos) << after.output;
}

// A version 1 book is backed up as it is, before its one-way upgrade: the
// book is left byte for byte, the copy is of version 1 too, and a shop of
// this release upgrades the copy like the book.
TEST(SqliteBookTest, VersionOneBookIsBackedUpAsItIs) {
  Work_Dir dir;
  writeShop(dir, sqliteShop().tillName("Till 2"));
  dir.copyFixture("book-v1/orders.db", "orders.db");
  const Shop_Run backup = runProgram(ordersBinary(), {"backup", "copy.db"}, dir, "");
  EXPECT_EQ(backup.status, 0) << backup.diagnostics;
  EXPECT_EQ(backup.output + backup.diagnostics, "");
  EXPECT_EQ(readFile(dir.path() / "orders.db"),
            readFile(testsDir() / "fixtures" / "book-v1" / "orders.db"));
  fs::rename(dir.path() / "copy.db", dir.path() / "orders.db");
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "1");
  const Shop_Run shop =
      runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
  EXPECT_EQ(shop.status, 0) << shop.diagnostics;
  EXPECT_NE(shop.output.find("Invoice Number: 1004\n"), std::string::npos) << shop.output;
  const Shop_Run csv = runProgram(ordersBinary(), {"csv", "--raw"}, dir, "");
  EXPECT_EQ(withTimesAsT(csv.output),
            withInvoiceKind(readFile(testsDir() / "fixtures" / "book-v1" / "upgraded.csv")) +
                "1004,T,Customer One,Street 1,Till 2,0,Lamp,L1,19.99,19.99,invoice,\n");
}

// --check changes nothing: a book that the start would upgrade is told so,
// with status 1, and left byte for byte; a book whose pages are damaged is
// a problem too, where the start, which reads only what a checkout needs,
// would take it.
TEST(SqliteBookTest, CheckChangesNothingAndFindsDamage) {
  const struct {
    const char* what;
    void (*prepare)(const Work_Dir& dir);
    const char* problem;  // the start of the line on standard error
  } cases[] = {
      {"a version 1 book",
       [](const Work_Dir& dir) { dir.copyFixture("book-v1/orders.db", "orders.db"); },
       "orders.db: would upgrade the book from version 1 to 3 at the first start\n"},
      {"a version 2 book",
       [](const Work_Dir& dir) {
         ASSERT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
         makeDatabase(dir, kBackToVersion2);
       },
       "orders.db: would upgrade the book from version 2 to 3 at the first start\n"},
      {"a book whose lines' page is damaged",
       [](const Work_Dir& dir) {
         ASSERT_EQ(runProgram(shopBinary(), dir,
                              login("Customer One", "Street 1") + "a\n0\na\n1\nc\nexit\n")
                       .status,
                   0);
         long long page = 0;
         long long size = 0;
         {
           Sqlite_Database book((dir.path() / "orders.db").string(),
                                Sqlite_Database::Access::readOnly);
           Sqlite_Statement root(book,
                                 "SELECT rootpage, (SELECT page_size FROM pragma_page_size)"
                                 " FROM sqlite_master WHERE name = 'invoice_lines'");
           ASSERT_EQ(root.step(), Sqlite_Statement::Step::row) << book.error();
           page = root.columnInteger(0);
           size = root.columnInteger(1);
         }
         std::fstream file(dir.path() / "orders.db",
                           std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(static_cast<std::streamoff>(page * size - 200));
         file.write(std::string(200, '\xff').data(), 200);
         ASSERT_TRUE(file.good());
       },
       "orders.db: is damaged ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    c.prepare(dir);
    const std::string before = readFile(dir.path() / "orders.db");
    const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "");
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.diagnostics.rfind(c.problem, 0), 0U) << check.diagnostics;
    EXPECT_EQ(check.diagnostics.find('\n'), check.diagnostics.size() - 1) << check.diagnostics;
    EXPECT_EQ(check.output, "webshop --check: 1 problem found\n");
    EXPECT_EQ(readFile(dir.path() / "orders.db"), before);
    EXPECT_FALSE(fs::exists(dir.path() / "orders.db-wal"));
    EXPECT_FALSE(fs::exists(dir.path() / "orders.db-shm"));
  }
}

// A book's name is a path, whatever bytes it holds: --check reads the file
// of that name, made nothing beside it, and left it as it was.
TEST(SqliteBookTest, CheckReadsABookOfAnyNameAsAPath) {
  const std::string name = "file:a?mode=memory#b %41.db";
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(name));
  dir.copyFixture("book-v1/orders.db", name);
  const std::string before = readFile(dir.path() / name);
  const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.diagnostics,
            name + ": would upgrade the book from version 1 to 3 at the first start\n");
  EXPECT_EQ(readFile(dir.path() / name), before);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{name, "products.dat", "shop.conf"}));
}

// A large version 1 book is upgraded whole, and leaves no log beside it
// larger than a book's own: SQLite copies the log into the book every 1000
// pages, so the log of a book in use stays near 1000 pages of 1 KiB. The
// upgrade writes every row anew; once it left a log of all of them, kept
// between runs. Alone on the book, the shop upgrades it with a rollback
// journal; while another connection holds the book open in WAL mode, its
// mode cannot change, and the upgrade goes through the log.
TEST(SqliteBookTest, LargeVersionOneBookIsUpgradedWithoutALargeLog) {
  constexpr std::uintmax_t kBookLog = 1100 * 1024;
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "another connection holds the book open" : "alone");
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    dir.copyFixture("book-v1/orders.db", "orders.db");
    // 20000 invoices of three lines each after the fixture's.
    makeDatabase(dir,
                 "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 19999)"
                 " INSERT INTO invoices SELECT 2000 + k, '2026-12-24T02:27:14Z', 'Customer ' || k,"
                 " k || ' Long Street', '1.23457e+06' FROM n;"
                 "INSERT INTO invoice_lines SELECT invoice, slot, 'Lamp', 'L1', '19.99',"
                 " CAST(19.99 AS REAL) FROM invoices, (SELECT 0 AS slot UNION SELECT 1"
                 " UNION SELECT 2) WHERE invoice >= 2000;"
                 "UPDATE invoice_lines SET price = 149.0 WHERE invoice >= 2000 AND slot = 1;"
                 "UPDATE invoice_lines SET price = 0.02 WHERE invoice >= 2000 AND slot = 2;");
    std::optional<Sqlite_Database> reader;
    if (shared) {
      reader.emplace((dir.path() / "orders.db").string(), Sqlite_Database::Access::readOnly);
      ASSERT_TRUE(reader->execute("SELECT count(*) FROM invoices")) << reader->error();
    }
    const Shop_Run shop =
        runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "a\n0\nc\nexit\n");
    EXPECT_EQ(shop.status, 0);
    EXPECT_EQ(shop.diagnostics, "");
    EXPECT_NE(shop.output.find("Invoice Number: 22000\n"), std::string::npos) << shop.output;
    const fs::path log = dir.path() / "orders.db-wal";
    EXPECT_LE(fs::exists(log) ? fs::file_size(log) : 0, kBookLog);
    reader.reset();
    EXPECT_EQ(query(dir, "PRAGMA user_version"), "3");
    EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(
        query(dir, "SELECT count(*) || ' ' || sum(total) FROM invoices WHERE invoice >= 2000"),
        "20001 " + std::to_string(20000 * (19990000LL + 149000000 + 20000) + 19990000));
    EXPECT_EQ(query(dir,
                    "SELECT count(*) FROM invoices WHERE total <>"
                    " (SELECT coalesce(sum(price), 0) FROM invoice_lines AS l"
                    " WHERE l.invoice = invoices.invoice)"),
              "0");
  }
}

// Writes held back reach the file as SQLite wrote them: with a cache of a
// few pages, SQLite lets pages go and reads them again while they are held;
// more than the 8 MiB held at a time are written; a transaction rolled back
// writes the pages of before over held ones; and another connection reads
// what was committed while the first still holds its writes back.
TEST(SqliteBookTest, WritesHeldBackReachTheFileAsTheyWereWritten) {
  Work_Dir dir;
  const std::string path = (dir.path() / "held.db").string();
  Sqlite_Database database(path, Sqlite_Database::Access::readWrite);
  ASSERT_TRUE(
      database.execute("PRAGMA cache_size = 32;"
                       " CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL);"
                       " CREATE INDEX t_by_v ON t (v);"))
      << database.error();
  ASSERT_TRUE(database.holdWritesBack(true));
  // 20,000 rows of 400 bytes and their index: about 17 MB of pages.
  constexpr char kFill[] =
      "BEGIN;"
      " WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 20000)"
      " INSERT INTO t SELECT k, printf('%0400d', (k * 7919) % 30011) FROM n;";
  ASSERT_TRUE(database.execute(kFill)) << database.error();
  constexpr char kSum[] = "SELECT sum(k * length(v)) + sum(CAST(substr(v, 390) AS INTEGER)) FROM t";
  long long sum = 0;
  ASSERT_TRUE(readInteger(database, kSum, sum));
  long long expected = 0;
  for (long long k = 1; k <= 20000; ++k) {
    expected += k * 400 + (k * 7919) % 30011;
  }
  EXPECT_EQ(sum, expected);
  ASSERT_TRUE(database.execute("COMMIT")) << database.error();

  // Still held: another connection reads what was committed.
  {
    Sqlite_Database other(path, Sqlite_Database::Access::readOnly);
    long long read = 0;
    ASSERT_TRUE(readInteger(other, kSum, read)) << other.error();
    EXPECT_EQ(read, expected);
  }
  // Every row changed, in a transaction rolled back: the rows of before.
  ASSERT_TRUE(database.execute("BEGIN; UPDATE t SET v = printf('%0400d', k); ROLLBACK;"))
      << database.error();
  ASSERT_TRUE(database.holdWritesBack(false));
  Sqlite_Database other(path, Sqlite_Database::Access::readOnly);
  long long read = 0;
  ASSERT_TRUE(readInteger(other, kSum, read)) << other.error();
  EXPECT_EQ(read, expected);
  Sqlite_Statement check(other, "PRAGMA integrity_check");
  ASSERT_EQ(check.step(), Sqlite_Statement::Step::row) << other.error();
  EXPECT_EQ(check.columnText(0), "ok");
  // Only a connection of a shop's, which may write, holds writes back.
  EXPECT_FALSE(other.holdWritesBack(true));
}

// The upgrade's look for faults reads a large book in parts at once; a
// fault is found in any of them, and in a line whose invoice lies below
// the first invoice, above the last, or is no number at all, and the book
// is left byte for byte as it was.
TEST(SqliteBookTest, LargeVersionOneBookWithAFaultAnywhereIsLeftAsItWas) {
  const struct {
    const char* what;
    const char* change;
    const char* reason;
  } kCases[] = {
      {"a line below the first invoice",
       "INSERT INTO invoice_lines VALUES (5, 0, 'Ghost', 'G', '1.00', 1.0)",
       "invoice 5, slot 0, is a line of no invoice in the book"},
      {"a line above the last invoice",
       "INSERT INTO invoice_lines VALUES (900000, 0, 'Ghost', 'G', '1.00', 1.0)",
       "invoice 900000, slot 0, is a line of no invoice in the book"},
      {"a line whose invoice is text",
       "INSERT INTO invoice_lines VALUES ('x', 0, 'Ghost', 'G', '1.00', 1.0)",
       "invoice 'x', slot 0, is a line of no invoice in the book"},
      {"a price that is no number in the last invoice",
       "UPDATE invoice_lines SET price = 'cheap' WHERE invoice = 21999 AND slot = 2",
       "invoice 21999, slot 2, has a price that is no number: 'cheap'"},
      {"a time in words in the middle",
       "UPDATE invoices SET time = 'yesterday' WHERE invoice = 12345",
       "invoice 12345 has a time not in the book's form: 'yesterday'"},
  };
  for (const auto& testCase : kCases) {
    SCOPED_TRACE(testCase.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    dir.copyFixture("book-v1/orders.db", "orders.db");
    const std::string fill = std::string(kLargeVersion1Fill) + testCase.change + ";";
    makeDatabase(dir, fill.c_str());
    const std::string before = readFile(dir.path() / "orders.db");
    const Shop_Run shop = runProgram(shopBinary(), dir, "exit\n");
    EXPECT_EQ(shop.status, 1);
    EXPECT_EQ(shop.output, "");
    EXPECT_EQ(shop.diagnostics, std::string("orders.db: cannot be upgraded to schema version 3 (") +
                                    testCase.reason + ")\n");
    EXPECT_EQ(readFile(dir.path() / "orders.db"), before);
  }
}

// A version 1 price that this release cannot hold exactly stops the upgrade
// before it changes anything: the shop says so in one line, quoting the
// price as stored (the float of 1e11), and ends.
TEST(SqliteBookTest, VersionOneBookWithAPriceBeyondTheRangeIsLeftAsItWas) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.copyFixture("book-v1/beyond-range.db", "orders.db");
  const Shop_Run shop = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(shop.status, 1);
  EXPECT_EQ(shop.output, "");
  EXPECT_EQ(shop.diagnostics,
            "orders.db: cannot be upgraded to schema version 3 (invoice 1000, slot 1, has a price "
            "beyond what this release holds exactly: 99999997952)\n");
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "1");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(name, ' ') FROM"
                  " (SELECT name FROM sqlite_master ORDER BY name)"),
            "invoice_lines invoices");
  EXPECT_EQ(query(dir, "SELECT count(*) FROM invoice_lines"), "2");
}

// An invoice whose lines add up beyond what an amount can be (a thousand
// lines at the highest price, which no version 1 shop sold) stops the
// upgrade in one line, and the book keeps its version 1 tables and rows.
TEST(SqliteBookTest, VersionOneInvoiceWhoseLinesSumBeyondAnAmountIsLeftAsItWas) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.copyFixture("book-v1/orders.db", "orders.db");
  makeDatabase(dir,
               "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k < 999)"
               " INSERT INTO invoice_lines SELECT 1001, 100 + k, 'Yacht', 'Y1', '1e+10',"
               " CAST(1e10 AS REAL) FROM n;");
  const std::string rows = query(dir,
                                 "SELECT (SELECT count(*) FROM invoices) || ' ' ||"
                                 " (SELECT count(*) FROM invoice_lines)");
  const Shop_Run shop = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(shop.status, 1);
  EXPECT_EQ(shop.output, "");
  EXPECT_EQ(shop.diagnostics,
            "orders.db: cannot be upgraded to schema version 3 (integer overflow)\n");
  EXPECT_EQ(query(dir, "PRAGMA user_version"), "1");
  EXPECT_EQ(query(dir,
                  "SELECT group_concat(name, ' ') FROM"
                  " (SELECT name FROM sqlite_master ORDER BY name)"),
            "invoice_lines invoices");
  EXPECT_EQ(query(dir,
                  "SELECT (SELECT count(*) FROM invoices) || ' ' ||"
                  " (SELECT count(*) FROM invoice_lines)"),
            rows);
}

// A book the shop cannot use ends it before the welcome: status 1, nothing on
// the console, one line on standard error naming the file and the reason;
// the file is left as it was.
TEST(SqliteBookTest, UnusableBookEndsTheShopBeforeTheWelcome) {
  const struct {
    const char* what;
    void (*prepare)(const Work_Dir& dir);
    const char* setting;
    const char* reason;  // found in the message
  } cases[] = {
      {"text file",
       [](const Work_Dir& dir) {
         dir.write("orders.db", std::string(4096, 'x') + "\nnot a database at all\n");
       },
       "orders.db", "orders.db: cannot be used as the order book (file is not a database)"},
      // SQLite would take the log for the database and write it over the file.
      {"text file beside another book's write-ahead log",
       [](const Work_Dir& dir) {
         // The log of a shop that ended without closing the book.
         Shop_Dialogue shop(shopBinary(), dir);
         ASSERT_TRUE(shop.readUntil(kWelcome));
         fs::copy_file(dir.path() / "orders.db-wal", dir.path() / "left.db-wal");
         ASSERT_TRUE(shop.type("exit\n"));
         ASSERT_EQ(shop.finish(), 0);
         fs::rename(dir.path() / "left.db-wal", dir.path() / "orders.db-wal");
         ASSERT_TRUE(fs::file_size(dir.path() / "orders.db-wal") > 0);
         dir.write("orders.db", "notes kept in the wrong place\n");
       },
       "orders.db", "orders.db: cannot be used as the order book (file is not a database)"},
      {"newer schema",
       [](const Work_Dir& dir) {
         makeDatabase(dir,
                      "CREATE TABLE invoices (invoice INTEGER PRIMARY KEY);"
                      "PRAGMA user_version = 4;");
       },
       "orders.db", "orders.db: holds an order book of schema version 4"},
      {"negative schema version",
       [](const Work_Dir& dir) {
         makeDatabase(dir,
                      "CREATE TABLE invoices (invoice INTEGER PRIMARY KEY);"
                      "PRAGMA user_version = -3;");
       },
       "orders.db", "orders.db: holds an order book of unknown schema version -3"},
      {"another program's database",
       [](const Work_Dir& dir) { makeDatabase(dir, "CREATE TABLE notes (text TEXT);"); },
       "orders.db", "orders.db: is a SQLite database but not an order book"},
      {"missing folder", [](const Work_Dir&) {}, "no/such/folder/orders.db",
       "no/such/folder/orders.db: cannot be opened as the order book"},
      {"folder in the file's place",
       [](const Work_Dir& dir) { fs::create_directory(dir.path() / "orders.db"); }, "orders.db",
       "orders.db: cannot be opened as the order book"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, Test_Shop().orderBook(c.setting));
    c.prepare(dir);
    const std::string before =
        fs::is_regular_file(dir.path() / "orders.db") ? readFile(dir.path() / "orders.db") : "";
    const Shop_Run run =
        runProgram(shopBinary(), dir, login("Customer One", "Street 1") + "c\nexit\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics.rfind(c.reason, 0), 0u) << run.diagnostics;
    EXPECT_EQ(run.diagnostics.find('\n'), run.diagnostics.size() - 1) << run.diagnostics;
    if (!before.empty()) {
      EXPECT_EQ(readFile(dir.path() / "orders.db"), before);
    }
  }
}

TEST(SqliteBookTest, ReadOnlyBookEndsTheShopBeforeTheWelcome) {
  std::string whyNot;
  const std::optional<Run_As> user = userBoundByFileModes(whyNot);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "The test " << whyNot;
  }
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.handTo(user);
  ASSERT_EQ(runProgram(shopBinary(), {}, dir, "exit\n", user).status, 0);
  fs::permissions(dir.path() / "orders.db", fs::perms::owner_read);
  const Shop_Run run = runProgram(shopBinary(), {}, dir, "exit\n", user);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics, "orders.db: cannot be written; the order book must be writable\n");
}

// A credit note needs a book this account may write; the reports read it
// all the same.
TEST(SqliteBookTest, ReadOnlyBookTakesNoCreditNote) {
  std::string whyNot;
  const std::optional<Run_As> user = userBoundByFileModes(whyNot);
  if (!whyNot.empty()) {
    GTEST_SKIP() << "The test " << whyNot;
  }
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  dir.handTo(user);
  ASSERT_EQ(runProgram(shopBinary(), {}, dir, login("Customer One", "Street 1") + "c\nexit\n", user)
                .status,
            0);
  fs::permissions(dir.path() / "orders.db", fs::perms::owner_read);
  const std::string before = readFile(dir.path() / "orders.db");
  const Shop_Run credit =
      runProgram(ordersBinary(), {"credit", "1000", "--reason", "empty"}, dir, "", user);
  EXPECT_EQ(credit.status, 1);
  EXPECT_EQ(credit.output, "");
  EXPECT_EQ(credit.diagnostics,
            "webshop-orders: orders.db: cannot be written; a credit note needs a book this "
            "account may write (Permission denied)\n");
  EXPECT_EQ(readFile(dir.path() / "orders.db"), before);
  EXPECT_EQ(runProgram(ordersBinary(), {"list"}, dir, "", user).status, 0);
}

// A checkout the book cannot take: no invoice number, the kept-order line,
// the reason on standard error, and the visit goes on with the order as it
// was; once the fault is gone, a checkout records it. A test run as root
// runs the shop as nobody where it can, so that file modes bind the shop.
class Faulty_Book_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    writeShop(dir, sqliteShop().set("orderBookTimeout", "1"));
    user = userBoundByFileModes(whyNotAnotherUser);
    dir.handTo(user);
    shop = std::make_unique<Shop_Dialogue>(shopBinary(), dir, user);
    ASSERT_TRUE(shop->readUntil(kWelcome));
    ASSERT_TRUE(shop->type(login("Customer One", "Street 1") + "a\n0\n"));
    ASSERT_TRUE(shop->readUntil("Product added.\n" + std::string(kMenu)));
  }

  void checkoutIsKept(const std::string& reason) {
    ASSERT_TRUE(shop->type("c\n"));
    ASSERT_TRUE(shop->readUntil(kMenuEnd));
    EXPECT_EQ(shop->reply().substr(0, shop->reply().find("\nWhat would")),
              std::string("\nCheckout order\n") + kOrderKept);
    // One line on standard error for each kept order.
    const std::string diagnostics = shop->diagnostics();
    EXPECT_EQ(diagnostics.substr(diagnosticsSeen),
              "orders.db: the order was not recorded (" + reason + ")\n");
    diagnosticsSeen = diagnostics.size();
    ASSERT_TRUE(shop->type("s\n"));
    ASSERT_TRUE(shop->readUntil(kMenuEnd));
    EXPECT_NE(shop->reply().find("[Number: 0][Name: Lamp][Model: L1][Price: $19.99]\n\n"
                                 "Number of Products: 1\nTotal to Pay: 19.99\n"),
              std::string::npos)
        << shop->reply();
  }

  void checkoutSucceeds() {
    ASSERT_TRUE(shop->type("c\n"));
    ASSERT_TRUE(shop->readUntil(kWelcome));
    EXPECT_NE(shop->reply().find("Reciever Name > Customer One\nDelivery Address > Street 1\n\n"
                                 "Invoice Number: 1000\nThank you for shopping\n"),
              std::string::npos)
        << shop->reply();
    ASSERT_TRUE(shop->type("exit\n"));
    EXPECT_EQ(shop->finish(), 0);
    // As the shop's user: its shop.conf is no other user's to trust.
    const Shop_Run show = runProgram(ordersBinary(), {"show", "1000"}, dir, "", user);
    EXPECT_EQ(show.status, 0) << show.diagnostics;
    EXPECT_NE(show.output.find("[Number: 0][Name: Lamp][Model: L1][Price: $19.99]\n"),
              std::string::npos)
        << show.output;
  }

  Work_Dir dir;
  std::optional<Run_As> user;     // who runs the shop, when not the test's user
  std::string whyNotAnotherUser;  // set when root runs the shop
  std::unique_ptr<Shop_Dialogue> shop;
  std::size_t diagnosticsSeen = 0;
};

TEST_F(Faulty_Book_Test, BookMadeReadOnly) {
  if (!whyNotAnotherUser.empty()) {
    GTEST_SKIP() << "The test " << whyNotAnotherUser;
  }
  const fs::path book = dir.path() / "orders.db";
  fs::permissions(book, fs::perms::owner_read);
  ASSERT_NO_FATAL_FAILURE(checkoutIsKept("the file cannot be written"));
  fs::permissions(book, fs::perms::owner_read | fs::perms::owner_write);
  checkoutSucceeds();
}

TEST_F(Faulty_Book_Test, BookLockedByAnotherConnectionPastTheTimeout) {
  Sqlite_Database other((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
  ASSERT_TRUE(other.execute("BEGIN IMMEDIATE")) << other.error();
  ASSERT_NO_FATAL_FAILURE(checkoutIsKept("database is locked"));
  ASSERT_TRUE(other.execute("ROLLBACK")) << other.error();
  checkoutSucceeds();
}

// Invoice numbers are ints: a book whose highest number is the largest one
// takes no further order rather than record one it cannot number.
TEST_F(Faulty_Book_Test, BookWhoseInvoiceNumbersAreUsedUp) {
  Sqlite_Database other((dir.path() / "orders.db").string(), Sqlite_Database::Access::readWrite);
  ASSERT_TRUE(
      other.execute("INSERT INTO invoices VALUES (2147483647, 'last', '2026-12-22T18:09:00Z',"
                    " 'Till', 'Last', 'Street 9', '0', 0)"))
      << other.error();
  ASSERT_NO_FATAL_FAILURE(checkoutIsKept("the invoice numbers are used up"));
  Sqlite_Statement highest(other, "SELECT max(invoice), count(*) FROM invoices");
  ASSERT_EQ(highest.step(), Sqlite_Statement::Step::row);
  EXPECT_EQ(highest.columnInteger(0), 2147483647);
  EXPECT_EQ(highest.columnInteger(1), 1);
}

// The book's file replaced by a read-only copy, then removed: the shop must
// not go on writing into the file it had open, which is no longer the book.
TEST_F(Faulty_Book_Test, BookFileReplacedByAReadOnlyCopyOrRemoved) {
  const fs::path book = dir.path() / "orders.db";
  fs::rename(book, dir.path() / "orders.db.kept");
  fs::copy_file(dir.path() / "orders.db.kept", book);
  fs::permissions(book, fs::perms::owner_read);
  ASSERT_NO_FATAL_FAILURE(checkoutIsKept("the file was removed or replaced"));
  fs::remove(book);
  ASSERT_NO_FATAL_FAILURE(checkoutIsKept("the file was removed or replaced"));
  fs::rename(dir.path() / "orders.db.kept", book);
  checkoutSucceeds();
}

// The process's alarm is its own: a checkout that waits for its turn in the
// line of the book's tills neither takes the signal nor disarms the timer
// that the process armed before. The test holds the line itself (the turn
// and the head's place, as locks of its own on the book's file), so that
// the checkout waits its whole timeout, then records through SQLite's lock.
void keepAlarm(int /*signal*/) {}

TEST(SqliteBookTest, CheckoutWaitingForItsTurnLeavesTheProcessTimerAlone) {
  Work_Dir dir;
  const std::string path = (dir.path() / "orders.db").string();
  const Book_Result<std::unique_ptr<Order_Book>> book = openOrderBook(path, 1);
  ASSERT_TRUE(book.ok()) << book.message();
  const int line = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(line, 0);
  for (const off_t byte : {Turn_Lock::kTurnByte, Turn_Lock::kQueueByte}) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(line, F_OFD_SETLK, &lock), 0);
  }
  struct sigaction own {};
  own.sa_handler = keepAlarm;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &own, &before), 0);
  // Far beyond the test: it never rings.
  itimerval armed{};
  armed.it_value.tv_sec = 3600;
  armed.it_interval.tv_sec = 60;
  ASSERT_EQ(setitimer(ITIMER_REAL, &armed, nullptr), 0);

  Book_Order order;
  order.customerName = "Ada";
  const Book_Result<int> recorded = book.value()->record(order);

  const itimerval off{};
  itimerval after{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &off, &after), 0);
  struct sigaction handler {};
  ASSERT_EQ(sigaction(SIGALRM, &before, &handler), 0);
  close(line);
  EXPECT_EQ(recorded.value(), 1000) << recorded.message();
  EXPECT_GT(after.it_value.tv_sec, 0);
  EXPECT_LE(after.it_value.tv_sec, 3600);
  EXPECT_EQ(after.it_interval.tv_sec, 60);
  EXPECT_EQ(after.it_interval.tv_usec, 0);
  EXPECT_EQ(handler.sa_handler, &keepAlarm);
}

// Totals that the book holds exactly, but whose sum lies beyond the range
// of an amount: the takings say so instead of a wrong sum.
TEST(SqliteBookTest, TakingsBeyondTheRangeOfAnAmountAreRefused) {
  Work_Dir dir;
  const std::string path = (dir.path() / "orders.db").string();
  ASSERT_TRUE(openOrderBook(path, 1).ok());
  {
    Sqlite_Database book(path, Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(
        book.execute("INSERT INTO invoices VALUES (1000, 'a', '2026-12-22T18:09:00Z', 'T',"
                     " 'Ada', 'Row 1', '9e12', 9000000000000000000),"
                     " (1001, 'b', '2026-12-22T18:10:00Z', 'T', 'Bo', 'Row 2', '9e12',"
                     " 9000000000000000000)"));
  }
  const auto reader = openOrderBookReader(path);
  ASSERT_TRUE(reader.ok()) << reader.message();
  Takings_Request request;
  request.dayOf = [](std::int64_t time) {
    const std::int64_t start = time - time % 86400;
    return Day_Span{start, start + 86400};
  };
  const Book_Result<Takings> takings = reader.value()->readTakings(request);
  EXPECT_EQ(takings.code(), Book_Status::Code::failed);
  EXPECT_EQ(takings.message(), path + ": the takings add up to more than an amount can hold");
}

}  // namespace
