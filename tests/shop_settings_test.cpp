// Shop_Settings::withPasswordHash: the one hash line of settings text
// replaced, as the reader finds it, and every other byte kept.
#include "Settings/shop_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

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

}  // namespace
