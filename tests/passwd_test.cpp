// webshop-passwd with its input from a pipe, as in `webshop-passwd >> shop.conf`.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "Account/password_hash.h"
#include "shop_process.h"
#include "test_shop.h"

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
  const Shop_Run made = runProgram(passwdBinary(), dir, kTestPassword);
  ASSERT_EQ(made.status, 0);
  // A shop.conf without a hash, and the line appended as it is printed.
  writeShop(dir, Test_Shop().account(kTestUser, ""));
  dir.write("shop.conf", readFile(dir.path() / "shop.conf") + made.output);
  const Shop_Run shop = runProgram(shopBinary(), dir, login("A", "B") + "e\nexit\n");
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

TEST(PasswdTest, DropsTheCarriageReturnOfAPipedLine) {
  Work_Dir dir;
  const Shop_Run run = runProgram(passwdBinary(), dir, "abc\r\n");
  ASSERT_EQ(run.status, 0) << run.diagnostics;
  const std::string hash =
      run.output.substr(kPrefix.size(), run.output.size() - kPrefix.size() - 1);
  EXPECT_TRUE(matchesHash("abc", hash));
  EXPECT_FALSE(matchesHash("abc\r", hash));
}

// crypt(3) takes at most 511 bytes; the refusal says so.
TEST(PasswdTest, SaysWhyAPasswordOf512BytesIsRefused) {
  Work_Dir dir;
  const std::string longest(511, 'p');
  const Shop_Run accepted = runProgram(passwdBinary(), dir, longest + "\n");
  ASSERT_EQ(accepted.status, 0) << accepted.diagnostics;
  EXPECT_TRUE(matchesHash(longest, accepted.output.substr(kPrefix.size(), accepted.output.size() -
                                                                              kPrefix.size() - 1)));
  for (const std::size_t size : {512, 4096}) {
    SCOPED_TRACE(size);
    const Shop_Run run = runProgram(passwdBinary(), dir, std::string(size, 'p') + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.diagnostics,
              "webshop-passwd: a password can be at most 511 bytes long, the most crypt(3) "
              "takes; nothing written\n");
  }
}

// The line must reach its file: a full device or a closed standard output
// is an error, not a silent success.
TEST(PasswdTest, FailsWhenTheLineCannotBeWritten) {
  const struct {
    const char* what;
    bool full;  // standard output on /dev/full; closed otherwise
    const char* reason;
  } cases[] = {
      {"full device", true, "No space left on device"},
      {"closed standard output", false, "standard output is closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    Program_Start start;
    start.inChild = [full = c.full] {
      const int device = full ? open("/dev/full", O_WRONLY) : -1;
      if (full && (device < 0 || dup2(device, STDOUT_FILENO) < 0)) {
        _exit(127);
      }
      if (!full) {
        close(STDOUT_FILENO);
      }
    };
    Shop_Dialogue passwd(passwdBinary(), dir, start);
    passwd.type("abc\n");
    EXPECT_EQ(passwd.finish(), 1);
    EXPECT_EQ(passwd.diagnostics(),
              std::string("webshop-passwd: cannot write the hash line: ") + c.reason + "\n");
  }
}

}  // namespace
