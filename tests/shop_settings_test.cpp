// Shop_Settings::withPasswordHash: the one hash line of settings text
// replaced, as the reader finds it, and every other byte kept; and
// loadTellingEvery, which goes on after each fault of a file; the shop's
// name as set.
#include "Settings/shop_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace {

TEST(ShopSettingsTest, ShopNameIsAsSetOrEmpty) {
  const std::string account = "shopUsername = test\nshopPasswordHash = x\n";
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"", ""},
      {"shopName = Corner Shop & Sons\n", "Corner Shop & Sons"},
      {"shopName =  Caf\xc3\xa9 <Nord> \r\n", "Caf\xc3\xa9 <Nord>"},
      {"shopName = " + std::string(100, 's') + "\n", std::string(100, 's')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream text(account + c.line);
    std::ostringstream diagnostics;
    const std::optional<Shop_Settings> read = Shop_Settings::read(
        text, "shop.conf", diagnostics, Shop_Settings::acceptAnyHash, Door{"host", "tty1"});
    ASSERT_TRUE(read.has_value()) << diagnostics.str();
    EXPECT_EQ(read->shopName(), c.name);
  }
}

TEST(ShopSettingsTest, WithPasswordHashReplacesTheOneLineTheReaderTakes) {
  const struct {
    std::string text;
    std::string replaced;
  } cases[] = {
      {"shopPasswordHash = old\n", "shopPasswordHash = NEW\n"},
      {"a = 1\n  shopPasswordHash\t=old  \nb = 2", "a = 1\nshopPasswordHash = NEW\nb = 2"},
      {"a = 1\r\nshopPasswordHash = old\r\nb = 2\r\n",
       "a = 1\r\nshopPasswordHash = NEW\r\nb = 2\r\n"},
      {"a = 1\nshopPasswordHash = old", "a = 1\nshopPasswordHash = NEW"},
      // Comments and keys that only begin alike are not the hash line.
      {"# shopPasswordHash = x\nshopPasswordHashes = y\nshopPasswordHash=old\n\n",
       "# shopPasswordHash = x\nshopPasswordHashes = y\nshopPasswordHash = NEW\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string refusal;
    const std::optional<std::string> text = Shop_Settings::withPasswordHash(c.text, "NEW", refusal);
    ASSERT_TRUE(text.has_value()) << refusal;
    EXPECT_EQ(*text, c.replaced);
  }
}

TEST(ShopSettingsTest, WithPasswordHashRefusesNoneOrSeveralLines) {
  const struct {
    std::string text;
    std::string refusal;
  } cases[] = {
      {"", "has no shopPasswordHash line to replace; add the one webshop-passwd prints"},
      {"shopUsername = a\n#shopPasswordHash = x\n",
       "has no shopPasswordHash line to replace; add the one webshop-passwd prints"},
      {"shopPasswordHash = a\n shopPasswordHash = b\nshopPasswordHash = c",
       "has 3 shopPasswordHash lines, and the shop takes one; keep one of them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string refusal;
    EXPECT_FALSE(Shop_Settings::withPasswordHash(c.text, "NEW", refusal).has_value());
    EXPECT_EQ(refusal, c.refusal);
  }
}

// A file of settings written for the test, owned by the test's user and
// writable by it alone, removed at the end.
class Settings_File {
 public:
  explicit Settings_File(const std::string& text)
      : path(testing::TempDir() + "shop_settings_test.conf") {
    std::ofstream(path) << text;
    chmod(path.c_str(), 0600);
  }
  ~Settings_File() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  Settings_File(const Settings_File&) = delete;
  Settings_File& operator=(const Settings_File&) = delete;
  const std::string path;
};

bool isGoodHash(const std::string& hash) { return hash == "good"; }

// Every faulty line is told, and the settings come back as far as the file
// goes: a good line's key taken, a faulty or doubled one's as if not given.
// load() of the same file stops at the first of the same lines.
TEST(ShopSettingsTest, LoadTellingEveryGoesOnAndKeepsTheGoodLines) {
  const struct {
    const char* what;
    std::string text;
    std::string faults;  // each line after the file's name
    std::string orderBook;
    int failedLoginDelay;
  } cases[] = {
      {"faulty lines around a good orderBook",
       "shopUsername = anna\nshopPasswordHash = bad\nfailedLoginDelay = soon\n"
       "orderBook = orders.db\nno equals sign\n",
       ":5: expected a line of the form 'key = value'; the keys are shopUsername and "
       "shopPasswordHash, and optionally failedLoginDelay, orderBook, orderBookFailover, "
       "orderBookTimeout, shopName and tillName\n"
       ":3: failedLoginDelay must be a whole number of seconds from 0 to 3600\n"
       ":2: shopPasswordHash is not a complete password hash this system can check; replace the "
       "line with the one webshop-passwd prints\n",
       "orders.db", kDefaultFailedLoginDelay},
      {"an orderBook given twice counts as none",
       "orderBook = a.db\nfailedLoginDelay = 7\norderBook = b.db\n",
       ":3: orderBook is set twice; keep one of the two lines\n"
       ": shopUsername is missing; add a line 'shopUsername = <user name>'\n"
       ": shopPasswordHash is missing; add the line that webshop-passwd prints\n",
       "", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Settings_File file(c.text);
    std::string expected;
    std::istringstream faults(c.faults);
    for (std::string line; std::getline(faults, line);) {
      expected += file.path + line + "\n";
    }
    std::ostringstream every;
    const std::optional<Shop_Settings> values =
        Shop_Settings::loadTellingEvery(file.path, every, isGoodHash);
    EXPECT_EQ(every.str(), expected);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->orderBook(), c.orderBook);
    EXPECT_EQ(values->failedLoginDelay(), c.failedLoginDelay);
    std::ostringstream first;
    EXPECT_FALSE(Shop_Settings::load(file.path, first, isGoodHash).has_value());
    EXPECT_EQ(first.str(), expected.substr(0, expected.find('\n') + 1));
  }
}

}  // namespace
