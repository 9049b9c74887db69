// tillName's escapes at a door, and the messages of a name that expands
// badly, as the settings reader writes them.
#include "Settings/door.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "Settings/shop_settings.h"

namespace {

// These tests drive Door::tillName directly with tables of values, then reach it again through
// Shop_Settings::read, where the same refusals gain a file name and line number. A till name is
// measured after its escapes are expanded: 60 letters plus \l at tty1 make exactly 64 bytes and
// pass. An empty line name expands to an empty till rather than a refusal.
TEST(DoorTest, TillNameExpandsTheDoorsLineTheHostAndABackslash) {
  const Door kiosk{"vm", "tty1"};
  const Door ssh{"vm", "ssh"};
  const struct {
    std::string value;
    // The Doors written inline in the table live as long as the table, since brace initialization
    // of an aggregate extends a temporary bound to a reference member. Giving this struct a
    // constructor would leave those references dangling.
    const Door& door;
    std::string till;
  } cases[] = {
      {"Front desk", kiosk, "Front desk"},
      {"\\n \\l", kiosk, "vm tty1"},
      {"\\n \\l", ssh, "vm ssh"},
      {"\\l@\\n", Door{"shop.example.org", "pts/3"}, "pts/3@shop.example.org"},
      {"\\l\\l\\n", kiosk, "tty1tty1vm"},
      {"C:\\\\till \\\\l", kiosk, "C:\\till \\l"},
      {"\\\\\\l", kiosk, "\\tty1"},
      {"Caf\xc3\xa9 \\l", kiosk, "Caf\xc3\xa9 tty1"},
      {"\\l", Door{"vm", ""}, ""},
      // Exactly the longest name a till may have.
      {std::string(60, 't') + "\\l", kiosk, std::string(60, 't') + "tty1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string refusal;
    const std::optional<std::string> till = c.door.tillName(c.value, refusal);
    ASSERT_TRUE(till.has_value()) << refusal;
    EXPECT_EQ(*till, c.till);
    EXPECT_EQ(refusal, "");
  }
}

// Backslashes pair up from the left, so three in a row are one escaped backslash and a lone one,
// which is refused. The expanded size is told only where an escape changed the text: 65 plain
// letters get the short message, 61 letters plus \l the long one. Quoted door names are cut to 40
// bytes and show ESC as \e.
TEST(DoorTest, ANameThatExpandsBadlyIsRefusedSayingWhy) {
  const std::string escapes =
      "holds a backslash that starts no escape; the escapes are \\l (the door's line), \\n (the "
      "host name) and \\\\ (a backslash)";
  const std::string printable = "must be printable text of at most 64 bytes";
  const Door kiosk{"vm", "tty1"};
  const struct {
    std::string value;
    Door door;
    std::string refusal;
  } cases[] = {
      {"till \\t", kiosk, escapes},
      {"till \\L", kiosk, escapes},
      {"till \\", kiosk, escapes},
      {"\\\\\\", kiosk, escapes},
      {std::string(65, 't'), kiosk, printable},
      {std::string(61, 't') + "\\l", kiosk,
       printable + ", and here it expands to 65 bytes (\\l is 'tty1', \\n is 'vm')"},
      {"\\n/\\l", Door{std::string(70, 'h'), "tty1"},
       printable + ", and here it expands to 75 bytes (\\l is 'tty1', \\n is '" +
           std::string(40, 'h') + "...')"},
      {"till \\l", Door{"vm", "ss\x1b[2Jh"},
       printable + ", and here it expands to text that is not printable (\\l is 'ss\\e[2Jh', \\n "
                   "is 'vm')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string refusal;
    EXPECT_FALSE(c.door.tillName(c.value, refusal).has_value());
    EXPECT_EQ(refusal, c.refusal);
  }
}

const std::string kAccount = "shopUsername = test\nshopPasswordHash = $6$salt$hash\n";

// Overwrites diagnostics on each call, even with nothing, so one string can serve several reads.
std::optional<Shop_Settings> readAt(const Door& door, const std::string& text,
                                    std::string& diagnostics) {
  std::istringstream settings(text);
  std::ostringstream messages;
  std::optional<Shop_Settings> values =
      Shop_Settings::read(settings, "shop.conf", messages, Shop_Settings::acceptAnyHash, door);
  diagnostics = messages.str();
  return values;
}

// Three doors of one machine, one shop.conf: three tills.
TEST(DoorTest, OneSettingsFileGivesEachDoorItsTill) {
  std::string diagnostics;
  for (const char* line : {"tty1", "tty2", "ssh"}) {
    const auto values = readAt(Door{"vm", line}, kAccount + "tillName = \\n \\l\n", diagnostics);
    ASSERT_TRUE(values.has_value()) << diagnostics;
    EXPECT_EQ(values->tillName(), std::string("vm ") + line);
  }
  // Unset, the host name alone, cut to the longest a till may have.
  const auto unset = readAt(Door{std::string(70, 'h'), "tty1"}, kAccount, diagnostics);
  ASSERT_TRUE(unset.has_value()) << diagnostics;
  EXPECT_EQ(unset->tillName(), std::string(64, 'h'));
}

TEST(DoorTest, TheSettingsReaderNamesTheLineOfABadTillName) {
  std::string diagnostics;
  EXPECT_FALSE(readAt(Door{"vm", "tty1"}, kAccount + "\ntillName = \\h\n", diagnostics));
  EXPECT_EQ(diagnostics,
            "shop.conf:4: tillName holds a backslash that starts no escape; the escapes are \\l "
            "(the door's line), \\n (the host name) and \\\\ (a backslash)\n");
  // 64 bytes of line name, a space and the 2 of vm make the 67 reported.
  EXPECT_FALSE(
      readAt(Door{"vm", std::string(64, 'l')}, kAccount + "tillName = \\l \\n\n", diagnostics));
  EXPECT_EQ(diagnostics,
            "shop.conf:3: tillName must be printable text of at most 64 bytes, and "
            "here it expands to 67 bytes (\\l is '" +
                std::string(40, 'l') + "...', \\n is 'vm')\n");
}

}  // namespace
