// webshop-passwd with its input from a pipe, as in `webshop-passwd >> shop.conf`.
#include <gtest/gtest.h>

#include <string>

#include "FixedMain/password_hash.h"
#include "shop_process.h"

namespace {

const std::string kPrefix = "shopPasswordHash = ";

TEST(PasswdTest, PrintsTheSettingsLineForTheFirstLine) {
  Work_Dir dir;
  const Shop_Run run = runProgram(passwdBinary(), dir, "correct horse\nignored\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.diagnostics, "");
  ASSERT_EQ(run.output.rfind(kPrefix, 0), 0u) << run.output;
  ASSERT_EQ(run.output.back(), '\n');
  const std::string hash =
      run.output.substr(kPrefix.size(), run.output.size() - kPrefix.size() - 1);
  EXPECT_TRUE(isCompleteHash(hash));
  EXPECT_TRUE(matchesHash("correct horse", hash));
  EXPECT_FALSE(matchesHash("ignored", hash));
}

TEST(PasswdTest, TheLineItPrintsLetsTheShopLogIn) {
  Work_Dir dir;
  const Shop_Run made = runProgram(passwdBinary(), dir, "246");
  ASSERT_EQ(made.status, 0);
  dir.write("shop.conf", "shopUsername = anna\n" + made.output);
  const Shop_Run shop = runProgram(shopBinary(), dir, "anna\n246\nA\nB\ne\nexit\n");
  EXPECT_EQ(shop.status, 0);
  EXPECT_NE(shop.output.find("Order has been cancelled"), std::string::npos) << shop.output;
  EXPECT_EQ(shop.diagnostics, "");
}

// crypt(3) would hash only the part before the NUL, and the shop refuses
// such a password at login, so the hash could never be used.
TEST(PasswdTest, RefusesAPasswordHoldingANulByte) {
  Work_Dir dir;
  const Shop_Run run = runProgram(passwdBinary(), dir, std::string("ab\0cd\n", 6));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.diagnostics,
            "webshop-passwd: a password cannot hold a NUL byte; nothing written\n");
}

TEST(PasswdTest, RefusesNoPasswordAndAnEmptyOne) {
  for (const char* input : {"", "\n", "\nsecond line\n"}) {
    SCOPED_TRACE(input);
    Work_Dir dir;
    const Shop_Run run = runProgram(passwdBinary(), dir, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics, "webshop-passwd: no password given; nothing written\n");
  }
}

}  // namespace
