// What the order book says about itself: a database's reason in one line,
// and server URIs whose password libpq would misread refused before libpq
// sees them, without a piece of the password in any message.
#include <gtest/gtest.h>

#include <string>

#include "ServerBook/internal/pg_connection.h"
#include "ServerBook/postgres_order_book.h"
#include "Text/visible_text.h"

namespace {

TEST(BookMessagesTest, ReasonsAreOneLineCutAndEscaped) {
  const std::string longWord(kReasonBytes + 10, 'w');
  const struct {
    const char* what;
    std::string text;
    std::string line;
  } cases[] = {
      {"plain", "database is locked", "database is locked"},
      {"line breaks and tabs", "first\nsecond\r\n\tthird  \n", "first second third"},
      {"escape sequences", "boom\x1b[2J\x1b]0;title\a", "boom\\e[2J\\e]0;title\\a"},
      {"C1 control",
       "a\xc2\x9b"
       "31m",
       "a\\xc2\\x9b31m"},
      {"long", longWord, std::string(kReasonBytes, 'w') + "..."},
      {"cut before a UTF-8 letter",
       std::string(kReasonBytes - 1, 'w') + "\xc5\x81"
                                            "x",
       std::string(kReasonBytes - 1, 'w') + "..."},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oneLineForDiagnostic(c.text), c.line) << c.what;
  }
}

// A password typed into a URI as it is: libpq ends the user-info at the
// first '@', and only looks for one ahead of the first '/'.
TEST(BookMessagesTest, UriWhosePasswordLibpqWouldMisreadIsRefused) {
  const char* const kMisread = "the password holds '@' or '/': write it as %40 or %2F";
  const char* const kBadPercent =
      "the password holds a '%' that is not a %XX escape: write '%' as %25";
  const struct {
    const char* uri;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"postgresql://webshop_till:p@ssSECRET@127.0.0.1/webshop", kMisread},
      {"postgresql://webshop_till:paSECRET/ssSECRET@127.0.0.1/webshop", kMisread},
      {"postgres://webshop_till:SECRET@@db.example.com/webshop", kMisread},
      {"postgresql://webshop_till:pa%ssSECRET@127.0.0.1/webshop", kBadPercent},
      {"postgresql://webshop_till:paSECRET%4@127.0.0.1/webshop", kBadPercent},
      {"postgresql://webshop_till:pa%00SECRET@127.0.0.1/webshop", kBadPercent},
      {"postgresql://webshop_till:pa:ssSECRET@127.0.0.1/webshop", nullptr},
      {"postgresql://webshop_till:p%40ss%2FSECRET%25@127.0.0.1/webshop", nullptr},
      {"postgresql://webshop_till@127.0.0.1/webshop?password=p@ss/SECRET", nullptr},
      {"postgresql://db1,db2:5433/webshop?target_session_attrs=read-write", nullptr},
      {"postgresql:///webshop?host=/run/postgresql", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    std::string reason;
    const bool valid = Pg_Connection::validUri(c.uri, reason);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(valid);
      EXPECT_EQ(reason, c.refusal);
    } else {
      EXPECT_TRUE(valid) << reason;
    }
    EXPECT_EQ(Pg_Connection::redacted(c.uri).find("SECRET"), std::string::npos)
        << Pg_Connection::redacted(c.uri);
  }
}

// What the shop writes when such a book cannot be opened: one line naming
// the book without its password, and why.
TEST(BookMessagesTest, RefusedUriIsNamedWithoutItsPassword) {
  for (const char* uri : {"postgresql://webshop_till:p@ssSECRET@127.0.0.1/webshop",
                          "postgresql://webshop_till:paSECRET/ssSECRET@127.0.0.1/webshop"}) {
    const auto opened = openPostgresOrderBook(uri, 1);
    EXPECT_FALSE(opened.ok());
    const std::string& reason = opened.message();
    EXPECT_EQ(reason.find("SECRET"), std::string::npos) << reason;
    EXPECT_NE(reason.find("write it as %40 or %2F"), std::string::npos) << reason;
  }
  // Accepted, and the server cannot be reached: libpq's reason, still
  // without the password.
  const auto opened =
      openPostgresOrderBook("postgresql://till:pa:ssSECRET@/webshop?host=/nonexistent", 1);
  EXPECT_FALSE(opened.ok());
  const std::string& reason = opened.message();
  EXPECT_NE(reason.find("cannot connect"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("SECRET"), std::string::npos) << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
}

}  // namespace
