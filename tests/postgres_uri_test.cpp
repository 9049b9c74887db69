// What the PostgreSQL book says about its URI before any server is asked:
// which settings are URIs, how messages name the book, and the one line of a
// server that cannot be reached or a URI that is none. No cluster needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/postgres_order_book.h"

namespace {

constexpr int kTimeoutSeconds = 5;

TEST(PostgresUri, RecognisesBothSchemesOnly) {
  EXPECT_TRUE(isPostgresUri("postgresql://host/db"));
  EXPECT_TRUE(isPostgresUri("postgres://host/db"));
  EXPECT_TRUE(isPostgresUri("postgresql:///db?host=/run/postgresql"));
  EXPECT_FALSE(isPostgresUri("orders.db"));
  EXPECT_FALSE(isPostgresUri("./postgresql://x"));
  EXPECT_FALSE(isPostgresUri("POSTGRESQL://host/db"));
  EXPECT_FALSE(isPostgresUri("postgresql:/host"));
}

TEST(PostgresUri, NameHidesEveryPassword) {
  const struct {
    const char* uri;
    const char* shown;
  } kCases[] = {
      {"postgresql://till:s3cret@db.example/shop", "postgresql://till:***@db.example/shop"},
      {"postgres://till:s3cret@/shop?host=/run/pg", "postgres://till:***@/shop?host=/run/pg"},
      {"postgresql://till@db.example/shop", "postgresql://till@db.example/shop"},
      {"postgresql://db.example/shop", "postgresql://db.example/shop"},
      {"postgresql://till:@db/shop", "postgresql://till:***@db/shop"},
      {"postgresql://till:p%40ss@db/shop", "postgresql://till:***@db/shop"},
      {"postgresql://db/shop?password=s3cret", "postgresql://db/shop?password=***"},
      {"postgresql://db/shop?sslmode=require&password=s3cret&application_name=till",
       "postgresql://db/shop?sslmode=require&password=***&application_name=till"},
      {"postgresql://db/shop?pass%77ord=s3cret", "postgresql://db/shop?pass%77ord=***"},
      {"postgresql://a:x@h1,h2:5433/shop?password=y",
       "postgresql://a:***@h1,h2:5433/shop?password=***"},
      {"postgresql://till:pa?ss@db/shop", "postgresql://till:***@db/shop"},
      {"postgresql://till:a&password=b@db/shop", "postgresql://till:***@db/shop"},
      {"postgresql://till:pa/ss@db/shop", "postgresql://till:***@db/shop"},
      {"postgresql://till:p@ss@db/shop", "postgresql://till:***@db/shop"},
      {"postgresql://db/shop?sslpassword=k3y", "postgresql://db/shop?sslpassword=***"},
      {"postgresql://till:s3cret@db/shop?sslmode=require&ssl%70assword=k3y&password=s",
       "postgresql://till:***@db/shop?sslmode=require&ssl%70assword=***&password=***"},
      {"postgresql://db/shop?sslkey=/k&sslcert=/c", "postgresql://db/shop?sslkey=/k&sslcert=/c"},
  };
  for (const auto& testCase : kCases) {
    EXPECT_EQ(postgresBookName(testCase.uri), testCase.shown) << testCase.uri;
  }
}

// Every option the loaded libpq marks as a secret, not only the two it
// has always had, is hidden where a URI names the book.
TEST(PostgresUri, NameHidesEveryOptionLibpqKeepsSecret) {
  const std::vector<std::string> secrets = Pg_Connection::secretOptionNames();
  for (const char* always : {"password", "sslpassword"}) {
    EXPECT_NE(std::find(secrets.begin(), secrets.end(), always), secrets.end()) << always;
  }
  for (const std::string& secret : secrets) {
    EXPECT_EQ(postgresBookName("postgresql://db/shop?sslmode=prefer&" + secret + "=Hush-42"),
              "postgresql://db/shop?sslmode=prefer&" + secret + "=***");
  }
}

TEST(PostgresBook, UnreachableServerIsOneLineWithoutThePassword) {
  const std::string uri = "postgresql://till:Hush-42@/shop?host=/nonexistent/webshop-socket";
  const auto opened = openPostgresOrderBook(uri, kTimeoutSeconds);
  EXPECT_FALSE(opened.ok());
  const std::string& reason = opened.message();
  EXPECT_EQ(reason.rfind("postgresql://till:***@/shop?host=/nonexistent/webshop-socket: ", 0), 0U)
      << reason;
  EXPECT_EQ(reason.find("Hush-42"), std::string::npos) << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
  const auto reader = openPostgresOrderBookReader(uri);
  EXPECT_FALSE(reader.ok());
  EXPECT_EQ(reader.message().find("Hush-42"), std::string::npos) << reader.message();
}

TEST(PostgresBook, InvalidUriIsNamedWithoutItsPassword) {
  const auto opened =
      openPostgresOrderBook("postgresql://till:Hush-42@host/shop?colour=blue", kTimeoutSeconds);
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(opened.message(),
            "postgresql://till:***@host/shop?colour=blue: not a valid connection URI");
}

}  // namespace
