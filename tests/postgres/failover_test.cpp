// A book on a replicated server: the shop writes only where a failover
// cannot lose a printed invoice (a primary that commits synchronously to its
// standby), tills move to the promoted standby by themselves, no number is
// printed twice, and a till never follows a book that went backwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/postgres_order_book.h"
#include "dialogue_text.h"
#include "postgres_server.h"
#include "shop_process.h"
#include "test_shop.h"

namespace {

constexpr char kAsynchronous[] =
    ": refused as the order book (the server replicates asynchronously, so a failover could "
    "lose printed invoices: set synchronous_standby_names on the primary (for instance to "
    "'*'); see the administrator guide on failover)\n";

// The first value of the first row of `sql` in the cluster's database
// "postgres", as its superuser; "" when there is none.
std::string ask(const Postgres_Cluster& cluster, const std::string& sql) {
  Pg_Connection connection(cluster.uri("postgres"), 5, 10, "");
  std::vector<Pg_Row> rows;
  const Book_Status ran = connection.run(sql, {}, rows);
  if (!ran.ok()) {
    throw std::runtime_error(sql + ": " + ran.message());
  }
  return rows.empty() || rows[0].empty() ? "" : rows[0][0].value_or("");
}

// What `sql` answers once it answers `expected`, asked again for a bounded
// while: what a standby shows, and what a cancelled statement leaves, comes
// a moment after the statement that caused it.
std::string eventually(const Postgres_Cluster& cluster, const std::string& sql,
                       const std::string& expected) {
  std::string answer;
  for (int tries = 0; tries < 500; ++tries) {
    answer = ask(cluster, sql);
    if (answer == expected) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return answer;
}

void awaitSynchronousStandby(const Postgres_Cluster& primary) {
  if (eventually(primary, "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'",
                 "1") != "1") {
    throw std::runtime_error("no synchronous standby streams to the primary");
  }
}

// Makes `primary` commit synchronously to any standby, and waits until one
// streams to it as such.
void requireSynchronousStandby(const Postgres_Cluster& primary) {
  primary.execute("postgres", "ALTER SYSTEM SET synchronous_standby_names = '*'");
  primary.execute("postgres", "SELECT pg_reload_conf()");
  awaitSynchronousStandby(primary);
}

// Why a standby cannot be made here, or "" when it can: the cluster CTest
// starts, and the server's pg_basebackup beside its initdb.
std::string whyNoStandby() {
  if (!Postgres_Cluster::shared().running()) {
    return "no PostgreSQL server here (cluster.sh found no initdb and pg_ctl)";
  }
  std::error_code ignored;
  for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
    if (std::filesystem::exists(version.path() / "bin" / "pg_basebackup")) {
      return "";
    }
  }
  return "no pg_basebackup in /usr/lib/postgresql/*/bin to make a standby with";
}

#define SKIP_WITHOUT_STANDBY()                                \
  if (const std::string why = whyNoStandby(); !why.empty()) { \
    GTEST_SKIP() << why;                                      \
  }

std::string twoServers(const Postgres_Cluster& first, const Postgres_Cluster& second) {
  return "postgresql://webshop_admin@/postgres?host=" + first.socketFolder() + "," +
         second.socketFolder();
}

Book_Order order(const std::string& customer) {
  Book_Order made;
  made.till = "till";
  made.customerName = customer;
  made.address = "Street 1";
  return made;
}

// A server with no synchronous standby is refused, as orderBookFailover
// says the book is replicated or as the URI names two servers; a start and
// the check say so in the same line.
TEST(FailoverTest, AsynchronousPrimaryIsRefusedNamingTheSetting) {
  if (!Postgres_Cluster::shared().running()) {
    GTEST_SKIP() << "no PostgreSQL server here (cluster.sh found no initdb and pg_ctl)";
  }
  Test_Database database;
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(database.uri()).set("orderBookFailover", "yes"));
  const Shop_Run start = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(start.status, 1);
  EXPECT_EQ(start.output, "");
  EXPECT_EQ(start.diagnostics, database.uri() + kAsynchronous);
  const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.diagnostics, database.uri() + kAsynchronous);
  // Without the setting, the one server is written to as before.
  writeShop(dir, Test_Shop().orderBook(database.uri()).set("orderBookFailover", "no"));
  EXPECT_EQ(runProgram(shopBinary(), {"--check"}, dir, "").status, 0);

  // Of two servers, each is named with its answer.
  const std::string socket = Postgres_Cluster::shared().socketFolder();
  const std::string two = database.uri() + ",/nonexistent/webshop-socket";
  const auto opened = openPostgresOrderBook(two, 1, 0);
  ASSERT_FALSE(opened.ok());
  const std::string& message = opened.message();
  EXPECT_EQ(message.rfind(two + ": refused as the order book (" + socket +
                              ": the server replicates asynchronously, ",
                          0),
            0U)
      << message;
  EXPECT_NE(message.find("; /nonexistent/webshop-socket: "), std::string::npos) << message;
  EXPECT_NE(message.find(" (tried 2 of the URI's 2 servers))"), std::string::npos) << message;
}

// A commit waits for the standby, whatever the database's default level,
// for no longer than the shop's timeout: the shop cancels the wait, the
// order is kept, and once the standby is back the same order gets the same
// number, found by its mark.
TEST(FailoverTest, WaitForTheStandbyIsBoundedAndTheOrderFoundAgain) {
  SKIP_WITHOUT_STANDBY();
  Private_Cluster primary;
  Private_Cluster standby(&primary);
  requireSynchronousStandby(primary);
  primary.execute("postgres", "ALTER DATABASE postgres SET synchronous_commit = local");
  const auto opened = openPostgresOrderBook(primary.uri("postgres"), 1, 0, true);
  ASSERT_TRUE(opened.ok()) << opened.message();
  Order_Book& book = *opened.value();
  Book_Result<int> recorded = book.record(order("Ada"));
  ASSERT_TRUE(recorded.ok()) << recorded.message();
  EXPECT_EQ(recorded.value(), 1000);

  standby.halt();
  recorded = book.record(order("Grace"));
  EXPECT_EQ(recorded.code(), Book_Status::Code::uncertain) << recorded.message();
  // Cancelled, the wait ended: the primary alone holds the invoice, and
  // its counter's row is free.
  EXPECT_EQ(eventually(primary, "SELECT count(*) FROM invoices", "2"), "2");
  EXPECT_EQ(ask(primary, "SELECT next_invoice FROM invoice_counter FOR UPDATE NOWAIT"), "1002");

  standby.resume();
  awaitSynchronousStandby(primary);
  recorded = book.record(order("Grace"));
  ASSERT_TRUE(recorded.ok()) << recorded.message();
  EXPECT_EQ(recorded.value(), 1001);
  EXPECT_EQ(eventually(standby, "SELECT count(*) FROM invoices", "2"), "2");
}

// A statement that the server cancels at the shop's timeout on a replicated
// book (a counter held, a server frozen with its sessions alive) ends the
// connection: the next checkout connects afresh and takes whichever server
// takes writes then.
TEST(FailoverTest, StatementTimeoutOnAReplicatedBookConnectsAfresh) {
  SKIP_WITHOUT_STANDBY();
  Private_Cluster primary;
  Private_Cluster standby(&primary);
  requireSynchronousStandby(primary);
  // The server's timeout of 1 s comes well before the shop's own grace.
  const auto opened = openPostgresOrderBook(twoServers(primary, standby), 1);
  ASSERT_TRUE(opened.ok()) << opened.message();
  Order_Book& book = *opened.value();
  ASSERT_EQ(book.record(order("Ada")).value(), 1000);
  const std::string tills =
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'webshop'"
      " AND pid <> pg_backend_pid()";
  EXPECT_EQ(ask(primary, tills), "1");

  // Another session (of the same application name) holds the counter.
  Pg_Connection holder(primary.uri("postgres"), 5, 60, "");
  std::vector<Pg_Row> rows;
  ASSERT_TRUE(holder.run("SELECT pg_backend_pid()", {}, rows).ok());
  const std::string others = tills + " AND pid <> " + rows[0][0].value_or("0");
  ASSERT_TRUE(holder.run("BEGIN", {}, rows).ok());
  ASSERT_TRUE(holder.run("SELECT next_invoice FROM invoice_counter FOR UPDATE", {}, rows).ok());
  const Book_Result<int> recorded = book.record(order("Grace"));
  EXPECT_EQ(recorded.code(), Book_Status::Code::failed) << recorded.message();
  EXPECT_NE(recorded.message().find("canceling statement due to statement timeout"),
            std::string::npos)
      << recorded.message();
  EXPECT_EQ(eventually(primary, others, "0"), "0");
  ASSERT_TRUE(holder.run("ROLLBACK", {}, rows).ok());
  EXPECT_EQ(book.record(order("Grace")).value(), 1001);
}

// One till of the shop, run as the built program.
class Till {
 public:
  Till(const Work_Dir& dir, std::string customer)
      : shop(shopBinary(), dir), customer(std::move(customer)) {}

  bool welcomed() { return shop.readUntil(kWelcome); }

  // Starts a checkout: of a new order with a lamp, or of the kept one.
  bool startCheckout() {
    if (!kept) {
      ++orders;
      if (!shop.type(login(customer + " " + std::to_string(orders), "Street 1") + "a\n0\n") ||
          !shop.readUntil(std::string("Product added.\n") + kMenu)) {
        return false;
      }
    }
    return shop.type("c\n");
  }

  // Reads the checkout's answer: true when an invoice was printed.
  bool printed() {
    shop.readThrough("Checkout order\n");
    const std::string line = shop.readThrough("\n");
    kept = line == kOrderKept;
    if (kept) {
      EXPECT_TRUE(shop.readUntil(kMenuEnd));
      return false;
    }
    EXPECT_TRUE(shop.readUntil(kWelcome)) << line;
    const std::string text = line + shop.reply();
    const std::size_t at = text.find("Invoice Number: ");
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) {
      numbers.push_back(std::stoi(text.substr(at + 16)));
    }
    return true;
  }

  bool hasKeptOrder() const { return kept; }
  const std::vector<int>& printedNumbers() const { return numbers; }
  std::string diagnostics() const { return shop.diagnostics(); }
  int finish() {
    shop.type("exit\n");
    return shop.finish();
  }

 private:
  Shop_Dialogue shop;
  std::string customer;
  int orders = 0;
  bool kept = false;
  std::vector<int> numbers;
};

// Every till checks out at once; returns how many printed an invoice.
// `meanwhile` runs once every checkout has been typed.
int checkoutRound(std::vector<std::unique_ptr<Till>>& tills,
                  const std::function<void()>& meanwhile) {
  for (auto& till : tills) {
    EXPECT_TRUE(till->startCheckout());
  }
  meanwhile();
  int printed = 0;
  for (auto& till : tills) {
    printed += till->printed() ? 1 : 0;
  }
  return printed;
}

// Three tills on a primary and its synchronous standby, named both in the
// URI; the primary crashes in the middle of their checkouts and the
// standby is promoted. Until the promoted server has a synchronous standby
// of its own, the tills print nothing; then they go on by themselves, pass
// by the old primary when it comes back, and every number printed is in the
// promoted book, none twice.
TEST(FailoverTest, TillsThroughAFailoverPrintEveryNumberOnceIntoThePromotedBook) {
  SKIP_WITHOUT_STANDBY();
  Private_Cluster primary;
  Private_Cluster standby(&primary);
  requireSynchronousStandby(primary);
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(twoServers(primary, standby)).set("orderBookTimeout", "1"));
  std::vector<std::unique_ptr<Till>> tills;
  for (const char* customer : {"Ada", "Grace", "Edsger"}) {
    tills.push_back(std::make_unique<Till>(dir, customer));
    ASSERT_TRUE(tills.back()->welcomed());
  }
  const auto nothing = [] {};
  EXPECT_EQ(checkoutRound(tills, nothing), 3);
  EXPECT_EQ(checkoutRound(tills, nothing), 3);

  // The crash lands while the checkouts run, or before or after them.
  checkoutRound(tills, [&primary] { primary.crash(); });
  standby.promote();
  // Promoted, the standby replicates to nobody: refused.
  EXPECT_EQ(checkoutRound(tills, nothing), 0);
  for (auto& till : tills) {
    EXPECT_NE(till->diagnostics().find("synchronous_standby_names"), std::string::npos)
        << till->diagnostics();
  }
  // A new standby of the promoted server, and the tills go on.
  Private_Cluster second(&standby);
  requireSynchronousStandby(standby);
  EXPECT_EQ(checkoutRound(tills, nothing), 3);
  EXPECT_EQ(checkoutRound(tills, nothing), 3);

  // The old primary comes back, unfenced, on its old timeline, and the
  // tills' connections end: they pass it by for the promoted server.
  primary.resume();
  ask(standby,
      "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = "
      "'webshop' AND pid <> pg_backend_pid()");
  EXPECT_EQ(checkoutRound(tills, nothing), 3);

  std::vector<int> printed;
  for (auto& till : tills) {
    EXPECT_FALSE(till->hasKeptOrder());
    printed.insert(printed.end(), till->printedNumbers().begin(), till->printedNumbers().end());
    EXPECT_EQ(till->finish(), 0);
  }
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(std::adjacent_find(printed.begin(), printed.end()), printed.end())
      << "a number was printed twice";
  std::string expected;
  for (const int number : printed) {
    expected += (expected.empty() ? "" : ",") + std::to_string(number);
  }
  // The promoted book holds exactly the invoices printed: none lost, none
  // recorded that a customer was told was not.
  EXPECT_EQ(ask(standby, "SELECT string_agg(invoice::text, ',' ORDER BY invoice) FROM invoices"),
            expected);
}

// A till that printed up to 1001 is pointed at a book whose next number is
// 1001 again (as a restored backup, or a stale primary, would be): the
// checkout rolls back, the order is not recorded there, and the till writes
// to that server no more.
TEST(FailoverTest, TillNeverFollowsABookBackwards) {
  if (!Postgres_Cluster::shared().running()) {
    GTEST_SKIP() << "no PostgreSQL server here (cluster.sh found no initdb and pg_ctl)";
  }
  Test_Database database;
  const auto opened = openPostgresOrderBook(database.uri(), 1, 0);
  ASSERT_TRUE(opened.ok()) << opened.message();
  Order_Book& book = *opened.value();
  EXPECT_EQ(book.record(order("Ada")).value(), 1000);
  EXPECT_EQ(book.record(order("Grace")).value(), 1001);
  database.execute("DELETE FROM invoices WHERE invoice = 1001");
  database.execute("UPDATE invoice_counter SET next_invoice = 1001");
  const std::string backwards =
      ": the order was not recorded (the server's next invoice number is not above 1001, the "
      "highest this till has printed: its book went backwards (a stale primary, a restored "
      "backup or another database), so this till writes to it no more)";
  Book_Result<int> recorded = book.record(order("Edsger"));
  EXPECT_EQ(recorded.code(), Book_Status::Code::failed);
  EXPECT_EQ(recorded.message(), database.uri() + backwards);
  // Rolled back: the counter as it was, no invoice added.
  Pg_Connection reader(database.uri(), 5, 10, "");
  std::vector<Pg_Row> rows;
  ASSERT_TRUE(reader
                  .run("SELECT next_invoice, (SELECT count(*) FROM invoices) FROM "
                       "invoice_counter",
                       {}, rows)
                  .ok());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0][0].value_or(""), "1001");
  EXPECT_EQ(rows[0][1].value_or(""), "1");
  // Not written to again, even once its counter is past the till's.
  database.execute("UPDATE invoice_counter SET next_invoice = 2000");
  recorded = book.record(order("Edsger"));
  EXPECT_EQ(recorded.code(), Book_Status::Code::failed);
  EXPECT_EQ(recorded.message(), database.uri() +
                                    ": the order was not recorded (its book went backwards, so "
                                    "this till writes to it no more)");
}

}  // namespace
