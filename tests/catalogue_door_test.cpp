// Where the built shop tells what is wrong with its catalogue at start-up:
// at a door, where the customer would read standard error, the system log;
// elsewhere, and for --check, standard error as before.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shop_process.h"
#include "system_log.h"
#include "test_shop.h"

namespace {

constexpr char kBadPrice[] =
    "products.dat:2: record 2 (Desk) has a price that is not a number; loading stopped there";

TEST(CatalogueDoorTest, ACataloguesProblemsAtADoorGoToTheSystemLog) {
  const struct {
    const char* what;
    const char* sshClient;  // SSH_CLIENT, nullptr for unset
    bool terminal;          // on a pseudo-terminal, else on pipes
    bool errorsOnOutput;    // on pipes, standard error is the output's pipe, as sshd's
    std::vector<std::string> arguments;
    bool toLog;  // the line goes to the system log, else to standard error
  } cases[] = {
      {"over ssh, standard error a pipe", "192.0.2.7 51234 22", false, true, {}, true},
      {"at the terminal typed at", nullptr, true, false, {}, true},
      {"on pipes, standard error a file", nullptr, false, false, {}, false},
      {"over ssh, standard error a file", "192.0.2.7 51234 22", false, false, {}, false},
      {"--check over ssh, standard error a pipe",
       "192.0.2.7 51234 22",
       false,
       true,
       {"--check"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Work_Dir dir;
    writeShop(dir, Test_Shop().catalogue("Lamp L1 19.99\nDesk D7 cheap\nPen P3 1\n"));
    const std::filesystem::path dev = dir.path() / "dev";
    std::filesystem::create_directory(dev);
    const Log_Listener log(dev / "log");
    ASSERT_TRUE(log.listening());
    Program_Start start;
    start.arguments = c.arguments;
    start.terminal = c.terminal;
    start.inChild = [&c, dev] {
      if (!useDevFolder(dev)) {
        _exit(kNoNamespace);
      }
      if (c.sshClient != nullptr) {
        setenv("SSH_CLIENT", c.sshClient, 1);
      } else {
        unsetenv("SSH_CLIENT");
      }
      unsetenv("SSH_CONNECTION");
      if (c.errorsOnOutput) {
        dup2(STDOUT_FILENO, STDERR_FILENO);
      }
    };
    Shop_Dialogue shop(shopBinary(), dir, start);
    ASSERT_TRUE(shop.started());
    if (c.arguments.empty()) {
      EXPECT_TRUE(shop.type("exit\n"));
    }
    const int status = shop.finish();
    if (status == kNoNamespace) {
      GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                      "namespace to make one in) for a /dev/log of its own";
    }
    EXPECT_EQ(status, c.arguments.empty() ? 0 : 1);
    const std::vector<std::string> messages = log.messages();
    // What the customer would read: the output, and standard error besides.
    const std::string shown = shop.output() + (c.terminal ? "" : shop.diagnostics());
    if (c.toLog) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind("<11>", 0), 0u) << messages[0];
      EXPECT_NE(messages[0].find("webshop[" + std::to_string(shop.process()) + "]: " + kBadPrice),
                std::string::npos)
          << messages[0];
      EXPECT_EQ(shown.find("products.dat"), std::string::npos) << shown;
    } else {
      EXPECT_TRUE(messages.empty());
      EXPECT_NE(shown.find(std::string(kBadPrice) + "\n"), std::string::npos) << shown;
    }
  }
}

}  // namespace
