// webshop-orders restore: a backup put in the place of a SQLite book. Each
// case of the table starts from a book that gave invoices, and a backup;
// an accepted restore leaves a whole book, one file, whose numbering goes
// on above every number the replaced book gave, and the book it replaced
// kept beside it; a refused one leaves everything as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SqliteBook/internal/sqlite_database.h"
#include "dialogue_text.h"
#include "shop_process.h"
#include "sqlite_shop.h"
#include "test_shop.h"

namespace {

namespace fs = std::filesystem;

// One visit that checks out one product; returns what the shop printed.
std::string checkOut(const Work_Dir& dir, const std::string& customer) {
  const Shop_Run run =
      runProgram(shopBinary(), dir, login(customer, "Street 1") + "a\n0\nc\nexit\n");
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  return run.output;
}

void checkOutMany(const Work_Dir& dir, int count) {
  for (int visit = 0; visit < count; ++visit) {
    checkOut(dir, "Customer " + std::to_string(visit));
  }
}

void backUp(const Work_Dir& dir, const std::string& file) {
  const Shop_Run backup = runProgram(ordersBinary(), {"backup", file}, dir, "");
  ASSERT_EQ(backup.status, 0) << backup.diagnostics;
}

// The invoice numbers of the book file `name`, joined by commas.
std::string numbersOf(const Work_Dir& dir, const std::string& name) {
  Sqlite_Database book((dir.path() / name).string(), Sqlite_Database::Access::readOnly);
  Sqlite_Statement numbers(book,
                           "SELECT group_concat(invoice, ',') FROM"
                           " (SELECT invoice FROM invoices ORDER BY invoice)");
  if (!numbers.isReady() || numbers.step() != Sqlite_Statement::Step::row) {
    return "error: " + book.error();
  }
  return numbers.columnText(0);
}

// The name of the file that the book was kept under, if any.
std::string keptBook(const Work_Dir& dir) {
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("orders.db.replaced-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-journal") == std::string::npos) {
      return name;
    }
  }
  return "";
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> filesOf(const Work_Dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

// Writes `bytes` into the file at `path` at `offset`, over what is there.
void overwrite(const fs::path& path, std::streamoff offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

void runSql(const fs::path& path, const char* sql) {
  Sqlite_Database book(path.string(), Sqlite_Database::Access::readWrite);
  ASSERT_TRUE(book.execute(sql)) << book.error();
}

constexpr char kGiveNextInvoice[] =
    "; so that no number is printed twice, give --next-invoice N, one more than the number on "
    "the last receipt printed\n";

struct Restore_Case {
  const char* what;
  // Makes orders.db and the backup b.db; returns the highest number the
  // book gave, 0 for none known.
  std::function<int(const Work_Dir&)> prepare;
  std::vector<std::string> options;  // after "restore b.db"
  // What it prints: for an accepted restore the output, in which KEPT
  // stands for the name the book was kept under; for a refused one, the
  // diagnostics.
  std::string printed;
  bool accepted;
  const char* restored;  // the invoice numbers of the restored book
  int next;              // the number of its next invoice
};

TEST(RestoreTest, TableOfBackupsAndBooks) {
  const Restore_Case cases[] = {
      {"an earlier backup of the same book",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 3);
         backUp(dir, "b.db");
         checkOutMany(dir, 2);
         return 1004;
       },
       {},
       "restored orders.db from b.db: 3 invoices, numbers 1000 to 1002\n"
       "not in it: invoices 1003 to 1004, which the book it replaced gave after the backup\n"
       "the book it replaced is kept as KEPT\n"
       "the next invoice is 1005\n",
       true,
       "1000,1001,1002",
       1005},
      {"a backup of another book, of fewer numbers",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 2);
         backUp(dir, "b.db");
         fs::rename(dir.path() / "b.db", dir.path() / "other.db");
         fs::remove(dir.path() / "orders.db");
         checkOutMany(dir, 4);
         fs::rename(dir.path() / "other.db", dir.path() / "b.db");
         return 1003;
       },
       {},
       "restored orders.db from b.db: 2 invoices, numbers 1000 to 1001\n"
       "not in it: invoices 1002 to 1003, which the book it replaced gave after the backup\n"
       "the book it replaced is kept as KEPT\n"
       "the next invoice is 1004\n",
       true,
       "1000,1001",
       1004},
      {"a log left beside the book by a shop that was killed",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 2);
         backUp(dir, "b.db");
         checkOutMany(dir, 1);
         Shop_Dialogue shop(shopBinary(), dir);
         EXPECT_TRUE(shop.readUntil(kWelcome));
         EXPECT_TRUE(shop.type(login("Customer Killed", "Street 9") + "a\n0\nc\n"));
         EXPECT_TRUE(shop.readUntil("Thank you for shopping\n\n" + std::string(kWelcome)));
         shop.kill();
         EXPECT_TRUE(fs::exists(dir.path() / "orders.db-wal"));
         return 1003;
       },
       {},
       "restored orders.db from b.db: 2 invoices, numbers 1000 to 1001\n"
       "not in it: invoices 1002 to 1003, which the book it replaced gave after the backup\n"
       "the book it replaced is kept as KEPT\n"
       "the next invoice is 1004\n",
       true,
       "1000,1001",
       1004},
      {"a book that cannot be read, with --next-invoice",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 2);
         backUp(dir, "b.db");
         dir.write("orders.db", std::string(4096, 'x'));
         return 0;
       },
       {"--next-invoice", "1010"},
       "restored orders.db from b.db: 2 invoices, numbers 1000 to 1001\n"
       "not in it: invoices 1002 to 1009, which may have been printed after the backup\n"
       "the book it replaced is kept as KEPT\n"
       "the next invoice is 1010\n",
       true,
       "1000,1001",
       1010},
      {"no book at all, with --next-invoice below the backup's numbers",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 2);
         backUp(dir, "b.db");
         fs::remove(dir.path() / "orders.db");
         return 0;
       },
       {"--next-invoice=1001"},
       "restored orders.db from b.db: 2 invoices, numbers 1000 to 1001\n"
       "the next invoice is 1002\n",
       true,
       "1000,1001",
       1002},
      {"a backup of version 1, upgraded",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 6);
         dir.copyFixture("book-v1/orders.db", "b.db");
         return 1005;
       },
       {},
       "restored orders.db from b.db: 4 invoices, numbers 1000 to 1003\n"
       "not in it: invoices 1004 to 1005, which the book it replaced gave after the backup\n"
       "the book it replaced is kept as KEPT\n"
       "the next invoice is 1006\n",
       true,
       "1000,1001,1002,1003",
       1006},
      {"a book that cannot be read, without --next-invoice",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 2);
         backUp(dir, "b.db");
         dir.write("orders.db", std::string(4096, 'x'));
         return 0;
       },
       {},
       std::string("webshop-orders: orders.db: cannot be used as the order book (file is not a "
                   "database)") +
           kGiveNextInvoice,
       false,
       "",
       0},
      {"no book, without --next-invoice",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 1);
         backUp(dir, "b.db");
         fs::remove(dir.path() / "orders.db");
         return 0;
       },
       {},
       std::string("webshop-orders: orders.db: there is no book there") + kGiveNextInvoice,
       false,
       "",
       0},
      {"a corrupt backup: an index that differs from its table",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 3);
         backUp(dir, "b.db");
         // The index on the time, its last cell's bytes changed.
         Sqlite_Database backup((dir.path() / "b.db").string(), Sqlite_Database::Access::readOnly);
         Sqlite_Statement root(backup,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size)"
                               " FROM sqlite_master WHERE name = 'invoices_by_time'");
         EXPECT_EQ(root.step(), Sqlite_Statement::Step::row) << backup.error();
         const long long page = root.columnInteger(0);
         const long long size = root.columnInteger(1);
         overwrite(dir.path() / "b.db", static_cast<std::streamoff>(page * size - 30), "1999");
         return 1002;
       },
       {},
       "webshop-orders: b.db: is damaged (",
       false,
       "",
       0},
      {"a backup of a newer version",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 1);
         backUp(dir, "b.db");
         runSql(dir.path() / "b.db", "PRAGMA user_version = 4;");
         return 1000;
       },
       {},
       "webshop-orders: b.db: holds an order book of schema version 4, written by a newer "
       "webshop; this one reads version 3\n",
       false,
       "",
       0},
      {"the book itself as the backup",
       [](const Work_Dir& dir) {
         checkOutMany(dir, 1);
         fs::create_hard_link(dir.path() / "orders.db", dir.path() / "b.db");
         return 1000;
       },
       {},
       "webshop-orders: b.db: is orders.db, a file of the book itself; restore takes a backup "
       "of it\n",
       false,
       "",
       0},
  };
  for (const Restore_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, sqliteShop());
    const int highest = c.prepare(dir);
    const std::map<std::string, std::string> before = filesOf(dir);
    std::vector<std::string> arguments = {"restore", "b.db"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Shop_Run run = runProgram(ordersBinary(), arguments, dir, "");
    if (!c.accepted) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.diagnostics.rfind(c.printed, 0), 0U) << run.diagnostics;
      EXPECT_EQ(run.diagnostics.find('\n'), run.diagnostics.size() - 1) << run.diagnostics;
      EXPECT_EQ(filesOf(dir), before);
      continue;
    }
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    EXPECT_EQ(run.diagnostics, "");
    const std::string kept = keptBook(dir);
    std::string expected = c.printed;
    if (const std::size_t at = expected.find("KEPT"); at != std::string::npos) {
      EXPECT_FALSE(kept.empty());
      expected.replace(at, 4, kept);
      // The book it replaced, whole, with the log it had.
      if (before.count("orders.db") > 0 && highest > 0) {
        EXPECT_EQ(numbersOf(dir, kept).substr(numbersOf(dir, kept).rfind(',') + 1),
                  std::to_string(highest));
      } else {
        EXPECT_EQ(readFile(dir.path() / kept), before.at("orders.db"));
      }
    }
    EXPECT_EQ(run.output, expected);
    // One file, whole, holding the backup's invoices, numbering on above
    // every number given.
    EXPECT_FALSE(fs::exists(dir.path() / "orders.db-wal"));
    EXPECT_FALSE(fs::exists(dir.path() / "orders.db-shm"));
    EXPECT_FALSE(fs::exists(dir.path() / "orders.db-journal"));
    EXPECT_EQ(query(dir, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(numbersOf(dir, "orders.db"), c.restored);
    EXPECT_GT(c.next, highest);
    const std::string printed = checkOut(dir, "After the restore");
    EXPECT_NE(printed.find("Invoice Number: " + std::to_string(c.next) + "\n"), std::string::npos)
        << printed;
  }
}

// While a shop has the book open, restore refuses and changes nothing.
TEST(RestoreTest, RefusedWhileAShopHasTheBookOpen) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  checkOutMany(dir, 1);
  backUp(dir, "b.db");
  Shop_Dialogue shop(shopBinary(), dir);
  ASSERT_TRUE(shop.readUntil(kWelcome));
  const Shop_Run run = runProgram(ordersBinary(), {"restore", "b.db"}, dir, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.diagnostics,
            "webshop-orders: orders.db: a program has the book open (a shop, or webshop-orders); "
            "stop every shop on it and restore again\n");
  EXPECT_EQ(keptBook(dir), "");
  ASSERT_TRUE(shop.type(login("Customer Two", "Street 2") + "a\n0\nc\nexit\n"));
  EXPECT_EQ(shop.finish(), 0);
  EXPECT_NE(shop.output().find("Invoice Number: 1001\n"), std::string::npos) << shop.output();
  EXPECT_EQ(numbersOf(dir, "orders.db"), "1000,1001");
}

// A book named by a symbolic link is restored where the link leads, where
// the shops find it and SQLite keeps its logs; the link stays.
TEST(RestoreTest, BookNamedByALinkIsRestoredWhereTheLinkLeads) {
  Work_Dir dir;
  writeShop(dir, sqliteShop());
  checkOutMany(dir, 2);
  fs::create_directory(dir.path() / "data");
  fs::rename(dir.path() / "orders.db", dir.path() / "data" / "orders.db");
  fs::create_symlink(fs::path("data") / "orders.db", dir.path() / "orders.db");
  backUp(dir, "b.db");
  checkOutMany(dir, 1);
  const Shop_Run run = runProgram(ordersBinary(), {"restore", "b.db"}, dir, "");
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  EXPECT_NE(run.output.find("the next invoice is 1003\n"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::is_symlink(dir.path() / "orders.db"));
  EXPECT_EQ(numbersOf(dir, "data/orders.db"), "1000,1001");
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(dir.path() / "data")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("orders.db.replaced-", 0) == 0) {
      kept = true;
      EXPECT_EQ(numbersOf(dir, "data/" + name), "1000,1001,1002");
    }
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(keptBook(dir), "");
  EXPECT_NE(checkOut(dir, "Customer Three").find("Invoice Number: 1003\n"), std::string::npos);
  EXPECT_EQ(numbersOf(dir, "data/orders.db"), "1000,1001,1003");
}

// The backup and the book are paths, whatever their names.
TEST(RestoreTest, NamesAreReadAsPaths) {
  Work_Dir dir;
  writeShop(dir, sqliteShop().orderBook("file:orders.db"));
  checkOutMany(dir, 2);
  backUp(dir, "file:b.db");
  checkOutMany(dir, 1);
  const Shop_Run run = runProgram(ordersBinary(), {"restore", "file:b.db"}, dir, "");
  EXPECT_EQ(run.status, 0) << run.diagnostics;
  EXPECT_NE(run.output.find("the next invoice is 1003\n"), std::string::npos) << run.output;
  EXPECT_EQ(numbersOf(dir, "file:orders.db"), "1000,1001");
  EXPECT_FALSE(fs::exists(dir.path() / "orders.db"));
  EXPECT_FALSE(fs::exists(dir.path() / "b.db"));
}

}  // namespace
