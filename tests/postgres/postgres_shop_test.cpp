// The built programs on a PostgreSQL book, for what only a book on a server
// has: the server stopped or restarted while a shop runs, a server that
// cannot be reached, and a URI whose password must not be shown.
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ServerBook/internal/pg_connection.h"
#include "dialogue_text.h"
#include "postgres_server.h"
#include "shop_process.h"
#include "system_log.h"
#include "test_shop.h"

namespace {

// A shop running on a book of a private cluster, whose server the test
// stops and starts.
class Server_Away_Test : public testing::Test {
 protected:
  void SetUp() override {
    writeShop(dir, Test_Shop().orderBook(database.uri()));
    shop = std::make_unique<Shop_Dialogue>(shopBinary(), dir);
    ASSERT_TRUE(shop->readUntil(kWelcome));
  }

  // Logs `name` in and adds the lamp, catalogue product 0.
  void visitWithALamp(const std::string& name) {
    ASSERT_TRUE(shop->type(login(name, "Street 1") + "a\n0\n"));
    ASSERT_TRUE(shop->readUntil(std::string("Product added.\n") + kMenu));
  }

  // Checks out, expecting invoice `invoice` for `name`.
  void checkoutSucceeds(const std::string& name, int invoice) {
    ASSERT_TRUE(shop->type("c\n"));
    ASSERT_TRUE(shop->readUntil(kWelcome));
    EXPECT_NE(shop->reply().find("Reciever Name > " + name + "\nDelivery Address > Street 1\n\n" +
                                 "Invoice Number: " + std::to_string(invoice) +
                                 "\nThank you for shopping\n"),
              std::string::npos)
        << shop->reply();
  }

  // Ends the shop; what it wrote on standard error was `diagnostics`.
  void finish(const std::string& diagnostics) {
    ASSERT_TRUE(shop->type("exit\n"));
    EXPECT_EQ(shop->finish(), 0);
    EXPECT_EQ(shop->diagnostics(), diagnostics);
  }

  Private_Cluster cluster;
  Test_Database database{cluster};
  Work_Dir dir;
  std::unique_ptr<Shop_Dialogue> shop;
};

TEST_F(Server_Away_Test, CheckoutWhileTheServerIsStoppedKeepsTheOrder) {
  ASSERT_NO_FATAL_FAILURE(visitWithALamp("Customer One"));
  cluster.halt();
  ASSERT_TRUE(shop->type("c\n"));
  ASSERT_TRUE(shop->readUntil(kMenuEnd));
  EXPECT_EQ(shop->reply().substr(0, shop->reply().find("\nWhat would")),
            std::string("\nCheckout order\n") + kOrderKept);
  // The order as it was.
  ASSERT_TRUE(shop->type("s\n"));
  ASSERT_TRUE(shop->readUntil(kMenuEnd));
  EXPECT_NE(shop->reply().find("[Number: 0][Name: Lamp][Model: L1][Price: $19.99]\n\n"
                               "Number of Products: 1\nTotal to Pay: 19.99\n"),
            std::string::npos)
      << shop->reply();
  cluster.resume();
  ASSERT_NO_FATAL_FAILURE(checkoutSucceeds("Customer One", 1000));
  const std::string diagnostics = shop->diagnostics();
  EXPECT_EQ(diagnostics.rfind(database.uri() + ": the order was not recorded (", 0), 0U)
      << diagnostics;
  ASSERT_NO_FATAL_FAILURE(finish(diagnostics));
  EXPECT_EQ(diagnostics.find('\n'), diagnostics.size() - 1) << diagnostics;
  EXPECT_NE(runProgram(ordersBinary(), {"show", "1000"}, dir, "")
                .output.find("[Number: 0][Name: Lamp][Model: L1][Price: $19.99]\n"),
            std::string::npos);
}

TEST_F(Server_Away_Test, CheckoutAfterARestartOfTheServerSucceeds) {
  ASSERT_NO_FATAL_FAILURE(visitWithALamp("Customer One"));
  ASSERT_NO_FATAL_FAILURE(checkoutSucceeds("Customer One", 1000));
  // The shop's connection dies with the server; the next checkout makes a
  // new one without a word.
  cluster.halt();
  cluster.resume();
  ASSERT_NO_FATAL_FAILURE(visitWithALamp("Customer Two"));
  ASSERT_NO_FATAL_FAILURE(checkoutSucceeds("Customer Two", 1001));
  ASSERT_NO_FATAL_FAILURE(finish(""));
}

// At a kiosk or over ssh standard error is the customer's screen: the reason
// a checkout failed, which names the server and its socket, goes to the
// system log (user.err, 1 * 8 + 3), and the screen holds only the dialogue.
TEST(PostgresShop, AtTheCustomersTerminalTheReasonGoesToTheSystemLog) {
  Private_Cluster cluster;
  Test_Database database{cluster};
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(database.uri()));
  const std::filesystem::path dev = dir.path() / "dev";
  std::filesystem::create_directory(dev);
  const Log_Listener log(dev / "log");
  ASSERT_TRUE(log.listening());
  Program_Start start;
  start.terminal = true;
  start.inChild = [&dev] {
    if (!useDevFolder(dev)) {
      _exit(kNoNamespace);
    }
  };
  Shop_Dialogue shop(shopBinary(), dir, start);
  ASSERT_TRUE(shop.started());
  std::string screen = shop.readThrough("Username > ");
  int status = 0;
  if (screen.empty() && (status = shop.wait(), !shop.timedOut()) && WIFEXITED(status) &&
      WEXITSTATUS(status) == kNoNamespace) {
    GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                    "namespace to make one in) for a /dev/log of its own";
  }
  EXPECT_TRUE(shop.type(std::string(kTestUser) + "\n"));
  screen += shop.readThrough("Password > ");
  EXPECT_TRUE(shop.type(std::string(kTestPassword) + "\nAda\nStreet 1\na\n0\n"));
  // The terminal ends each line with "\r\n".
  screen += shop.readThrough("Product added.\r\n\r\nWhat would you like to do?");
  screen += shop.readThrough("Option > ");
  cluster.halt();
  EXPECT_TRUE(shop.type("c\n"));
  screen += shop.readThrough("Checkout order");
  screen += shop.readThrough("Option > ");
  EXPECT_TRUE(shop.type("e\nexit\n"));
  status = shop.wait();
  ASSERT_FALSE(shop.timedOut());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  screen.erase(std::remove(screen.begin(), screen.end(), '\r'), screen.end());
  EXPECT_NE(screen.find(std::string("\nCheckout order\n") + kOrderKept + kMenu), std::string::npos)
      << screen;
  const std::string uri = database.uri();
  const std::string socketFolder = uri.substr(uri.find("host=") + 5);
  for (const std::string& inside :
       {std::string("postgresql://"), socketFolder, std::string("not recorded ("),
        std::string("connection"), std::string("server")}) {
    EXPECT_EQ(screen.find(inside), std::string::npos) << inside << " in:\n" << screen;
  }
  const std::vector<std::string> messages = log.messages();
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].rfind("<11>", 0), 0U) << messages[0];
  EXPECT_NE(messages[0].find("webshop[" + std::to_string(shop.process()) + "]: " + uri +
                             ": the order was not recorded ("),
            std::string::npos)
      << messages[0];
}

// Through sshd's door without a terminal (`ssh -T`) the shop runs on pipes
// with sshd's variables set, and standard error reaches the customer's
// screen as standard output does (here, on the same pipe): the reason a
// checkout failed goes to the system log, and the screen holds only the
// dialogue.
TEST(PostgresShop, AtAnSshDoorWithoutATerminalTheReasonGoesToTheSystemLog) {
  Private_Cluster cluster;
  Test_Database database{cluster};
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(database.uri()));
  const std::filesystem::path dev = dir.path() / "dev";
  std::filesystem::create_directory(dev);
  const Log_Listener log(dev / "log");
  ASSERT_TRUE(log.listening());
  Program_Start start;
  start.inChild = [&dev] {
    if (!useDevFolder(dev)) {
      _exit(kNoNamespace);
    }
    setenv("SSH_CONNECTION", "192.0.2.7 50112 192.0.2.1 22", 1);
    dup2(STDOUT_FILENO, STDERR_FILENO);
  };
  Shop_Dialogue shop(shopBinary(), dir, start);
  ASSERT_TRUE(shop.started());
  std::string screen = shop.readThrough("Username > ");
  int status = 0;
  if (screen.empty() && (status = shop.wait(), !shop.timedOut()) && WIFEXITED(status) &&
      WEXITSTATUS(status) == kNoNamespace) {
    GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                    "namespace to make one in) for a /dev/log of its own";
  }
  EXPECT_TRUE(shop.type(login("Ada", "Street 1") + "a\n0\n"));
  screen += shop.readThrough("Product added.\n\nWhat would you like to do?");
  screen += shop.readThrough("Option > ");
  cluster.halt();
  EXPECT_TRUE(shop.type("c\n"));
  screen += shop.readThrough("Checkout order");
  screen += shop.readThrough("Option > ");
  EXPECT_TRUE(shop.type("e\nexit\n"));
  status = shop.wait();
  ASSERT_FALSE(shop.timedOut());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(screen.find(std::string("\nCheckout order\n") + kOrderKept + kMenu), std::string::npos)
      << screen;
  const std::string uri = database.uri();
  for (const std::string& inside : {std::string("postgresql://"), std::string("not recorded ("),
                                    std::string("connection"), std::string("server")}) {
    EXPECT_EQ(screen.find(inside), std::string::npos) << inside << " in:\n" << screen;
  }
  const std::vector<std::string> messages = log.messages();
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_NE(messages[0].find("webshop[" + std::to_string(shop.process()) + "]: " + uri +
                             ": the order was not recorded ("),
            std::string::npos)
      << messages[0];
}

// What the book's server says beside its answers (here a trigger the owner
// put on the invoices, raising a NOTICE and a WARNING at each checkout)
// goes where the shop reports its faults, one line each with the severity
// and without the trigger's context: the system log at an ssh door, whose
// customer sees only the dialogue; standard error on the owner's pipes.
// libpq prints none of it itself.
TEST(PostgresShop, TheServersNoticesGoWhereTheShopReportsFaults) {
  const struct {
    const char* where;
    bool atDoor;
  } cases[] = {{"an ssh door without a terminal", true}, {"the owner's pipes", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    Test_Database database;
    // A collation version recorded where the cluster's locale has none
    // makes the server warn at each connect, the greeting's included.
    database.execute("UPDATE pg_database SET datcollversion = '1' WHERE datname = '" +
                     database.name() + "'");
    Work_Dir dir;
    writeShop(dir, Test_Shop().orderBook(database.uri()));
    const std::filesystem::path dev = dir.path() / "dev";
    std::filesystem::create_directory(dev);
    const Log_Listener log(dev / "log");
    ASSERT_TRUE(log.listening());
    Program_Start start;
    const bool atDoor = c.atDoor;
    start.inChild = [&dev, atDoor] {
      if (!useDevFolder(dev)) {
        _exit(kNoNamespace);
      }
      if (atDoor) {
        setenv("SSH_CONNECTION", "192.0.2.7 50112 192.0.2.1 22", 1);
        dup2(STDOUT_FILENO, STDERR_FILENO);
      }
    };
    Shop_Dialogue shop(shopBinary(), dir, start);
    ASSERT_TRUE(shop.started());
    std::string screen = shop.readThrough("Username > ");
    int status = 0;
    if (screen.empty() && (status = shop.wait(), !shop.timedOut()) && WIFEXITED(status) &&
        WEXITSTATUS(status) == kNoNamespace) {
      GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                      "namespace to make one in) for a /dev/log of its own";
    }
    // Past the book's check of its shape at the start.
    database.execute(
        "CREATE FUNCTION look() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " RAISE NOTICE 'invoice % is new', NEW.invoice;"
        " RAISE WARNING 'invoice % needs a look', NEW.invoice;"
        " RETURN NEW; END $$");
    database.execute(
        "CREATE TRIGGER look BEFORE INSERT ON invoices FOR EACH ROW EXECUTE FUNCTION look()");
    EXPECT_TRUE(shop.type(login("Ada", "Street 1") + "a\n0\nc\nexit\n"));
    status = shop.wait();
    ASSERT_FALSE(shop.timedOut());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    screen = shop.output();
    EXPECT_NE(screen.find("Invoice Number: 1000\nThank you for shopping\n"), std::string::npos)
        << screen;
    const std::string collation = database.uri() + ": WARNING from the server: database \"" +
                                  database.name() +
                                  "\" has no actual collation version, but a version was recorded";
    const std::string notice = database.uri() + ": NOTICE from the server: invoice 1000 is new";
    const std::string warning =
        database.uri() + ": WARNING from the server: invoice 1000 needs a look";
    const std::vector<std::string> messages = log.messages();
    if (c.atDoor) {
      for (const char* inside :
           {"collation", "invoice 1000 is new", "needs a look", "postgresql://"}) {
        EXPECT_EQ(screen.find(inside), std::string::npos) << inside << " in:\n" << screen;
      }
      ASSERT_EQ(messages.size(), 3U);
      const std::string program = "webshop[" + std::to_string(shop.process()) + "]: ";
      EXPECT_EQ(messages[0].rfind("<11>", 0), 0U) << messages[0];
      EXPECT_NE(messages[0].find(program + collation), std::string::npos) << messages[0];
      EXPECT_NE(messages[1].find(program + notice), std::string::npos) << messages[1];
      EXPECT_NE(messages[2].find(program + warning), std::string::npos) << messages[2];
      EXPECT_EQ(shop.diagnostics(), "");
    } else {
      EXPECT_EQ(messages.size(), 0U);
      EXPECT_EQ(shop.diagnostics(), collation + "\n" + notice + "\n" + warning + "\n");
    }
  }
}

// libpq warns on standard error itself about a password file that is no
// plain file or that others may read, at each connect: at the greeting and
// again in a checkout after the server came back. The shop keeps libpq
// from reading it, as libpq would, but silently: the customer's screen and
// standard error hold only the dialogue.
TEST(PostgresShop, LibpqsWarningsAboutThePasswordFileReachNoScreen) {
  const struct {
    const char* what;
    void (*make)(const Work_Dir& dir);
  } cases[] = {
      {"a file others may read",
       [](const Work_Dir& dir) {
         dir.write("pgpass", "*:*:*:*:secret\n");
         std::filesystem::permissions(dir.path() / "pgpass",
                                      std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write |
                                          std::filesystem::perms::others_read);
       }},
      {"a folder",
       [](const Work_Dir& dir) { std::filesystem::create_directory(dir.path() / "pgpass"); }},
  };
  Private_Cluster cluster;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Test_Database database{cluster};
    Work_Dir dir;
    writeShop(dir, Test_Shop().orderBook(database.uri()));
    c.make(dir);
    const std::string file = (dir.path() / "pgpass").string();
    Program_Start start;
    start.inChild = [&file] { setenv("PGPASSFILE", file.c_str(), 1); };
    Shop_Dialogue shop(shopBinary(), dir, start);
    ASSERT_TRUE(shop.started());
    EXPECT_TRUE(shop.type(login("Ada", "Street 1") + "a\n0\nc\n"));
    shop.readThrough("Thank you for shopping");
    // The server away and back: the next checkout connects again.
    cluster.halt();
    cluster.resume();
    EXPECT_TRUE(shop.type(login("Bob", "Street 2") + "a\n0\nc\nexit\n"));
    const int status = shop.wait();
    ASSERT_FALSE(shop.timedOut());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& screen = shop.output();
    EXPECT_EQ(screen.find("password file"), std::string::npos) << screen;
    EXPECT_EQ(shop.diagnostics(), "");
    EXPECT_NE(screen.find("Thank you for shopping"), screen.rfind("Thank you for shopping"))
        << screen;
  }
  // Where the connection fails, the warning joins its reason, in the
  // shop's one line.
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook("postgresql:///shop?host=/nonexistent/webshop-socket"));
  dir.write("pgpass", "*:*:*:*:secret\n");
  std::filesystem::permissions(dir.path() / "pgpass", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write |
                                                          std::filesystem::perms::group_read);
  const std::string file = (dir.path() / "pgpass").string();
  Program_Start start;
  start.inChild = [&file] { setenv("PGPASSFILE", file.c_str(), 1); };
  Shop_Dialogue shop(shopBinary(), dir, start);
  ASSERT_TRUE(shop.started());
  const int status = shop.wait();
  ASSERT_FALSE(shop.timedOut());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(shop.output(), "");
  const std::string line = shop.diagnostics();
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_NE(line.find("; the password file " + file +
                      " was not read: its group or others may read it; it must be u=rw (0600) or "
                      "less)\n"),
            std::string::npos)
      << line;
}

// Another session holds the invoice counter past the shop's timeout: the
// server cancels the checkout's statement, the order is kept, and once the
// counter is free the same order is recorded.
TEST(PostgresShop, CheckoutWaitingPastTheTimeoutKeepsTheOrder) {
  Test_Database database;
  // A longer timeout of the server's own must not let the statement run on
  // after the shop has said the order is kept.
  database.execute("ALTER DATABASE \"" + database.name() + "\" SET statement_timeout = '60s'");
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(database.uri()).set("orderBookTimeout", "1"));
  Shop_Dialogue shop(shopBinary(), dir);
  ASSERT_TRUE(shop.readUntil(kWelcome));
  ASSERT_TRUE(shop.type(login("Customer One", "Street 1") + "a\n0\n"));
  ASSERT_TRUE(shop.readUntil(std::string("Product added.\n") + kMenu));

  Pg_Connection holder(database.uri(), 5, 60, "");
  std::vector<Pg_Row> rows;
  Book_Status ran = holder.run("BEGIN", {}, rows);
  ASSERT_TRUE(ran.ok()) << ran.message();
  ran = holder.run("SELECT next_invoice FROM invoice_counter FOR UPDATE", {}, rows);
  ASSERT_TRUE(ran.ok()) << ran.message();
  ASSERT_TRUE(shop.type("c\n"));
  ASSERT_TRUE(shop.readUntil(kMenuEnd));
  EXPECT_EQ(shop.reply().substr(0, shop.reply().find("\nWhat would")),
            std::string("\nCheckout order\n") + kOrderKept);
  EXPECT_EQ(shop.diagnostics(), database.uri() +
                                    ": the order was not recorded (canceling statement due to "
                                    "statement timeout)\n");
  ran = holder.run("ROLLBACK", {}, rows);
  ASSERT_TRUE(ran.ok()) << ran.message();

  ASSERT_TRUE(shop.type("c\n"));
  ASSERT_TRUE(shop.readUntil(kWelcome));
  EXPECT_NE(shop.reply().find("Invoice Number: 1000\n"), std::string::npos) << shop.reply();
  ASSERT_TRUE(shop.type("exit\n"));
  EXPECT_EQ(shop.finish(), 0);
}

// Where libpq is not installed (the package only recommends it), a book on a
// server ends the start in one line that says what is missing; the check
// says the same.
TEST(PostgresShop, WithoutLibpqAServerBookIsRefusedInOneLine) {
  // The library as this process finds it, to be hidden from the shop.
  void* libpq = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(libpq, nullptr) << dlerror();
  link_map* loaded = nullptr;
  ASSERT_EQ(dlinfo(libpq, RTLD_DI_LINKMAP, &loaded), 0);
  const std::string library = std::filesystem::canonical(loaded->l_name).string();
  dlclose(libpq);
  Work_Dir dir;
  const std::string uri = "postgresql://till@/shop?host=/nonexistent/webshop-socket";
  writeShop(dir, Test_Shop().orderBook(uri));
  dir.write("no-library", "");
  const std::filesystem::path empty = dir.path() / "no-library";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--check"}}) {
    Program_Start start;
    start.arguments = arguments;
    start.inChild = [&empty, &library] {
      if (!bindInOwnNamespace(empty, library)) {
        _exit(kNoNamespace);
      }
    };
    Shop_Dialogue shop(shopBinary(), dir, start);
    ASSERT_TRUE(shop.started());
    const int status = shop.finish();
    if (status == kNoNamespace) {
      GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                      "namespace to make one in) to hide libpq in";
    }
    EXPECT_EQ(status, 1);
    const std::string diagnostics = shop.diagnostics();
    EXPECT_EQ(diagnostics.rfind(uri + ": cannot load libpq.so.5 (", 0), 0U) << diagnostics;
    const std::string hint = "); a book on a server needs libpq, Debian's package libpq5\n";
    ASSERT_GE(diagnostics.size(), hint.size());
    EXPECT_EQ(diagnostics.substr(diagnostics.size() - hint.size()), hint) << diagnostics;
    EXPECT_EQ(diagnostics.find('\n'), diagnostics.size() - 1) << diagnostics;
  }
}

TEST(PostgresShop, UnreachableServerEndsBothProgramsWithOneLine) {
  const std::string uri = "postgresql://till:Hush-42@/shop?host=/nonexistent/webshop-socket";
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(uri));
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    std::string prefix;  // how the program's messages start
  } kPrograms[] = {{shopBinary(), {}, ""}, {ordersBinary(), {"list"}, "webshop-orders: "}};
  for (const auto& program : kPrograms) {
    SCOPED_TRACE(program.program);
    const Shop_Run run = runProgram(program.program, program.arguments, dir, "exit\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(
        run.diagnostics.rfind(
            program.prefix + "postgresql://till:***@/shop?host=/nonexistent/webshop-socket: cannot "
                             "connect to the order book (",
            0),
        0U)
        << run.diagnostics;
    EXPECT_EQ(run.diagnostics.find("Hush-42"), std::string::npos) << run.diagnostics;
    EXPECT_EQ(run.diagnostics.find('\n'), run.diagnostics.size() - 1) << run.diagnostics;
  }
}

// The cluster trusts its superuser, so the URI's password (and the key's,
// with no key to open) goes unused; neither may be shown where the programs
// name the book.
TEST(PostgresShop, MessagesNameTheBookWithoutThePassword) {
  Test_Database database;
  const std::string uri = database.uri("webshop_admin:Hush-42") + "&sslpassword=Hush-43";
  const std::string shown = database.uri("webshop_admin:***") + "&sslpassword=***";
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(uri));
  const Shop_Run shop = runProgram(shopBinary(), dir, login("Ada", "Row 1") + "c\nexit\n");
  EXPECT_EQ(shop.status, 0);
  EXPECT_EQ(shop.diagnostics, "");
  const Shop_Run missing = runProgram(ordersBinary(), {"show", "1001"}, dir, "");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.diagnostics, "webshop-orders: " + shown + ": holds no invoice 1001\n");

  database.execute("UPDATE book_version SET version = 4");
  const std::string newer = shown +
                            ": holds an order book of schema version 4, written by a newer "
                            "webshop; this one reads version 3\n";
  const Shop_Run refused = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.diagnostics, newer);
  const Shop_Run unread = runProgram(ordersBinary(), {"--book", uri, "list"}, dir, "");
  EXPECT_EQ(unread.status, 1);
  EXPECT_EQ(unread.diagnostics, "webshop-orders: " + newer);
}

// Makes a till's account on the book in `database` with the rights that the
// guides of versions 1 and 2 gave a till. Returns that account's name.
std::string makeTillAccount(const Test_Database& database) {
  const std::string till = database.name() + "_till";
  database.execute("CREATE ROLE " + till + " LOGIN");
  for (const std::string& grant : {
           "GRANT SELECT ON book_version TO " + till,
           "GRANT SELECT, UPDATE ON invoice_counter TO " + till,
           "GRANT INSERT, SELECT (invoice, checkout) ON invoices TO " + till,
           "GRANT INSERT ON invoice_lines TO " + till,
       }) {
    database.execute(grant);
  }
  return till;
}

// Makes `database` the version 1 book of tests/fixtures/book-v1/postgres.sql,
// the dump of a book that the shop before exact amounts made through real
// checkouts, with a till's account that has the rights version 1's README
// gave a till. Returns that account's name.
std::string loadVersionOneBook(const Test_Database& database) {
  database.executeScript(readFile(testsDir() / "fixtures" / "book-v1" / "postgres.sql"));
  return makeTillAccount(database);
}

// A book of an earlier version on the server (tests/fixtures/book-v1 and
// book-v2, postgres.sql): a till's account with the rights that version's
// guide gave it cannot upgrade it, says so in one line and leaves it as it
// was; the owner's account upgrades it at its shop's start, after which
// the till records on from the book's highest number.
TEST(PostgresShop, EarlierBookIsUpgradedByTheTablesOwnerOnly) {
  const struct {
    int version;
    const char* fixture;
    int next;  // the first invoice after the upgrade
  } cases[] = {{1, "book-v1", 1004}, {2, "book-v2", 1005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string version = std::to_string(c.version);
    Test_Database database;
    database.executeScript(readFile(testsDir() / "fixtures" / c.fixture / "postgres.sql"));
    const std::string till = makeTillAccount(database);
    Work_Dir dir;
    writeShop(dir, Test_Shop().orderBook(database.uri(till)));
    const Shop_Run unread = runProgram(ordersBinary(), {"--book", database.uri(), "list"}, dir, "");
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(unread.diagnostics, "webshop-orders: " + database.uri() +
                                      ": is an order book of schema version " + version +
                                      ": start a shop of this release on it once to upgrade it\n");

    const std::string before = Postgres_Cluster::shared().dump(database.name());
    const Shop_Run refused = runProgram(shopBinary(), dir, "exit\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
    const std::string start = database.uri(till) + ": is an order book of schema version " +
                              version + ", which this account may not upgrade (";
    const std::string end =
        "); start a shop of this release on it once with the account that owns its tables\n";
    EXPECT_EQ(refused.diagnostics.rfind(start, 0), 0U) << refused.diagnostics;
    EXPECT_GE(refused.diagnostics.size(), start.size() + end.size());
    EXPECT_EQ(refused.diagnostics.substr(refused.diagnostics.size() - end.size()), end)
        << refused.diagnostics;
    EXPECT_NE(refused.diagnostics.find("permission denied"), std::string::npos)
        << refused.diagnostics;
    EXPECT_EQ(refused.diagnostics.find('\n'), refused.diagnostics.size() - 1);
    EXPECT_EQ(Postgres_Cluster::shared().dump(database.name()), before);

    Work_Dir owner;
    writeShop(owner, Test_Shop().orderBook(database.uri()));
    const Shop_Run upgraded = runProgram(shopBinary(), owner, "exit\n");
    EXPECT_EQ(upgraded.status, 0);
    EXPECT_EQ(upgraded.diagnostics, "");
    const Shop_Run sold = runProgram(shopBinary(), dir, login("Ada", "Row 1") + "a\n0\nc\nexit\n");
    EXPECT_EQ(sold.status, 0);
    EXPECT_EQ(sold.diagnostics, "");
    EXPECT_NE(sold.output.find("Invoice Number: " + std::to_string(c.next) + "\n"),
              std::string::npos)
        << sold.output;
    EXPECT_EQ(Postgres_Cluster::shared().checkBook(database.name()), "ok");

    const Shop_Run csv = runProgram(ordersBinary(), {"csv", "--raw"}, owner, "");
    EXPECT_EQ(csv.status, 0) << csv.diagnostics;
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(withTimesAsT(csv.output),
              withInvoiceKind(readFile(testsDir() / "fixtures" / c.fixture / "upgraded.csv")) +
                  std::to_string(c.next) + ",T,Ada,Row 1," + std::string(host).substr(0, 64) +
                  ",0,Lamp,L1,19.99,19.99,invoice,\n");
    // Exact amounts, and no till for the invoices of before tills.
    Pg_Connection connection(database.uri(), 10, 60, "");
    std::vector<Pg_Row> rows;
    const Book_Status ran = connection.run(
        "SELECT (SELECT version FROM book_version),"
        " (SELECT data_type FROM information_schema.columns"
        "  WHERE table_name = 'invoice_lines' AND column_name = 'price'),"
        " (SELECT count(*) FROM invoices WHERE till = ''::bytea)",
        {}, rows);
    ASSERT_TRUE(ran.ok()) << ran.message();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0][0].value_or(""), "3");
    EXPECT_EQ(rows[0][1].value_or(""), "numeric");
    if (c.version == 1) {
      EXPECT_EQ(rows[0][2].value_or(""), "4");
    }
    database.execute("DROP OWNED BY " + till);
    Postgres_Cluster::shared().execute("postgres", "DROP ROLE " + till);
  }
}

// A database that says it is a version 1 book but has another shape (here a
// trigger that would drop every new invoice) is refused in one line before
// the upgrade changes anything in it.
TEST(PostgresShop, VersionOneBookOfAnotherShapeIsRefusedUnchanged) {
  Test_Database database;
  const std::string till = loadVersionOneBook(database);
  database.execute(
      "CREATE FUNCTION gone() RETURNS trigger LANGUAGE plpgsql AS"
      " $$ BEGIN DELETE FROM invoices WHERE invoice = NEW.invoice; RETURN NULL; END $$");
  database.execute(
      "CREATE TRIGGER gone AFTER INSERT ON invoices FOR EACH ROW EXECUTE FUNCTION gone()");
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(database.uri()));
  const Shop_Run refused = runProgram(shopBinary(), dir, "exit\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "");
  EXPECT_EQ(refused.diagnostics, database.uri() +
                                     ": is not an order book of schema version 1, though it says "
                                     "so: it has trigger invoices gone, which such a book has "
                                     "not\n");
  const Shop_Run unread = runProgram(ordersBinary(), {"--book", database.uri(), "list"}, dir, "");
  EXPECT_EQ(unread.diagnostics, "webshop-orders: " + database.uri() +
                                    ": is an order book of schema version 1: start a shop of this "
                                    "release on it once to upgrade it\n");
  database.execute("DROP OWNED BY " + till);
  Postgres_Cluster::shared().execute("postgres", "DROP ROLE " + till);
}

// webshop --check on a book on the server: a book of version 1 or 2 that
// the start would upgrade is told so with status 1, one that it could not
// upgrade or make is told why, a good book passes; and each is left as it
// was, to the last byte of its dump (no table made, no version stamped).
TEST(PostgresShop, CheckOfAServerBookTellsWhatTheStartWouldDoAndChangesNothing) {
  Test_Database versionTwo;
  versionTwo.executeScript(readFile(testsDir() / "fixtures" / "book-v2" / "postgres.sql"));
  const std::string till = makeTillAccount(versionTwo);
  Test_Database versionOne;
  versionOne.executeScript(readFile(testsDir() / "fixtures" / "book-v1" / "postgres.sql"));
  Test_Database empty;
  const std::string stranger = empty.name() + "_stranger";
  empty.execute("CREATE ROLE " + stranger + " LOGIN");
  empty.execute("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
  Test_Database current;
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook(current.uri()));
  ASSERT_EQ(runProgram(shopBinary(), dir, login("Ann", "A") + "a\n0\nc\nexit\n").status, 0);

  const struct {
    const char* what;
    const Test_Database& database;
    std::string uri;
    std::string problem;  // empty when the start would be clean
  } cases[] = {
      {"version 2, the owner's account", versionTwo, versionTwo.uri(),
       versionTwo.uri() + ": would upgrade the book from version 2 to 3 at the first start"},
      {"version 2, a till's account", versionTwo, versionTwo.uri(till),
       versionTwo.uri(till) +
           ": is an order book of schema version 2, which this account may not upgrade (it "
           "does not own the book's tables); start a shop of this release on it once with the "
           "account that owns its tables"},
      {"version 1, the owner's account", versionOne, versionOne.uri(),
       versionOne.uri() + ": would upgrade the book from version 1 to 3 at the first start"},
      {"no book, an account that may make one", empty, empty.uri(), ""},
      {"no book, an account that may not", empty, empty.uri(stranger),
       empty.uri(stranger) +
           ": holds no order book, and its account may not make one (it needs CREATE on the "
           "schema its search path names first)"},
      {"this release's book", current, current.uri(), ""},
  };
  // The dump of a book; of the database without one, the names of what it
  // holds beyond the server's own catalogs (none).
  const auto stateOf = [&](const Test_Database& database) {
    if (&database != &empty) {
      return Postgres_Cluster::shared().dump(database.name());
    }
    Pg_Connection connection(database.uri(), 10, 60, "");
    std::vector<Pg_Row> rows;
    EXPECT_TRUE(connection
                    .run("SELECT coalesce(string_agg(relname, ','), 'nothing') FROM pg_class"
                         " WHERE relnamespace = 'public'::regnamespace",
                         {}, rows)
                    .ok());
    return rows.size() == 1 ? rows[0][0].value_or("") : std::string("unread");
  };
  ASSERT_EQ(stateOf(empty), "nothing");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = stateOf(c.database);
    writeShop(dir, Test_Shop().orderBook(c.uri));
    const Shop_Run check = runProgram(shopBinary(), {"--check"}, dir, "");
    EXPECT_EQ(check.status, c.problem.empty() ? 0 : 1);
    EXPECT_EQ(check.diagnostics, c.problem.empty() ? "" : c.problem + "\n");
    EXPECT_EQ(check.output.rfind(c.problem.empty() ? "webshop --check: the shop would start cleanly"
                                                   : "webshop --check: 1 problem found\n",
                                 0),
              0U)
        << check.output;
    EXPECT_EQ(stateOf(c.database), before);
  }
  // What the check said of the version 2 book is what the start does.
  writeShop(dir, Test_Shop().orderBook(versionTwo.uri()));
  EXPECT_EQ(runProgram(shopBinary(), dir, "exit\n").status, 0);
  const Shop_Run upgraded = runProgram(shopBinary(), {"--check"}, dir, "");
  EXPECT_EQ(upgraded.status, 0) << upgraded.diagnostics;

  versionTwo.execute("DROP OWNED BY " + till);
  empty.execute("DROP OWNED BY " + stranger);
  for (const std::string& role : {till, stranger}) {
    Postgres_Cluster::shared().execute("postgres", "DROP ROLE " + role);
  }
}

}  // namespace
