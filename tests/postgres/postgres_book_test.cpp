// The order book on a PostgreSQL server, through the book's interface: what
// only this kind has (the server's accounts and rights, a lost answer to a
// checkout, a server that goes away). The behaviour both kinds share is
// tested, as one table, against both; what needs no server, in
// postgres_uri_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ServerBook/postgres_order_book.h"
#include "postgres_server.h"

namespace {

constexpr int kTimeoutSeconds = 5;

// The book that `result` opened, or nullptr; `reason` takes its message.
template <typename Book>
std::unique_ptr<Book> opened(Book_Result<std::unique_ptr<Book>> result, std::string& reason) {
  reason = result.message();
  return std::move(result.value());
}

// The invoice number that `result` recorded, or -1; `reason` takes its message.
int recorded(const Book_Result<int>& result, std::string& reason) {
  reason = result.message();
  return result.ok() ? result.value() : -1;
}

// The amount a catalogue word spells.
Money amount(const char* word) {
  Money read;
  EXPECT_EQ(Money::parse(word, read), Money::Parse_Result::exact) << word;
  return read;
}

Book_Order sampleOrder(const std::string& name) {
  Book_Order order;
  order.customerName = name;
  order.address = "12 Analytical Row";
  order.lines = {{0, "Desk_Lamp", "LX-200", "19.99", amount("19.99")},
                 {3, "Server_Rack", "SR-42U", "1200", amount("1200")}};
  order.totalText = "1219.99";
  order.total = amount("1219.99");
  order.till = "Front desk";
  return order;
}

std::vector<Book_Invoice> allInvoices(const std::string& uri) {
  std::string reason;
  auto reader = opened(openPostgresOrderBookReader(uri), reason);
  EXPECT_NE(reader, nullptr) << reason;
  std::vector<Book_Invoice> invoices;
  if (reader) {
    const Book_Status read = reader->forEachInvoice(
        [&invoices](const Book_Invoice& invoice) { invoices.push_back(invoice); });
    EXPECT_TRUE(read.ok()) << read.message();
  }
  return invoices;
}

void expectSameOrder(const Book_Order& expected, const Book_Order& actual) {
  EXPECT_EQ(expected.customerName, actual.customerName);
  EXPECT_EQ(expected.address, actual.address);
  EXPECT_EQ(expected.totalText, actual.totalText);
  EXPECT_EQ(expected.total, actual.total);
  EXPECT_EQ(expected.till, actual.till);
  ASSERT_EQ(expected.lines.size(), actual.lines.size());
  for (std::size_t counter = 0; counter < expected.lines.size(); ++counter) {
    EXPECT_EQ(expected.lines[counter].slot, actual.lines[counter].slot);
    EXPECT_EQ(expected.lines[counter].product, actual.lines[counter].product);
    EXPECT_EQ(expected.lines[counter].model, actual.lines[counter].model);
    EXPECT_EQ(expected.lines[counter].priceText, actual.lines[counter].priceText);
    EXPECT_EQ(expected.lines[counter].price, actual.lines[counter].price);
  }
}

TEST(PostgresBook, WrongPasswordIsRefusedWithoutShowingIt) {
  // The cluster asks webshop_password for its password; "Wrong-pw" is not it.
  Test_Database database;
  const std::string uri = database.uri("webshop_password:Wrong-pw");
  std::string reason;
  EXPECT_EQ(opened(openPostgresOrderBook(uri, kTimeoutSeconds), reason), nullptr);
  EXPECT_NE(reason.find("password authentication failed"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("Wrong-pw"), std::string::npos) << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
}

TEST(PostgresBook, KeepsEveryByteOfTheTexts) {
  Test_Database database;
  // Whatever form the server writes bytea in by default.
  database.execute("ALTER DATABASE \"" + database.name() + "\" SET bytea_output = 'escape'");
  std::string reason;
  auto book = opened(openPostgresOrderBook(database.uri(), kTimeoutSeconds), reason);
  ASSERT_NE(book, nullptr) << reason;
  Book_Order order;
  // Bytes that are no UTF-8, and those that array and string literals quote.
  order.customerName = std::string("Z\xc3\xa4h \xff\xfe \"quoted\" back\\slash {a,b}", 33);
  order.address = std::string("\x1b[2J\x01\x7f 'x'", 11);
  order.till = std::string("T\xff\x00{\"1\"}", 7);
  // Amounts at the ends of the range and the finest one.
  order.lines = {{0, "Lamp_\xe2\x82\xac", "{\"M\\\"}", "1e+10", amount("1e10")},
                 {7, "NULL", "NULL,", "0.000001", amount("0.000001")},
                 {99, "Free", "F-0", "-9999999999.999999", amount("-9999999999.999999")}};
  order.totalText = "0.000002";
  order.total = amount("0.000002");
  EXPECT_EQ(recorded(book->record(order), reason), 1000) << reason;
  EXPECT_EQ(recorded(book->record(Book_Order{}), reason), 1001) << reason;
  const std::vector<Book_Invoice> invoices = allInvoices(database.uri());
  ASSERT_EQ(invoices.size(), 2U);
  EXPECT_EQ(invoices[0].invoice, 1000);
  expectSameOrder(order, invoices[0].order);
  EXPECT_EQ(invoices[1].invoice, 1001);
  expectSameOrder(Book_Order{}, invoices[1].order);
}

TEST(PostgresBook, RefusesASchemaOfAnotherVersion) {
  const struct {
    const char* change;
    const char* reason;
  } kCases[] = {
      {"UPDATE book_version SET version = 4",
       ": holds an order book of schema version 4, written by a newer webshop; this one reads "
       "version 3"},
      {"UPDATE book_version SET version = 0", ": holds an order book of unknown schema version 0"},
      {"INSERT INTO book_version VALUES (1)",
       ": cannot be used as the order book (its book_version table does not hold one version)"},
  };
  for (const auto& testCase : kCases) {
    Test_Database database;
    std::string reason;
    ASSERT_NE(opened(openPostgresOrderBook(database.uri(), kTimeoutSeconds), reason), nullptr)
        << reason;
    database.execute(testCase.change);
    EXPECT_EQ(opened(openPostgresOrderBook(database.uri(), kTimeoutSeconds), reason), nullptr);
    EXPECT_EQ(reason, database.uri() + testCase.reason);
    EXPECT_EQ(opened(openPostgresOrderBookReader(database.uri()), reason), nullptr);
    EXPECT_EQ(reason, database.uri() + testCase.reason);
  }
}

TEST(PostgresBook, ReaderFindsNoBookInAnEmptyDatabase) {
  Test_Database database;
  std::string reason;
  EXPECT_EQ(opened(openPostgresOrderBookReader(database.uri()), reason), nullptr);
  EXPECT_EQ(reason, database.uri() + ": holds no order book");
}

// The accounts and rights that docs/administrator-guide.md gives a shop's tills and its owner.
class Least_Rights : public testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    ASSERT_NE(opened(openPostgresOrderBook(database.uri(), kTimeoutSeconds), reason), nullptr)
        << reason;
    for (const char* role : {"till", "owner"}) {
      const std::string name = database.name() + "_" + role;
      database.execute("CREATE ROLE " + name + " LOGIN");
    }
    const std::string till = database.name() + "_till";
    const std::string owner = database.name() + "_owner";
    for (const std::string& grant : {
             "GRANT SELECT ON book_version TO " + till + ", " + owner,
             "GRANT SELECT, UPDATE ON invoice_counter TO " + till,
             "GRANT INSERT, SELECT (invoice, checkout) ON invoices TO " + till,
             "GRANT INSERT ON invoice_lines TO " + till,
             "GRANT SELECT ON invoices, invoice_lines TO " + owner,
         }) {
      database.execute(grant);
    }
  }
  void TearDown() override {
    for (const char* role : {"till", "owner"}) {
      database.execute("DROP OWNED BY " + database.name() + "_" + role);
      Postgres_Cluster::shared().execute("postgres", "DROP ROLE " + database.name() + "_" + role);
    }
  }

  Test_Database database;
};

TEST_F(Least_Rights, TillRecordsAndOwnerReads) {
  std::string reason;
  auto book = opened(
      openPostgresOrderBook(database.uri(database.name() + "_till"), kTimeoutSeconds), reason);
  ASSERT_NE(book, nullptr) << reason;
  EXPECT_EQ(recorded(book->record(sampleOrder("Ada")), reason), 1000) << reason;
  EXPECT_EQ(recorded(book->record(sampleOrder("Ada")), reason), 1001) << reason;
  const std::string owner = database.uri(database.name() + "_owner");
  auto reader = opened(openPostgresOrderBookReader(owner), reason);
  ASSERT_NE(reader, nullptr) << reason;
  const Book_Result<Book_Invoice> found = reader->find(1001);
  ASSERT_TRUE(found.ok()) << found.message();
  expectSameOrder(sampleOrder("Ada"), found.value().order);
  const Book_Result<Book_Invoice> missing = reader->find(1002);
  EXPECT_EQ(missing.code(), Book_Status::Code::notFound);
  EXPECT_EQ(missing.message(), postgresBookName(owner) + ": holds no invoice 1002");
}

TEST_F(Least_Rights, OwnerAccountCannotRecord) {
  std::string reason;
  const std::string uri = database.uri(database.name() + "_owner");
  EXPECT_EQ(opened(openPostgresOrderBook(uri, kTimeoutSeconds), reason), nullptr);
  EXPECT_EQ(reason, uri +
                        ": its account may not record orders (it needs SELECT and UPDATE on "
                        "invoice_counter, INSERT on invoices and invoice_lines, SELECT on "
                        "invoices (invoice, checkout))");
}

TEST_F(Least_Rights, TillAccountIsToldThatReportsNeedTheReaders) {
  std::string reason;
  const std::string uri = database.uri(database.name() + "_till");
  EXPECT_EQ(opened(openPostgresOrderBookReader(uri), reason), nullptr);
  EXPECT_EQ(reason, uri +
                        ": its account may not read the invoices (it lacks the SELECT right on "
                        "invoices and invoice_lines, as a till's account does); reports need the "
                        "reader's account");
}

TEST_F(Least_Rights, TillCannotMakeTheSchema) {
  Test_Database empty;
  const std::string uri = empty.uri(database.name() + "_till");
  std::string reason;
  EXPECT_EQ(opened(openPostgresOrderBook(uri, kTimeoutSeconds), reason), nullptr);
  EXPECT_EQ(reason.rfind(uri + ": cannot be made into an order book (", 0), 0U) << reason;
  EXPECT_NE(reason.find("permission denied"), std::string::npos) << reason;
}

// The connection breaks after the checkout was sent and before its answer
// came: the shop cannot know whether the server committed it. Here the
// server commits it and its answer goes missing on the way, past the shop's
// patience (a second, and no grace); the shop's second try on a new
// connection cannot connect. The order is kept; trying it again must find
// the committed invoice rather than record it twice.
TEST(PostgresBook, CheckoutWhoseAnswerWasLostIsNotRecordedTwice) {
  Test_Database database;
  Socket_Relay relay(database.uri().substr(database.uri().find("host=") + 5));
  std::string reason;
  auto book = opened(openPostgresOrderBook(relay.relayed(database.uri()), 1, 0), reason);
  ASSERT_NE(book, nullptr) << reason;
  ASSERT_EQ(recorded(book->record(sampleOrder("First")), reason), 1000) << reason;

  relay.loseAnswers(true);
  const Book_Order second = sampleOrder("Second");
  EXPECT_EQ(recorded(book->record(second), reason), -1);
  relay.loseAnswers(false);
  EXPECT_NE(reason.find("the order was not recorded"), std::string::npos) << reason;
  EXPECT_GT(relay.answerBytesLost(), 0U);

  // The statement whose answer was lost has committed 1001; the kept order,
  // tried again, gets that very number.
  EXPECT_EQ(recorded(book->record(second), reason), 1001) << reason;
  EXPECT_EQ(recorded(book->record(sampleOrder("Third")), reason), 1002) << reason;
  const std::vector<Book_Invoice> invoices = allInvoices(database.uri());
  ASSERT_EQ(invoices.size(), 3U);
  EXPECT_EQ(invoices[1].invoice, 1001);
  expectSameOrder(second, invoices[1].order);
  EXPECT_EQ(invoices[2].order.customerName, "Third");
}

// A checkout while the server is down fails; once it is back, the same
// order is recorded on a new connection, and the next one after it.
TEST(PostgresBook, ReconnectsWhenTheServerIsBack) {
  Private_Cluster cluster;
  Test_Database database(cluster);
  std::string reason;
  auto book = opened(openPostgresOrderBook(database.uri(), kTimeoutSeconds), reason);
  ASSERT_NE(book, nullptr) << reason;
  cluster.halt();
  EXPECT_EQ(recorded(book->record(sampleOrder("Ada")), reason), -1);
  EXPECT_EQ(reason.rfind(database.uri() + ": the order was not recorded (", 0), 0U) << reason;
  cluster.resume();
  EXPECT_EQ(recorded(book->record(sampleOrder("Ada")), reason), 1000) << reason;
  EXPECT_EQ(recorded(book->record(sampleOrder("Ada")), reason), 1001) << reason;
  EXPECT_EQ(allInvoices(database.uri()).size(), 2U);
}

}  // namespace
