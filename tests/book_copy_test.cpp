// webshop-orders copy through the built programs, on real books: a SQLite
// file and databases of the PostgreSQL cluster that CTest starts
// (tests/postgres): a book moved to the server and back byte for byte,
// its credit notes with it, numbering on where it was; the refusals; and
// the server book's counter as a shop's start checks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ServerBook/internal/pg_connection.h"
#include "SqliteBook/internal/sqlite_database.h"
#include "dialogue_text.h"
#include "postgres/postgres_server.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

class Book_Copy_Test : public testing::Test {
 protected:
  void SetUp() override {
    if (!Postgres_Cluster::shared().running()) {
      GTEST_SKIP() << "no PostgreSQL cluster for the tests";
    }
  }

  // Runs a shop in the test's folder on `book`, at the till `till`.
  Shop_Run shop(const std::string& book, const std::string& till, const std::string& input) {
    writeShop(dir, Test_Shop().orderBook(book).tillName(till));
    return runProgram(shopBinary(), dir, input);
  }

  Shop_Run orders(const std::vector<std::string>& arguments) const {
    return runProgram(ordersBinary(), arguments, dir, "");
  }

  // The stored bytes of every invoice of `book`, as csv --raw writes them.
  std::string csv(const std::string& book) const {
    const Shop_Run run = orders({"--book", book, "csv", "--raw"});
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    return run.output;
  }

  // What copy prints when it copied `from` into `to`.
  static std::string copied(const std::string& from, const std::string& to,
                            const std::string& tally, int next) {
    return "copied " + from + " into " + to + "\nboth hold " + tally + "\nthe next invoice of " +
           to + " is " + std::to_string(next) + "\n";
  }

  // Every invoice's number and checkout mark in the SQLite book `name`.
  std::string marks(const std::string& name) const {
    Sqlite_Database book((dir.path() / name).string(), Sqlite_Database::Access::readOnly);
    Sqlite_Statement rows(book, "SELECT invoice, checkout FROM invoices ORDER BY invoice");
    std::string text;
    while (rows.isReady() && rows.step() == Sqlite_Statement::Step::row) {
      text += rows.columnText(0) + " " + rows.columnText(1) + "\n";
    }
    return text;
  }

  // Sells at two tills into the SQLite book orders.db: texts a CSV quotes,
  // control and stray bytes, an empty order.
  void sellOnTwoTills() {
    const Shop_Run front = shop("orders.db", "Till 1",
                                login("Ann \"Q\", Jr.\x01\xff", "1 Main St, Apt 2") +
                                    "a\n0\na\n2\nc\n" + login("Bob", "") + "c\nexit\n");
    ASSERT_EQ(front.status, 0) << front.diagnostics;
    const Shop_Run back = shop("orders.db", "Back room", login("Cy", "=1+1") + "a\n1\nc\nexit\n");
    ASSERT_EQ(back.status, 0) << back.diagnostics;
  }

  // Issues a credit note against `invoice` in `book` (of `slot`, or of
  // every line left when it is empty); its printed text.
  std::string credit(const std::string& book, const std::string& invoice, const std::string& slot,
                     const std::string& reason) const {
    std::vector<std::string> arguments = {"--book", book, "credit", invoice, "--reason", reason};
    if (!slot.empty()) {
      arguments.insert(arguments.end(), {"--slot", slot});
    }
    const Shop_Run run = orders(arguments);
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    return run.output;
  }

  // What show prints of document `number` of `book`.
  std::string show(const std::string& book, int number) const {
    const Shop_Run run = orders({"--book", book, "show", std::to_string(number)});
    EXPECT_EQ(run.status, 0) << run.diagnostics;
    return run.output;
  }

  // The names in the test's folder, hidden ones included.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Work_Dir dir;
};

constexpr char kSoldTally[] =
    "3 invoices totalling 70.49, 3 product lines totalling 70.49 and 2 credit notes totalling "
    "1.50";

// An owner moving the tills' book to the server and back: every byte
// and checkout mark kept, its credit notes (one of a line, one of an
// invoice without lines, the last number of the book) with them, and each
// book's tills and owner numbering on after the highest number.
TEST_F(Book_Copy_Test, RoundTripThroughTheServerKeepsEveryByteAndNumbersOn) {
  sellOnTwoTills();
  const std::string lamp =
      credit("orders.db", "1000", "1", "faulty \"lamp\", caf\xc3\xa9 \xe2\x82\xac, =1+1");
  ASSERT_NE(lamp.find("\nCredit Note Number: 1003\n"), std::string::npos) << lamp;
  const std::string empty = credit("orders.db", "1001", "", "checked out by mistake");
  ASSERT_NE(empty.find("\nCredit Note Number: 1004\n"), std::string::npos) << empty;
  const std::string start = csv("orders.db");
  ASSERT_NE(start.find("Back room"), std::string::npos) << start;
  ASSERT_NE(start.find("1003"), std::string::npos) << start;
  Test_Database server;

  const Shop_Run there = orders({"copy", "orders.db", server.uri()});
  EXPECT_EQ(there.status, 0) << there.diagnostics;
  EXPECT_EQ(there.diagnostics, "");
  EXPECT_EQ(there.output, copied("orders.db", server.uri(), kSoldTally, 1005));
  EXPECT_EQ(csv(server.uri()), start);
  EXPECT_EQ(Postgres_Cluster::shared().checkBook(server.name()), "ok");

  const Shop_Run back = orders({"copy", server.uri(), "back.db"});
  EXPECT_EQ(back.status, 0) << back.diagnostics;
  EXPECT_EQ(back.output, copied(server.uri(), "back.db", kSoldTally, 1005));
  EXPECT_EQ(csv("back.db"), start);
  EXPECT_EQ(marks("back.db"), marks("orders.db"));
  EXPECT_EQ(marks("back.db").size(), 3 * (5 + 32 + 1));
  // Each credit note as it was issued: its time, issuer, reason and lines;
  // the file records no role, and the server none for it.
  for (const std::string& book : {server.uri(), std::string("back.db")}) {
    SCOPED_TRACE(book);
    EXPECT_EQ(show(book, 1003), lamp);
    EXPECT_EQ(show(book, 1004), empty);
    EXPECT_EQ(show(book, 1000), show("orders.db", 1000));
  }

  const Shop_Run serverTill = shop(server.uri(), "Till 2", login("Di", "Lane") + "a\n3\nc\nexit\n");
  EXPECT_EQ(serverTill.status, 0) << serverTill.diagnostics;
  EXPECT_EQ(invoiceNumberIn(serverTill.output), 1005);
  const Shop_Run fileTill = shop("back.db", "Till 3", login("Ed", "Way") + "a\n4\nc\nexit\n");
  EXPECT_EQ(fileTill.status, 0) << fileTill.diagnostics;
  EXPECT_EQ(invoiceNumberIn(fileTill.output), 1005);
  // A line already taken back stays so on the copies; another takes the
  // next number.
  for (const std::string& book : {server.uri(), std::string("back.db")}) {
    SCOPED_TRACE(book);
    const Shop_Run again =
        orders({"--book", book, "credit", "1000", "--slot", "1", "--reason", "r"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.diagnostics.find("taken back already, by credit note 1003"), std::string::npos)
        << again.diagnostics;
    EXPECT_NE(credit(book, "1002", "", "wrong price").find("\nCredit Note Number: 1006\n"),
              std::string::npos);
  }
  // The server's credit note names the role that issued it, which a file
  // has no place for: the copy keeps the rest of it.
  std::string issued = show(server.uri(), 1006);
  const std::size_t role = issued.find(" (role ");
  ASSERT_NE(role, std::string::npos) << issued;
  issued.erase(role, issued.find(')', role) + 1 - role);
  ASSERT_EQ(orders({"copy", server.uri(), "last.db"}).status, 0);
  EXPECT_EQ(show("last.db", 1006), issued);
}

// A book whose counter stands above its highest number (set after a
// restore) hands that number on to a copy of either kind: a server's
// counter to a file and to another server, a file's counter to a server.
TEST_F(Book_Copy_Test, CounterAboveTheHighestGoesOnToEitherKindOfBook) {
  Test_Database source;
  const Shop_Run sold = shop(source.uri(), "Till 1", login("Ann", "Street") + "a\n0\nc\nexit\n");
  ASSERT_EQ(sold.status, 0) << sold.diagnostics;
  source.execute("UPDATE invoice_counter SET next_invoice = 1500");
  const std::string tally =
      "1 invoice totalling 19.99, 1 product line totalling 19.99 and 0 credit notes totalling "
      "0.00";

  Test_Database target;
  const Shop_Run copiedThere = orders({"copy", source.uri(), target.uri()});
  EXPECT_EQ(copiedThere.status, 0) << copiedThere.diagnostics;
  EXPECT_EQ(copiedThere.output, copied(source.uri(), target.uri(), tally, 1500));
  const Shop_Run next = shop(target.uri(), "Till 1", login("Bob", "Road") + "c\nexit\n");
  EXPECT_EQ(invoiceNumberIn(next.output), 1500) << next.diagnostics;

  const Shop_Run moved = orders({"copy", source.uri(), "moved.db"});
  EXPECT_EQ(moved.status, 0) << moved.diagnostics;
  EXPECT_EQ(moved.output, copied(source.uri(), "moved.db", tally, 1500));
  // The owner's credit note takes the next number, as a till would.
  EXPECT_NE(credit("moved.db", "1000", "", "returned").find("\nCredit Note Number: 1500\n"),
            std::string::npos);
  const Shop_Run fileTill = shop("moved.db", "Till 1", login("Cy", "Lane") + "c\nexit\n");
  EXPECT_EQ(invoiceNumberIn(fileTill.output), 1501) << fileTill.diagnostics;

  // A file's counter above its highest number, as a restore leaves it.
  {
    Sqlite_Database book((dir.path() / "moved.db").string(), Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(book.execute("UPDATE invoice_counter SET next_invoice = 1700"));
  }
  Test_Database onward;
  const Shop_Run copiedOn = orders({"copy", "moved.db", onward.uri()});
  EXPECT_EQ(copiedOn.status, 0) << copiedOn.diagnostics;
  EXPECT_EQ(copiedOn.output,
            copied("moved.db", onward.uri(),
                   "2 invoices totalling 19.99, 1 product line totalling 19.99 and 1 credit note "
                   "totalling 19.99",
                   1700));
  const Shop_Run serverTill = shop(onward.uri(), "Till 1", login("Di", "Way") + "c\nexit\n");
  EXPECT_EQ(invoiceNumberIn(serverTill.output), 1700) << serverTill.diagnostics;
}

// A book that holds anything takes no copy, and is left as it was.
TEST_F(Book_Copy_Test, BookThatHoldsAnythingIsRefusedAndLeftAsItWas) {
  sellOnTwoTills();
  Test_Database server;
  const Shop_Run sold = shop(server.uri(), "Till 1", login("Zed", "Z") + "c\nexit\n");
  ASSERT_EQ(sold.status, 0) << sold.diagnostics;
  const std::string held = Postgres_Cluster::shared().dump(server.name());
  const Shop_Run onServer = orders({"copy", "orders.db", server.uri()});
  EXPECT_EQ(onServer.status, 1);
  EXPECT_EQ(onServer.output, "");
  EXPECT_EQ(onServer.diagnostics, "webshop-orders: " + server.uri() +
                                      ": holds 1 invoice already; a copy goes into an empty book "
                                      "only\n");
  EXPECT_EQ(Postgres_Cluster::shared().dump(server.name()), held);

  dir.write("empty.db", "");
  ASSERT_EQ(orders({"copy", "orders.db", "copy.db"}).status, 0);
  const std::string copy = readFile(dir.path() / "copy.db");
  for (const char* file : {"empty.db", "copy.db"}) {
    SCOPED_TRACE(file);
    const std::string bytes = readFile(dir.path() / file);
    const Shop_Run refused = orders({"copy", "orders.db", file});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.diagnostics, std::string("webshop-orders: ") + file +
                                       ": exists already; a copy is written to a new file only\n");
    EXPECT_EQ(readFile(dir.path() / file), bytes);
  }
}

// What cannot be copied, or copied into, is refused in one line, status 1,
// and no target is made.
TEST_F(Book_Copy_Test, FaultsOfSourceAndTargetAreRefusedInOneLine) {
  sellOnTwoTills();
  Test_Database server;
  ASSERT_EQ(orders({"copy", "orders.db", server.uri()}).status, 0);
  Test_Database empty;
  // The accounts of docs/administrator-guide.md's tills and reports, on
  // the book `server` and on the empty book `empty`.
  const std::string till = server.name() + "_till";
  const std::string reader = server.name() + "_reader";
  for (const std::string& role : {till, reader}) {
    server.execute("CREATE ROLE " + role + " LOGIN");
  }
  for (const Test_Database* database : {&server, &empty}) {
    ASSERT_EQ(orders({"--book", database->uri(), "list"}).status, database == &server ? 0 : 1);
  }
  ASSERT_EQ(shop(empty.uri(), "Till 1", "exit\n").status, 0);
  for (const Test_Database* database : {&server, &empty}) {
    for (const std::string& grant :
         {"GRANT SELECT ON book_version TO " + till + ", " + reader,
          "GRANT SELECT, UPDATE ON invoice_counter TO " + till,
          "GRANT INSERT, SELECT (invoice, checkout) ON invoices TO " + till,
          "GRANT INSERT ON invoice_lines TO " + till,
          "GRANT SELECT ON invoices, invoice_lines TO " + reader}) {
      database->execute(grant);
    }
  }
  Test_Database oldServer;
  oldServer.executeScript(readFile(testsDir() / "fixtures" / "book-v1" / "postgres.sql"));
  dir.copyFixture("book-v1/orders.db", "old.db");
  dir.write("notes.txt", "not a book\n");
  {
    // A line of no invoice, which SQLite's unenforced foreign key lets in.
    ASSERT_EQ(orders({"copy", "orders.db", "stray.db"}).status, 0);
    Sqlite_Database stray((dir.path() / "stray.db").string(), Sqlite_Database::Access::readWrite);
    ASSERT_TRUE(
        stray.execute("INSERT INTO invoice_lines VALUES (999, 0, 'Ghost', 'G', '1', "
                      "1000000)"));
  }
  const std::string noDatabase = Postgres_Cluster::shared().uri(server.name() + "_none");
  const struct {
    const char* what;
    std::string from;
    std::string to;
    std::string message;  // after "webshop-orders: "
  } cases[] = {
      {"missing source", "missing.db", "new.db",
       "missing.db: cannot be opened (unable to open database file)"},
      {"source no database", "notes.txt", "new.db",
       "notes.txt: cannot be used as the order book (file is not a database)"},
      {"source of version 1", "old.db", "new.db",
       "old.db: is an order book of schema version 1: start a shop of this release on it once "
       "to upgrade it"},
      {"source with a stray line", "stray.db", "new.db",
       "new.db: the copy does not agree with stray.db, which holds 3 invoices totalling 70.49, "
       "4 product lines totalling 71.49 and 0 credit notes totalling 0.00, where the copy holds "
       "3 invoices totalling 70.49, 3 product lines totalling 70.49 and 0 credit notes "
       "totalling 0.00; the copy was not kept"},
      {"target the source's log", "orders.db", "orders.db-wal",
       "orders.db-wal: is the shop's own orders.db-wal, which is never written over"},
      {"target the folder's settings", server.uri(), "shop.conf",
       "shop.conf: is the shop's own shop.conf, which is never written over"},
      {"target a server book of version 1", "orders.db", oldServer.uri(),
       oldServer.uri() +
           ": is an order book of schema version 1: start a shop of this release on it once to "
           "upgrade it"},
      {"target in no folder", "orders.db", "gone/new.db",
       "gone/new.db: cannot be made (No such file or directory)"},
      {"target the source", server.uri(), server.uri(),
       server.uri() + ": is the book copied from; a copy goes into another book"},
      {"target database missing", "orders.db", noDatabase,
       noDatabase + ": cannot connect to the order book (connection to server on socket \""},
      {"target a till's account", "orders.db", empty.uri(till),
       empty.uri(till) +
           ": its account does not own the book's tables, as an account that takes a copy "
           "must: copy with the account that made them"},
      {"source the reader's account", server.uri(reader), "new.db",
       server.uri(reader) +
           ": its account may not read all of the book for a copy (it needs SELECT on "
           "invoices, invoice_lines, credit_notes, credit_note_lines and invoice_counter): copy "
           "with the owner's account, or grant the reader's SELECT on invoice_counter"},
  };
  const std::string emptyHeld = Postgres_Cluster::shared().dump(empty.name());
  const std::string oldHeld = Postgres_Cluster::shared().dump(oldServer.name());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = files();
    const Shop_Run run = orders({"copy", c.from, c.to});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics.rfind("webshop-orders: " + c.message, 0), 0U) << run.diagnostics;
    EXPECT_EQ(std::count(run.diagnostics.begin(), run.diagnostics.end(), '\n'), 1)
        << run.diagnostics;
    // Nothing new but the logs that SQLite keeps beside a source it read.
    for (const std::string& name : files()) {
      const bool log = name.size() > 4 && (name.substr(name.size() - 4) == "-wal" ||
                                           name.substr(name.size() - 4) == "-shm");
      EXPECT_TRUE(log || std::count(before.begin(), before.end(), name) == 1) << name;
    }
  }
  EXPECT_EQ(Postgres_Cluster::shared().dump(empty.name()), emptyHeld);
  EXPECT_EQ(Postgres_Cluster::shared().dump(oldServer.name()), oldHeld);
  for (const std::string& role : {till, reader}) {
    for (const Test_Database* database : {&server, &empty}) {
      database->execute("DROP OWNED BY " + role);
    }
    Postgres_Cluster::shared().execute("postgres", "DROP ROLE " + role);
  }
}

// A till that checks out into the source while it is being copied, or an
// owner who credits a sale there, holds a number that the target would
// give again: the copy is not kept. The copy is held up at the target's
// counter, which a transaction of the test holds, while the source takes
// the new document.
TEST_F(Book_Copy_Test, SourceThatTookAnInvoiceDuringTheCopyIsNotKept) {
  sellOnTwoTills();
  Test_Database server;
  ASSERT_EQ(shop(server.uri(), "Till 1", "exit\n").status, 0);
  writeShop(dir, Test_Shop().orderBook("orders.db").tillName("Till 1"));
  // A till keeps the source open, as tills do while they sell: a book at
  // rest is a file that a reader holds whole until it ends, so a till that
  // starts afterwards would find it locked by the copy.
  Shop_Dialogue selling(shopBinary(), dir);
  ASSERT_TRUE(selling.readUntil(kWelcome));
  const std::string held = Postgres_Cluster::shared().dump(server.name());
  const struct {
    const char* what;
    std::vector<std::string> orders;  // the arguments of webshop-orders; none for a till
    int number;                       // the new document's
  } kIntruders[] = {
      {"a till's checkout", {}, 1003},
      {"an owner's credit note", {"credit", "1000", "--reason", "late return"}, 1004},
  };
  for (const auto& intruder : kIntruders) {
    SCOPED_TRACE(intruder.what);
    Pg_Connection holder(server.uri(), 5, 60, "SELECT 1");
    std::vector<Pg_Row> rows;
    ASSERT_TRUE(holder.run("BEGIN", {}, rows).ok());
    ASSERT_TRUE(holder.run("LOCK TABLE invoice_counter IN EXCLUSIVE MODE", {}, rows).ok());

    Program_Start start;
    start.arguments = {"copy", "orders.db", server.uri()};
    Shop_Dialogue copy(ordersBinary(), dir, start);
    ASSERT_TRUE(copy.started());
    // The copy waits for the counter once it has begun to read the source.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < giveUp) {
      ASSERT_TRUE(holder
                      .run("SELECT count(*) FROM pg_locks WHERE NOT granted"
                           " AND relation = 'invoice_counter'::regclass",
                           {}, rows)
                      .ok());
      waiting = rows.size() == 1 && rows[0][0] == std::optional<std::string>("1");
      if (!waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_TRUE(waiting) << "the copy never waited for the target's counter";
    if (intruder.orders.empty()) {
      const Shop_Run till = runProgram(shopBinary(), dir, login("Late", "L") + "c\nexit\n");
      EXPECT_EQ(invoiceNumberIn(till.output), intruder.number) << till.diagnostics;
    } else {
      const Shop_Run owner = orders(intruder.orders);
      EXPECT_EQ(owner.status, 0) << owner.diagnostics;
      EXPECT_NE(
          owner.output.find("\nCredit Note Number: " + std::to_string(intruder.number) + "\n"),
          std::string::npos)
          << owner.output;
    }
    ASSERT_TRUE(holder.run("COMMIT", {}, rows).ok());

    EXPECT_EQ(copy.finish(), 1);
    EXPECT_EQ(copy.output(), "");
    EXPECT_EQ(copy.diagnostics(),
              "webshop-orders: orders.db: took invoices or credit notes while it was copied (its "
              "highest number is now " +
                  std::to_string(intruder.number) + ", the copy's " +
                  std::to_string(intruder.number - 1) +
                  "): stop its tills and copy again; the copy was not kept\n");
    EXPECT_EQ(Postgres_Cluster::shared().dump(server.name()), held);
  }
  ASSERT_TRUE(selling.type("exit\n"));
  EXPECT_EQ(selling.finish(), 0);
}

// A server book whose counter would give a number the book holds (a dump
// restored with a counter behind it, a counter set back) stops the shop
// at its start, before the greeting, and webshop --check says so too; the
// shop sets nothing itself, and takes the number the owner sets.
TEST_F(Book_Copy_Test, ShopRefusesAServerCounterNotAboveTheHighestInvoice) {
  Test_Database server;
  const Shop_Run sold =
      shop(server.uri(), "Till 1", login("Ann", "A") + "c\n" + login("Bob", "B") + "c\nexit\n");
  ASSERT_EQ(sold.status, 0) << sold.diagnostics;
  const std::string refusal = server.uri() +
                              ": its invoice_counter says the next invoice is 1001, not above its "
                              "highest number, 1001: a checkout would give a number the book "
                              "holds (a restored or changed book); as the account that owns its "
                              "tables, set it above the last number printed (UPDATE "
                              "invoice_counter SET next_invoice = N)\n";
  server.execute("UPDATE invoice_counter SET next_invoice = 1001");
  const std::string held = Postgres_Cluster::shared().dump(server.name());
  const Shop_Run refused = shop(server.uri(), "Till 1", "exit\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.diagnostics, refusal);
  const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "");
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.diagnostics.find(refusal), std::string::npos) << check.diagnostics;
  EXPECT_EQ(Postgres_Cluster::shared().dump(server.name()), held);

  server.execute("UPDATE invoice_counter SET next_invoice = 1005");
  const Shop_Run next = shop(server.uri(), "Till 1", login("Cy", "C") + "c\nexit\n");
  EXPECT_EQ(next.status, 0) << next.diagnostics;
  EXPECT_EQ(invoiceNumberIn(next.output), 1005);

  // A credit note's number comes from the same counter: one above it stops
  // the shop too.
  server.execute(
      "INSERT INTO credit_notes (credit_note, invoice, issued_by, issued_role, reason, amount)"
      " VALUES (1010, 1000, 'ada'::bytea, '', 'r'::bytea, 0)");
  const Shop_Run behind = shop(server.uri(), "Till 1", "exit\n");
  EXPECT_EQ(behind.status, 1);
  EXPECT_NE(behind.diagnostics.find("says the next invoice is 1006, not above its highest number, "
                                    "1010: a checkout would give a number the book holds"),
            std::string::npos)
      << behind.diagnostics;
}

}  // namespace
