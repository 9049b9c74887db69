// Refused logins: the wait before the welcome comes back and the report of
// each one, on a shop in the test process that is handed a sleep and a
// report that record; and through pipes, of the built shop, that its main
// hands it the real sleep and the system log.
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "in_process_shop.h"
#include "shop_process.h"
#include "system_log.h"
#include "test_shop.h"

namespace {

constexpr char kRefusal[] = "The username and/or password you have provided is invalid.\n\n";

constexpr char kWelcome[] =
    "Welcome to my Web Shop\n"
    "To exit, type 'exit' as your username\n"
    "Username > ";

// Each refusal is waited out for the account's delay, 2 seconds when it sets
// none, with the refusal flushed to the screen as the last thing on it: the
// welcome comes back only after the wait. A delay of 0 waits not at all.
TEST(FailedLoginTest, ARefusedLoginWaitsTheDelayWithTheRefusalOnTheScreen) {
  const struct {
    const char* delay;  // nullptr: none set
    int seconds;        // 0: no wait
  } cases[] = {
      {nullptr, 2},
      {"600", 600},
      {"1", 1},
      {"0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay != nullptr ? c.delay : "none set");
    Test_Shop shop;
    if (c.delay != nullptr) {
      shop.set("failedLoginDelay", c.delay);
    } else {
      shop.unset("failedLoginDelay");
    }
    const In_Process_Run run =
        runInProcess(accountOf(shop), "", "test\nwrong\nnobody\n135\nexit\n");
    const std::string oneRefusal = std::string(kWelcome) + "Password > " + kRefusal;
    EXPECT_EQ(run.output, oneRefusal + oneRefusal + kWelcome);
    if (c.seconds == 0) {
      EXPECT_TRUE(run.waits.empty());
      continue;
    }
    EXPECT_EQ(run.waits, std::vector<std::chrono::seconds>(2, std::chrono::seconds(c.seconds)));
    EXPECT_EQ(run.shownAtWaits, (std::vector<std::string>{oneRefusal, oneRefusal + oneRefusal}));
  }
}

// Each refused login is reported once, with the user name as typed and
// whether it is the account's; a login that is let in is not reported.
TEST(FailedLoginTest, EachRefusedLoginIsReportedWithTheUserNameTyped) {
  const In_Process_Run run = runInProcess(
      accountOf(Test_Shop()), "",
      "\x1b[31mmallory\nhunter2-secret\ntest\nwrong-too\n\n\n" + login("A", "B") + "e\nexit\n");
  EXPECT_EQ(run.failedLogins,
            (std::vector<Failed_Login>{{"\x1b[31mmallory", false}, {"test", true}, {"", false}}));
}

// How the tests start the shop on pipes: with SSH_CLIENT set to `sshClient`
// or unset, and with `devFolder` set, with that folder as its /dev
// (useDevFolder), so that its /dev/log is a socket the test listens on.
Program_Start piped(const char* sshClient, const std::filesystem::path& devFolder = {}) {
  Program_Start start;
  start.inChild = [sshClient, devFolder] {
    if (!devFolder.empty() && !useDevFolder(devFolder)) {
      _exit(kNoNamespace);
    }
    if (sshClient != nullptr) {
      setenv("SSH_CLIENT", sshClient, 1);
    } else {
      unsetenv("SSH_CLIENT");
    }
  };
  return start;
}

// Whether process `pid` is asleep in nanosleep(2) or clock_nanosleep(2) now,
// as /proc shows the system call it is blocked in.
bool asleep(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return call >> number && (number == SYS_nanosleep || number == SYS_clock_nanosleep);
}

// What the in-process test cannot see: the built shop's main hands it the
// real sleep. It sleeps after the refusal, with the next user name already
// waiting, and the welcome does not come back while it does.
TEST(FailedLoginTest, TheBuiltShopSleepsAfterARefusal) {
  Work_Dir dir;
  writeShop(dir, Test_Shop().set("failedLoginDelay", "600"));
  // /proc/PID/syscall of a non-dumpable shop is the test's to read only
  // where the shop runs in a user namespace of the test's user.
  Program_Start start = piped(nullptr);
  start.inChild = [withoutSshClient = start.inChild] {
    if (!enterOwnUserNamespace()) {
      _exit(kNoNamespace);
    }
    withoutSshClient();
  };
  Shop_Dialogue shop(shopBinary(), dir, start);
  ASSERT_TRUE(shop.started());
  EXPECT_TRUE(shop.type("test\nwrong\nexit\n"));
  const std::string refused = shop.readThrough(kRefusal);
  if (refused.empty() && shop.finish() == kNoNamespace) {
    GTEST_SKIP() << "this system gives the test no user namespace of its own, in which alone "
                    "it may read the non-dumpable shop's /proc files";
  }
  ASSERT_NE(refused.find(kRefusal), std::string::npos) << refused;
  bool sleeping = asleep(shop.process());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!sleeping && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sleeping = asleep(shop.process());
  }
  EXPECT_TRUE(sleeping);
  if (sleeping) {
    shop.readWaiting();
    const std::string screen = shop.output();
    EXPECT_EQ(screen.substr(screen.size() - std::strlen(kRefusal)), kRefusal) << screen;
  }
}

// Each refused login is one message at authpriv.notice (priority 10 * 8 + 5)
// under the shop's name and process id: where from, the account's user name
// or that the name was another, never the password nor another name.
TEST(FailedLoginTest, EachRefusedLoginIsReportedToTheSystemLog) {
  Work_Dir dir;
  writeShop(dir, Test_Shop().set("failedLoginDelay", "0"));
  const std::filesystem::path dev = dir.path() / "dev";
  std::filesystem::create_directory(dev);
  const Log_Listener log(dev / "log");
  ASSERT_TRUE(log.listening());
  Shop_Dialogue shop(shopBinary(), dir, piped("192.0.2.7 51234 22", dev));
  ASSERT_TRUE(shop.started());
  EXPECT_TRUE(shop.type("\x1b[31mmallory\nhunter2-secret\ntest\nwrong-too\n" + login("A", "B") +
                        "e\nexit\n"));
  const int status = shop.wait();
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) {
    GTEST_SKIP() << "this system gives the test no mount namespace of its own (nor a user "
                    "namespace to make one in) for a /dev/log of its own";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string tag = "webshop[" + std::to_string(shop.process()) + "]: ";
  const std::vector<std::string> messages = log.messages();
  ASSERT_EQ(messages.size(), 2u);
  const std::string expected[] = {
      "failed login from 192.0.2.7 port 51234 for an unknown user name",
      "failed login from 192.0.2.7 port 51234 for user 'test'",
  };
  for (std::size_t counter = 0; counter < messages.size(); ++counter) {
    const std::string& message = messages[counter];
    EXPECT_EQ(message.rfind("<85>", 0), 0u) << message;
    EXPECT_NE(message.find(tag + expected[counter]), std::string::npos) << message;
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    EXPECT_EQ(message.find("wrong-too"), std::string::npos) << message;
    EXPECT_EQ(message.find("mallory"), std::string::npos) << message;
  }
}

}  // namespace
