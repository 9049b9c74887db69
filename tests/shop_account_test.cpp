/*
 * Checks how the text of shop.conf becomes an account, which settings are refused and with what
 * message, and whom the account admits. Most tests put together a small settings text from good
 * lines and one variation, pass it through readSettings, and compare either the values read or the
 * diagnostics. The refusals are covered from three sides: where the message points, its exact
 * words, and which fault is told when there are several. The load test at the end of the
 * ShopAccountTest cases goes by a path instead of text in memory, and the PasswordHashTest cases
 * call the hash functions directly.
 */
#include "Account/shop_account.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "Account/password_hash.h"
#include "Text/bounded_line.h"

namespace {

// Both hash the password "135".
const std::string kYescryptHash =
    "$y$j9T$AbCdEfGhIjKlMnOpQrStU0$UFazFhAB.JodIAvE0Rh3Yj3wzh0mQAecZGbaS5vSn3A";
// The prefix names the crypt method, $y$ for yescrypt and $6$ for SHA-512. Prefix, salt and
// separator take 20 characters here and the digest 86, so the 40 characters used by the "hash cut
// short" case keep a whole salt but only 20 characters of digest.
const std::string kSha512Hash =
    "$6$toWQl4g42K6fjXqu$5eHz8d/"
    ".eWGnjRN9RC0SLNq4znEqDfhe2272b0RLAh72TYTsThLIteJCVnzqVRtK4AccIklS9MZBXn9xjyMMI1";

// Reads settings from memory under the name shop.conf, which is why the expected messages start
// with it. The diagnostics are replaced on each call, on success too, so a caller can check that
// accepted settings produced no message.
std::optional<Shop_Account> readSettings(const std::string& text, std::string& diagnostics) {
  std::istringstream settings(text);
  std::ostringstream messages;
  std::optional<Shop_Account> account = Shop_Account::read(settings, "shop.conf", messages);
  diagnostics = messages.str();
  return account;
}

TEST(ShopAccountTest, AdmitsOnlyTheAccountsNameAndPassword) {
  for (const std::string& hash : {kYescryptHash, kSha512Hash}) {
    // The first three characters, $y$ or $6$, tell in a failure message which method was being
    // tried.
    SCOPED_TRACE(hash.substr(0, 3));
    std::string diagnostics;
    const auto account =
        readSettings("shopUsername = test\nshopPasswordHash = " + hash + "\n", diagnostics);
    // ASSERT rather than EXPECT, because the lines below dereference the account and must not run
    // without one.
    ASSERT_TRUE(account.has_value()) << diagnostics;
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(account->admits("test", "135"));
    EXPECT_FALSE(account->admits("test", "136"));
    // Name and password have to match exactly. A space at the end or a capital letter is a
    // difference, so neither may be trimmed or folded on the way to the comparison.
    EXPECT_FALSE(account->admits("test", "135 "));
    EXPECT_FALSE(account->admits("test", ""));
    EXPECT_FALSE(account->admits("Test", "135"));
    EXPECT_FALSE(account->admits("test ", "135"));
    EXPECT_FALSE(account->admits("other", "135"));
  }
}

TEST(ShopAccountTest, AcceptsCommentsBlankLinesAndSpacesAroundKeysAndValues) {
  std::string diagnostics;
  // Tabs and spaces around key and value are dropped, as is the carriage return of a Windows line
  // ending, but the space inside "two words" stays. A # may follow an indent, and the hash may
  // come before the user name.
  const auto account = readSettings(
      "# the shop's account\n\n   # indented comment\n\t shopPasswordHash\t=  " + kYescryptHash +
          "  \r\nshopUsername=two words\r\n\n",
      diagnostics);
  ASSERT_TRUE(account.has_value()) << diagnostics;
  EXPECT_TRUE(account->admits("two words", "135"));
}

TEST(ShopAccountTest, OrderBookSettingsAreOptional) {
  const std::string account = "shopUsername = test\nshopPasswordHash = " + kYescryptHash + "\n";
  const struct {
    const char* what;
    std::string extra;
    const char* book;
    int timeout;
    // The default lets rows that say nothing about failover leave the field out, and makes them
    // expect false, the value that applies when the key is absent.
    bool failover = false;
  } cases[] = {
      {"neither", "", "", kDefaultBookTimeoutSeconds},
      {"book only", "orderBook = shop data/orders.db\n", "shop data/orders.db",
       kDefaultBookTimeoutSeconds},
      {"both", "orderBookTimeout = 1\norderBook = /srv/shop/orders.db\n", "/srv/shop/orders.db", 1},
      {"no waiting", "orderBook = orders.db\norderBookTimeout = 0\n", "orders.db", 0},
      {"a day", "orderBookTimeout = 86400\n", "", 86400},
      {"replicated", "orderBook = postgresql:///shop\norderBookFailover = yes\n",
       "postgresql:///shop", kDefaultBookTimeoutSeconds, true},
      {"not replicated", "orderBookFailover = no\n", "", kDefaultBookTimeoutSeconds, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string diagnostics;
    // The extra lines come after two good ones, so whatever a row gets wrong can only lie in its
    // own settings.
    const auto settings = readSettings(account + c.extra, diagnostics);
    ASSERT_TRUE(settings.has_value()) << diagnostics;
    EXPECT_EQ(settings->orderBook(), c.book);
    EXPECT_EQ(settings->orderBookTimeout(), c.timeout);
    EXPECT_EQ(settings->orderBookFailover(), c.failover);
  }
}

TEST(ShopAccountTest, RefusesBadSettingsWithOneLineNamingFileAndLine) {
  const std::string username = "shopUsername = test\n";
  const std::string hash = "shopPasswordHash = " + kYescryptHash + "\n";
  // A missing key belongs to no line, so those rows expect "shop.conf: " without a number. The
  // over-long hash line is a good setting followed by spaces, which would otherwise be trimmed; it
  // is refused because the cap applies to the line as written. The NUL is added as a std::string
  // of one character, since a NUL within a literal would end the text there, and it replaces
  // character 20 so that the hash keeps its length.
  const struct {
    const char* what;
    std::string text;
    const char* where;  // how the message starts
  } cases[] = {
      {"empty file", "", "shop.conf: "},
      {"only comments", "# nothing here\n", "shop.conf: "},
      {"no equals sign", username + "shopPasswordHash " + kYescryptHash + "\n", "shop.conf:2: "},
      {"no key", "= test\n" + hash, "shop.conf:1: "},
      {"no value", "shopUsername =\n" + hash, "shop.conf:1: "},
      {"unknown key", username + hash + "colour = blue\n", "shop.conf:3: "},
      {"the plain password key", username + "shopPassword = 135\n", "shop.conf:2: "},
      {"key in another case", "shopusername = test\n" + hash, "shop.conf:1: "},
      {"repeated user name", username + hash + "\n" + username, "shop.conf:4: "},
      {"repeated hash", hash + username + hash, "shop.conf:3: "},
      {"repeated book", username + "orderBook = a.db\n" + hash + "orderBook = b.db\n",
       "shop.conf:4: "},
      {"timeout in words", username + hash + "orderBookTimeout = five\n", "shop.conf:3: "},
      {"negative timeout", username + hash + "orderBookTimeout = -1\n", "shop.conf:3: "},
      {"timeout past a day", username + hash + "orderBookTimeout = 86401\n", "shop.conf:3: "},
      {"timeout with a unit", username + hash + "orderBookTimeout = 5s\n", "shop.conf:3: "},
      {"timeout in milliseconds", username + hash + "orderBookTimeout = 5000000\n",
       "shop.conf:3: "},
      {"missing user name", hash, "shop.conf: "},
      {"missing hash", username, "shop.conf: "},
      {"plain password as hash", username + "shopPasswordHash = 135\n", "shop.conf:2: "},
      {"method prefix alone", username + "shopPasswordHash = $6$\n", "shop.conf:2: "},
      {"hash cut short", username + "shopPasswordHash = " + kSha512Hash.substr(0, 40) + "\n",
       "shop.conf:2: "},
      {"garbage", username + "shopPasswordHash = $q$!!\n", "shop.conf:2: "},
      {"line past the cap", username + "# " + std::string(kLineCap, 'x') + "\n" + hash,
       "shop.conf:2: "},
      {"hash line past the cap",
       username + "shopPasswordHash = " + kYescryptHash + std::string(kLineCap, ' ') + "\n",
       "shop.conf:2: "},
      {"negative delay", username + hash + "failedLoginDelay = -1\n", "shop.conf:3: "},
      {"delay above an hour", username + "failedLoginDelay = 3601\n" + hash, "shop.conf:2: "},
      {"delay in words", "failedLoginDelay = two\n" + username + hash, "shop.conf:1: "},
      {"delay with a fraction", username + hash + "failedLoginDelay = 1.5\n", "shop.conf:3: "},
      {"delay with a unit", username + hash + "failedLoginDelay = 2s\n", "shop.conf:3: "},
      {"delay with a plus sign", username + hash + "failedLoginDelay = +2\n", "shop.conf:3: "},
      {"delay too large for any number",
       username + hash + "failedLoginDelay = 99999999999999999999\n", "shop.conf:3: "},
      {"repeated delay", username + "failedLoginDelay = 1\n" + hash + "failedLoginDelay = 1\n",
       "shop.conf:4: "},
      {"till name over 64 bytes", username + hash + "tillName = " + std::string(65, 't') + "\n",
       "shop.conf:3: tillName must be printable text of at most 64 bytes"},
      {"till name with an escape", username + hash + "tillName = a\x1b[2Jb\n", "shop.conf:3: "},
      {"till name with a tab inside", username + hash + "tillName = front\tdesk\n",
       "shop.conf:3: "},
      {"till name of invalid UTF-8", username + hash + "tillName = caf\xe9\n", "shop.conf:3: "},
      {"repeated till name", username + hash + "tillName = a\ntillName = b\n", "shop.conf:4: "},
      {"shop name over 100 bytes", username + hash + "shopName = " + std::string(101, 's') + "\n",
       "shop.conf:3: shopName must be printable text of at most 100 bytes"},
      {"shop name with an escape", username + hash + "shopName = a\x1b]0;b\n", "shop.conf:3: "},
      {"shop name of invalid UTF-8", username + hash + "shopName = caf\xe9\n", "shop.conf:3: "},
      {"repeated shop name", username + hash + "shopName = a\nshopName = b\n", "shop.conf:4: "},
      {"hash with a NUL inside",
       username + "shopPasswordHash = " + kYescryptHash.substr(0, 20) + std::string(1, '\0') +
           kYescryptHash.substr(21) + "\n",
       "shop.conf:2: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string diagnostics;
    EXPECT_FALSE(readSettings(c.text, diagnostics).has_value());
    // Only the start is compared, as the wording has its own test below. An empty message fails
    // here too, since the search then gives npos.
    EXPECT_EQ(diagnostics.rfind(c.where, 0), 0u) << diagnostics;
    // Stops before size() - 1 could wrap round on empty text and agree with the npos that find
    // would return.
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.find('\n'), diagnostics.size() - 1) << diagnostics;
  }
}

TEST(ShopAccountTest, EachFaultIsToldInItsOwnWords) {
  const std::string username = "shopUsername = test\n";
  const std::string hash = "shopPasswordHash = " + kYescryptHash + "\n";
  // Ends with the line break because the list of keys closes the messages that carry it. A change
  // to the accepted keys has to be made here and in UnknownKeysAreQuotedCutShortAndEscaped, which
  // spells out the same list.
  const std::string keys =
      "the keys are shopUsername and shopPasswordHash, and optionally failedLoginDelay, "
      "orderBook, orderBookFailover, orderBookTimeout, shopName and tillName\n";
  // Several rows also show an order of checks. The over-long line has no equals sign, yet its
  // length is what is told. The text with just an unknown key lacks both required keys, yet the
  // unknown key is told and not the missing ones.
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"line past the cap", std::string(kLineCap + 1, 'x') + "\n",
       "shop.conf:1: the line is longer than 4096 bytes; no setting is that long\n"},
      {"no equals sign", username + "shopPasswordHash\n",
       "shop.conf:2: expected a line of the form 'key = value'; " + keys},
      {"unknown key", "colour = blue\n", "shop.conf:1: unknown key 'colour'; " + keys},
      {"repeated key", username + hash + username,
       "shop.conf:3: shopUsername is set twice; keep one of the two lines\n"},
      {"missing user name", hash,
       "shop.conf: shopUsername is missing; add a line 'shopUsername = <user name>'\n"},
      {"missing hash", username,
       "shop.conf: shopPasswordHash is missing; add the line that webshop-passwd prints\n"},
      {"bad delay", username + hash + "failedLoginDelay = 3601\n",
       "shop.conf:3: failedLoginDelay must be a whole number of seconds from 0 to 3600\n"},
      {"unusable hash", username + "shopPasswordHash = 135\n",
       "shop.conf:2: shopPasswordHash is not a complete password hash this system can check; "
       "replace the line with the one webshop-passwd prints\n"},
      {"bad timeout", username + hash + "orderBookTimeout = 86401\n",
       "shop.conf:3: orderBookTimeout must be a whole number of seconds from 0 to 86400\n"},
      {"failover in other words", username + hash + "orderBookFailover = true\n",
       "shop.conf:3: orderBookFailover must be yes (the book's server is replicated to a standby "
       "that may take its place) or no\n"},
      {"bad till name", username + hash + "tillName = a\tb\n",
       "shop.conf:3: tillName must be printable text of at most 64 bytes\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string diagnostics;
    EXPECT_FALSE(readSettings(c.text, diagnostics).has_value());
    // The whole text is compared, final line break included, so even a small change of wording in
    // a message has to be repeated in this table.
    EXPECT_EQ(diagnostics, c.message);
  }
}

// A fault in a line is told before any fault of a value, and of two
// faulty values the one of the key checked first, wherever its line is.
TEST(ShopAccountTest, OfSeveralFaultsTheFirstCheckedIsTold) {
  const std::string username = "shopUsername = test\n";
  const std::string hash = "shopPasswordHash = " + kYescryptHash + "\n";
  const struct {
    const char* what;
    std::string text;
    std::string told;  // how the message starts
  } cases[] = {
      {"bad delay, then an unknown key", "failedLoginDelay = x\n" + username + hash + "a = b\n",
       "shop.conf:4: unknown key"},
      {"bad delay, then a repeated key", "failedLoginDelay = x\n" + username + username + hash,
       "shop.conf:3: shopUsername is set twice"},
      {"missing user name and hash, bad delay", "failedLoginDelay = x\n",
       "shop.conf: shopUsername is missing"},
      {"missing hash, bad delay", username + "failedLoginDelay = x\n",
       "shop.conf: shopPasswordHash is missing"},
      {"unusable hash, then a bad delay",
       username + "shopPasswordHash = 135\nfailedLoginDelay = x\n",
       "shop.conf:3: failedLoginDelay must"},
      {"bad till name, unusable hash", "tillName = a\tb\n" + username + "shopPasswordHash = 135\n",
       "shop.conf:3: shopPasswordHash is not"},
      {"bad till name, then a bad timeout",
       "tillName = a\tb\n" + username + hash + "orderBookTimeout = x\n",
       "shop.conf:4: orderBookTimeout must"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string diagnostics;
    EXPECT_FALSE(readSettings(c.text, diagnostics).has_value());
    EXPECT_EQ(diagnostics.rfind(c.told, 0), 0u) << diagnostics;
  }
}

TEST(ShopAccountTest, FailedLoginDelayIsTwoSecondsUnlessSet) {
  const std::string account = "shopUsername = test\nshopPasswordHash = " + kYescryptHash + "\n";
  const struct {
    std::string line;
    int seconds;
  } cases[] = {
      {"", kDefaultFailedLoginDelay}, {"failedLoginDelay = 0\n", 0},
      {"failedLoginDelay=7\n", 7},    {"  failedLoginDelay\t=  3600 \r\n", 3600},
      {"failedLoginDelay = 05\n", 5},
  };
  // The first row compares with the constant itself and would pass whatever its value, so the two
  // seconds are pinned here.
  EXPECT_EQ(kDefaultFailedLoginDelay, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string diagnostics;
    // The setting goes before the required keys here, while the till name test puts its line after
    // them; the place of an optional key makes no difference.
    const auto read = readSettings(c.line + account, diagnostics);
    ASSERT_TRUE(read.has_value()) << diagnostics;
    EXPECT_EQ(read->failedLoginDelay(), c.seconds);
  }
}

TEST(ShopAccountTest, TillNameIsTheHostNameUnlessSet) {
  const std::string account = "shopUsername = test\nshopPasswordHash = " + kYescryptHash + "\n";
  // The buffer starts as zeros and its last byte is kept from gethostname, which need not end a
  // name it cuts short. The text is therefore terminated however long the host name is.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // A host name that is too long is expected to be cut to kLongestTillName, whereas a tillName of
  // 65 bytes in the settings is refused, as the table of bad settings shows. The limit counts
  // bytes, so an accented letter such as the one here takes two of the 64.
  const struct {
    std::string line;
    std::string till;
  } cases[] = {
      {"", std::string(host).substr(0, kLongestTillName)},
      {"tillName = Front desk 2\n", "Front desk 2"},
      {"tillName =   Caf\xc3\xa9 \r\n", "Caf\xc3\xa9"},
      {"tillName = " + std::string(64, 't') + "\n", std::string(64, 't')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string diagnostics;
    const auto read = readSettings(account + c.line, diagnostics);
    ASSERT_TRUE(read.has_value()) << diagnostics;
    EXPECT_EQ(read->tillName(), c.till);
  }
}

TEST(ShopAccountTest, MessagesNeverShowTheValues) {
  // A password can end up in the file in the wrong way: as the value of the hash key, under a key
  // that does not exist, or on a line without an equals sign. Each leads to a different message,
  // and none may repeat the text, as diagnostics can be seen by others or kept in a log.
  const std::string leaked[] = {
      "shopUsername = test\nshopPasswordHash = hunter2\n",
      "shopUsername = test\nshopPassword = hunter2\n",
      "shopUsername = test\nhunter2\n",
  };
  for (const std::string& text : leaked) {
    std::string diagnostics;
    EXPECT_FALSE(readSettings(text, diagnostics).has_value());
    // npos means that the word was not found anywhere in the message.
    EXPECT_EQ(diagnostics.find("hunter2"), std::string::npos) << diagnostics;
  }
}

TEST(ShopAccountTest, UnknownKeysAreQuotedCutShortAndEscaped) {
  // An unknown key is the one piece of the file that a message quotes, so it is made harmless
  // first. The escape character is written as the two characters \e, which keeps a terminal from
  // obeying the sequence, and 3000 letters are cut to 40 and three dots. With " = blue" that line
  // is 3007 bytes long, under the cap of 4096, so it does get as far as the check of the key.
  const struct {
    std::string key;
    std::string quoted;
  } cases[] = {
      {"colour", "colour"},
      {"\x1b[2J\x1b[31;41mkey", "\\e[2J\\e[31;41mkey"},
      {std::string(3000, 'k'), std::string(40, 'k') + "..."},
  };
  for (const auto& c : cases) {
    std::string diagnostics;
    // The text has no password hash either, but the unknown key is told first, so the message
    // stays the one expected below.
    EXPECT_FALSE(readSettings("shopUsername = test\n" + c.key + " = blue\n", diagnostics));
    EXPECT_EQ(diagnostics, "shop.conf:2: unknown key '" + c.quoted +
                               "'; the keys are shopUsername and shopPasswordHash, and optionally "
                               "failedLoginDelay, orderBook, orderBookFailover, orderBookTimeout, "
                               "shopName and tillName\n");
  }
}

TEST(ShopAccountTest, MissingFileIsNamedInTheMessage) {
  std::ostringstream messages;
  // load puts the path it was given in front of the message, where the other tests see the name
  // that readSettings passes.
  EXPECT_FALSE(Shop_Account::load("/nonexistent/shop.conf", messages).has_value());
  EXPECT_EQ(messages.str().rfind("/nonexistent/shop.conf: cannot be read", 0), 0u)
      << messages.str();
}

// Hashing the same password twice must give different texts, because each hash gets a salt of its
// own. A stored hash can therefore not be checked by hashing again and comparing; matchesHash has
// to do it, using the salt kept in the hash.
TEST(PasswordHashTest, NewHashesAreFreshlySaltedAndVerify) {
  const std::string first = newHash("s3cret pass");
  const std::string second = newHash("s3cret pass");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_TRUE(isCompleteHash(first));
  EXPECT_TRUE(matchesHash("s3cret pass", first));
  EXPECT_TRUE(matchesHash("s3cret pass", second));
  // The password tried is one letter short, so matching a mere beginning of the password would be
  // noticed.
  EXPECT_FALSE(matchesHash("s3cret pas", first));
}

// wipe works on the caller's own string and leaves it empty, so a secret must be used before it is
// wiped.
TEST(PasswordHashTest, WipeEmptiesTheSecret) {
  std::string secret = "135";
  wipe(secret);
  EXPECT_TRUE(secret.empty());
}

}  // namespace
