// The shop and webshop-passwd at a real (pseudo-)terminal: typed passwords
// are not echoed, echo is on again however the prompt ends, and the password
// leaves no copy in the shop's memory.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Account/password_hash.h"
#include "shop_process.h"
#include "system_log.h"
#include "test_shop.h"

namespace {

// How the tests start a program at a terminal: as a person would, except
// that it may write core files as large as the system allows, so that one it
// should not write shows. `ignoredSignal`, when not 0, is ignored by the
// program from its start, as nohup does with SIGHUP.
Program_Start atTerminal(std::vector<std::string> arguments = {}, int ignoredSignal = 0) {
  Program_Start start;
  start.arguments = std::move(arguments);
  start.terminal = true;
  start.inChild = [ignoredSignal] {
    if (ignoredSignal != 0) {
      signal(ignoredSignal, SIG_IGN);
    }
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
    }
    // A shell started here reads no start-up file and shows a known prompt.
    unsetenv("ENV");
    setenv("PS1", "shell$ ", 1);
  };
  return start;
}

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() { writeShop(dir); }

  // Types the account's user name, so that the shop waits at "Password > ".
  static void reachPasswordPrompt(Shop_Dialogue& shop) {
    ASSERT_TRUE(shop.started());
    shop.readThrough("Username > ");
    EXPECT_TRUE(shop.type(std::string(kTestUser) + "\n"));
    shop.readThrough("Password > ");
  }

  Work_Dir dir;
};

TEST_F(TerminalTest, PasswordIsNotEchoedAndEchoReturnsAfterIt) {
  Shop_Dialogue shop(shopBinary(), dir, atTerminal());
  ASSERT_TRUE(shop.started());
  shop.readThrough("Username > ");
  EXPECT_TRUE(shop.type(std::string(kTestUser) + "\n"));
  EXPECT_EQ(shop.readThrough("Password > "), std::string(kTestUser) + "\r\nPassword > ");
  EXPECT_TRUE(shop.type(std::string(kTestPassword) + "\n"));
  // Only the line break the shop writes in place of the unechoed Enter.
  EXPECT_EQ(shop.readThrough("Kindly provide your name for identification > "),
            "\r\nKindly provide your name for identification > ");
  EXPECT_TRUE(shop.echoes());
  EXPECT_TRUE(shop.type("Customer One\n"));
  EXPECT_EQ(shop.readThrough("> "), "Customer One\r\nKindly provide your shipping address > ");
  EXPECT_TRUE(shop.type("Street 1\ne\nexit\n"));
  shop.readThrough("Order has been cancelled");
  const int status = shop.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Every signal whose default action ends the program, typed or sent; those
// that would dump core write none.
TEST_F(TerminalTest, EchoIsRestoredWhenASignalEndsThePasswordPrompt) {
  const struct {
    const char* what;
    int signal;
    const char* typed;  // keys that send it; nullptr: sent with kill()
  } cases[] = {
      {"Ctrl-C", SIGINT, "\x03"},
      {"Ctrl-\\", SIGQUIT, "\x1c"},
      {"termination", SIGTERM, nullptr},
      {"hang-up", SIGHUP, nullptr},
      {"user signal 1", SIGUSR1, nullptr},
      {"user signal 2", SIGUSR2, nullptr},
      {"alarm", SIGALRM, nullptr},
      {"broken pipe", SIGPIPE, nullptr},
      {"abort", SIGABRT, nullptr},
      {"segmentation fault", SIGSEGV, nullptr},
      {"bus error", SIGBUS, nullptr},
      {"floating-point exception", SIGFPE, nullptr},
      {"illegal instruction", SIGILL, nullptr},
      {"trap", SIGTRAP, nullptr},
      {"bad system call", SIGSYS, nullptr},
      {"CPU time limit", SIGXCPU, nullptr},
      {"file size limit", SIGXFSZ, nullptr},
      {"virtual timer", SIGVTALRM, nullptr},
      {"profiling timer", SIGPROF, nullptr},
      {"I/O possible", SIGIO, nullptr},
      {"power failure", SIGPWR, nullptr},
      {"first real-time signal", SIGRTMIN, nullptr},
      {"last real-time signal", SIGRTMAX, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Shop_Dialogue shop(shopBinary(), dir, atTerminal());
    reachPasswordPrompt(shop);
    EXPECT_FALSE(shop.echoes());
    EXPECT_TRUE(shop.type("13"));
    if (c.typed != nullptr) {
      EXPECT_TRUE(shop.type(c.typed));
    } else {
      kill(shop.process(), c.signal);
    }
    const int status = shop.wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(shop.echoes());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "core"));
}

// Ctrl-Z under a shell that leaves the terminal as the stopped program left
// it: the shell gets echo back, and `fg` brings the hidden prompt back.
TEST_F(TerminalTest, CtrlZAtAPasswordPromptGivesTheShellEchoAndFgHidesItAgain) {
  const struct {
    std::string program;
    std::string before;  // typed to reach the prompt
    const char* prompt;
    const char* answer;  // typed at the prompt, then Enter
    const char* next;    // what the program asks after the answer
    const char* finish;  // typed to end the program
  } cases[] = {
      {shopBinary(), std::string(kTestUser) + "\n", "Password > ", kTestPassword,
       "Kindly provide your name for identification > ", "Customer One\nStreet 1\ne\nexit\n"},
      {passwdBinary(), "", "New password > ", "abc", "Type it again > ", "abc\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Shop_Dialogue shell("/bin/sh", dir, atTerminal({"-i", "-m"}));
    ASSERT_TRUE(shell.started());
    shell.readThrough("shell$ ");
    EXPECT_TRUE(shell.type("'" + c.program + "'\n" + c.before));
    shell.readThrough(c.prompt);
    EXPECT_FALSE(shell.echoes());
    EXPECT_TRUE(shell.type("\x1a"));
    shell.readThrough("shell$ ");
    EXPECT_TRUE(shell.echoes());
    EXPECT_TRUE(shell.type("echo typed\n"));
    EXPECT_NE(shell.readThrough("shell$ ").find("echo typed\r\n"), std::string::npos);
    EXPECT_TRUE(shell.type("fg\n"));
    const std::string resumed = shell.readThrough(c.prompt);
    EXPECT_NE(resumed.find(c.prompt), std::string::npos) << resumed;
    EXPECT_EQ(resumed.find("Username"), std::string::npos) << resumed;
    EXPECT_FALSE(shell.echoes());
    EXPECT_TRUE(shell.type(std::string(c.answer) + "\n"));
    const std::string screen = shell.readThrough(c.next);
    EXPECT_EQ(screen.find(c.answer), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.next), std::string::npos) << screen;
    EXPECT_TRUE(shell.type(c.finish));
    shell.readThrough("shell$ ");
    EXPECT_TRUE(shell.type("exit\n"));
    const int status = shell.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// Ctrl-\ at a later prompt would write a core file holding whatever the
// shop's memory held.
TEST_F(TerminalTest, QuitAtALaterPromptWritesNoCoreFile) {
  Shop_Dialogue shop(shopBinary(), dir, atTerminal());
  reachPasswordPrompt(shop);
  EXPECT_TRUE(shop.type(std::string(kTestPassword) + "\n"));
  shop.readThrough("Kindly provide your name for identification > ");
  EXPECT_TRUE(shop.type("\x1c"));
  const int status = shop.wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_FALSE(WCOREDUMP(status));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
  }
}

// Whether `needle` is anywhere in the readable memory of process `pid`.
// Mappings above a gigabyte (a sanitizer's shadow memory) are skipped.
bool memoryHolds(pid_t pid, const std::string& needle) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  const int mem = open((proc + "/mem").c_str(), O_RDONLY);
  EXPECT_GE(mem, 0);
  bool found = false;
  std::string line;
  while (!found && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    fields >> range >> permissions;
    const std::size_t dash = range.find('-');
    const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
    const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
    if (permissions[0] != 'r' || end - start > (1ul << 30)) {
      continue;
    }
    std::string chunk(1 << 20, '\0');
    for (unsigned long at = start; !found && at < end; at += chunk.size() - needle.size()) {
      const ssize_t count =
          pread(mem, chunk.data(), std::min<unsigned long>(chunk.size(), end - at),
                static_cast<off_t>(at));
      if (count <= 0) {
        break;
      }
      found = std::string_view(chunk.data(), static_cast<std::size_t>(count)).find(needle) !=
              std::string_view::npos;
    }
  }
  close(mem);
  return found;
}

TEST_F(TerminalTest, ThePasswordLeavesNoCopyInTheShopsMemory) {
  const std::string password = "Quartz-Zebra-5521-tolerable";
  writeShop(dir, Test_Shop().account(kTestUser, newHash(password)));
  // The memory of a non-dumpable shop is the test's to read only where the
  // shop runs in a user namespace of the test's user.
  Program_Start start = atTerminal();
  start.inChild = [atATerminal = start.inChild] {
    if (!enterOwnUserNamespace()) {
      _exit(kNoNamespace);
    }
    atATerminal();
  };
  Shop_Dialogue shop(shopBinary(), dir, start);
  ASSERT_TRUE(shop.started());
  if (shop.readThrough("Username > ").empty() && shop.finish() == kNoNamespace) {
    GTEST_SKIP() << "this system gives the test no user namespace of its own, in which alone it "
                    "may read the non-dumpable shop's memory";
  }
  EXPECT_TRUE(shop.type(std::string(kTestUser) + "\n"));
  shop.readThrough("Password > ");
  EXPECT_TRUE(shop.type(password + "\n"));
  shop.readThrough("Kindly provide your name for identification > ");
  EXPECT_FALSE(memoryHolds(shop.process(), password));
  // The scan would find the text if it were there: the name just typed is.
  EXPECT_TRUE(shop.type("Customer-Marker-7788\n"));
  shop.readThrough("Kindly provide your shipping address > ");
  EXPECT_TRUE(memoryHolds(shop.process(), "Customer-Marker-7788"));
}

TEST_F(TerminalTest, ASignalIgnoredFromTheStartStaysIgnoredAtThePasswordPrompt) {
  for (const int ignored : {SIGHUP, SIGUSR1, SIGTSTP}) {
    SCOPED_TRACE(strsignal(ignored));
    Shop_Dialogue shop(shopBinary(), dir, atTerminal({}, ignored));
    reachPasswordPrompt(shop);
    kill(shop.process(), ignored);
    EXPECT_TRUE(shop.type(std::string(kTestPassword) + "\n"));
    EXPECT_NE(shop.readThrough("Kindly provide your name").find("Kindly provide your name"),
              std::string::npos);
    EXPECT_TRUE(shop.type("Customer One\nStreet 1\ne\nexit\n"));
    const int status = shop.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(shop.echoes());
  }
}

TEST_F(TerminalTest, EndOfInputAtThePasswordPromptEndsTheShopWithEchoOn) {
  Shop_Dialogue shop(shopBinary(), dir, atTerminal());
  reachPasswordPrompt(shop);
  EXPECT_TRUE(shop.type("\x04"));
  const int status = shop.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(shop.echoes());
}

TEST_F(TerminalTest, PasswdAsksTwiceWithoutEchoAndPrintsAVerifyingHash) {
  Shop_Dialogue passwd(passwdBinary(), dir, atTerminal());
  ASSERT_TRUE(passwd.started());
  passwd.readThrough("New password > ");
  EXPECT_TRUE(passwd.type("s3cret pass\n"));
  EXPECT_EQ(passwd.readThrough("Type it again > "), "\r\nType it again > ");
  EXPECT_TRUE(passwd.type("s3cret pass\n"));
  const std::string screen = passwd.readThrough("\r\n" + std::string("shopPasswordHash = "));
  const std::string rest = passwd.readThrough("\r\n");
  const int status = passwd.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  ASSERT_GT(rest.size(), 2u);
  EXPECT_TRUE(matchesHash("s3cret pass", rest.substr(0, rest.size() - 2))) << rest;
  EXPECT_TRUE(passwd.echoes());
}

TEST_F(TerminalTest, PasswdRefusesTwoDifferentPasswords) {
  Shop_Dialogue passwd(passwdBinary(), dir, atTerminal());
  ASSERT_TRUE(passwd.started());
  passwd.readThrough("New password > ");
  EXPECT_TRUE(passwd.type("first\n"));
  passwd.readThrough("Type it again > ");
  EXPECT_TRUE(passwd.type("second\n"));
  const std::string screen = passwd.readThrough("nothing written");
  const int status = passwd.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(screen.find("differ"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("shopPasswordHash"), std::string::npos) << screen;
}

// Ctrl-D at the add or delete prompt ends the shop at once, as at every
// other prompt, instead of waiting at the terminal for more.
TEST_F(TerminalTest, EndOfInputAtANumberPromptEndsTheShop) {
  const struct {
    const char* option;
    const char* prompt;
  } cases[] = {{"a\n", "Product number to add > "}, {"d\n", "Product number to remove > "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    Shop_Dialogue shop(shopBinary(), dir, atTerminal());
    reachPasswordPrompt(shop);
    EXPECT_TRUE(shop.type(std::string(kTestPassword) + "\nCustomer One\nStreet 1\n"));
    shop.readThrough("Option > ");
    EXPECT_TRUE(shop.type(c.option));
    shop.readThrough(c.prompt);
    EXPECT_TRUE(shop.type("\x04"));
    const int status = shop.wait();
    ASSERT_FALSE(shop.timedOut()) << "the shop waits after Ctrl-D";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// At a terminal, control characters of the customer's name and address and
// of the catalogue are shown escaped, so they cannot clear or recolour it.
TEST_F(TerminalTest, ControlCharactersOfOutsideTextsAreShownEscaped) {
  dir.write("products.dat",
            "Lamp\x1b[2J L\x7f"
            "1 19.99\n");
  Shop_Dialogue shop(shopBinary(), dir, atTerminal());
  reachPasswordPrompt(shop);
  EXPECT_TRUE(shop.type(std::string(kTestPassword) + "\n\x1b[2J\x1b[31;41mAda\nSt\xc2\x9b"
                                                     "1m\n"));
  shop.readThrough("Option > ");
  EXPECT_TRUE(shop.type("b\n"));
  const std::string listing = shop.readThrough("Option > ");
  EXPECT_NE(listing.find("[Name: Lamp\\e[2J][Model: L\\x7f"
                         "1][Price: $19.99]\r\n"),
            std::string::npos)
      << listing;
  EXPECT_TRUE(shop.type("c\n"));
  const std::string checkout = shop.readThrough("Username > ");
  EXPECT_NE(checkout.find("Reciever Name > \\e[2J\\e[31;41mAda\r\n"
                          "Delivery Address > St\\xc2\\x9b"
                          "1m\r\n"),
            std::string::npos)
      << checkout;
  EXPECT_EQ((listing + checkout).find('\x1b'), std::string::npos);
  EXPECT_TRUE(shop.type("exit\n"));
  shop.wait();
  EXPECT_FALSE(shop.timedOut());
}

// Ctrl-D at either prompt: the message starts on a line of its own.
TEST_F(TerminalTest, PasswdEndOfInputAtAPromptStartsTheMessageOnANewLine) {
  const struct {
    const char* prompt;
    std::string typed;
    const char* message;
  } cases[] = {
      {"New password > ", "", "no password given"},
      {"Type it again > ", "first\n", "the password was not typed again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    Shop_Dialogue passwd(passwdBinary(), dir, atTerminal());
    ASSERT_TRUE(passwd.started());
    EXPECT_TRUE(passwd.type(c.typed));
    passwd.readThrough(c.prompt);
    EXPECT_TRUE(passwd.type("\x04"));
    const std::string message = std::string("webshop-passwd: ") + c.message + "; nothing written";
    EXPECT_EQ(passwd.readThrough(message), "\r\n" + message);
    const int status = passwd.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(passwd.echoes());
  }
}

}  // namespace
