// tillName's escapes in the built shop: the till the book records names the
// door each shop was reached through, as Door::ofThisProcess finds it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shop_process.h"
#include "test_shop.h"

namespace {

const char kCheckout[] = "Customer\nStreet\na\n0\nc\nexit\n";

std::string hostName() {
  char host[256] = {};
  EXPECT_EQ(gethostname(host, sizeof host - 1), 0);
  return host;
}

// Checks one customer out with the door's name in the environment
// (unset when `door` is nullptr).
Program_Start onPipes(const char* door) {
  Program_Start start;
  start.inChild = [door] {
    if (door == nullptr) {
      unsetenv("WEBSHOP_DOOR");
    } else {
      setenv("WEBSHOP_DOOR", door, 1);
    }
  };
  return start;
}

// The tills of the book's invoices, in number order: the sixth column of
// webshop-orders' list through a pipe.
std::vector<std::string> tillsOf(const Work_Dir& dir) {
  const Shop_Run list = runProgram(ordersBinary(), {"list"}, dir, "");
  EXPECT_EQ(list.status, 0) << list.diagnostics;
  std::vector<std::string> tills;
  std::istringstream rows(list.output);
  for (std::string row; std::getline(rows, row);) {
    std::istringstream cells(row);
    std::string cell;
    for (int column = 0; column < 6; ++column) {
      std::getline(cells, cell, '\t');
    }
    tills.push_back(cell);
  }
  return tills;
}

TEST(TillDoorTest, EachDoorOfOneFolderRecordsItsOwnTill) {
  Work_Dir dir;
  writeShop(dir, Test_Shop().orderBook("orders.db").tillName("\\n \\l"));

  // The door that names itself, as the ssh door's drop-in does; one that
  // names itself with nothing; none, on pipes.
  for (const char* door : {"ssh", "", static_cast<const char*>(nullptr)}) {
    Shop_Dialogue shop(shopBinary(), dir, onPipes(door));
    ASSERT_TRUE(shop.type(std::string(kLogin) + kCheckout));
    EXPECT_EQ(shop.finish(), 0) << shop.diagnostics();
  }
  // At a terminal, as a kiosk's console is.
  Program_Start kiosk = onPipes(nullptr);
  kiosk.terminal = true;
  Shop_Dialogue shop(shopBinary(), dir, kiosk);
  shop.readThrough("Username > ");
  ASSERT_TRUE(shop.type("test\n"));
  shop.readThrough("Password > ");
  ASSERT_TRUE(shop.type("135\n"));
  shop.readThrough("identification > ");
  ASSERT_TRUE(shop.type(kCheckout));
  EXPECT_EQ(shop.finish(), 0) << shop.output();

  const std::vector<std::string> tills = tillsOf(dir);
  ASSERT_EQ(tills.size(), 4u);
  const std::string machine = hostName() + " ";
  EXPECT_EQ(tills[0], machine + "ssh");
  EXPECT_EQ(tills[1], machine + "notty");
  EXPECT_EQ(tills[2], machine + "notty");
  // A pseudo-terminal, as the test holds one: pts/ and its number.
  ASSERT_EQ(tills[3].rfind(machine + "pts/", 0), 0u) << tills[3];
  const std::string number = tills[3].substr(machine.size() + 4);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << tills[3];
}

// A name that comes out too long at this door stops the start, in one line
// that shows what the door gave.
TEST(TillDoorTest, ANameTheDoorMakesTooLongStopsTheStart) {
  Work_Dir dir;
  writeShop(dir, Test_Shop().tillName("Till \\l"));
  const std::string door(60, 'd');
  Shop_Dialogue shop(shopBinary(), dir, onPipes(door.c_str()));
  ASSERT_TRUE(shop.type(std::string(kLogin) + kCheckout));
  EXPECT_EQ(shop.finish(), 1);
  EXPECT_EQ(shop.output(), "");
  EXPECT_EQ(shop.diagnostics(),
            "shop.conf:4: tillName must be printable text of at most 64 bytes, and here it "
            "expands to 65 bytes (\\l is '" +
                std::string(40, 'd') + "...', \\n is '" + hostName() + "')\n");
}

}  // namespace
