// The shop and webshop-passwd at a real (pseudo-)terminal: typed passwords
// are not echoed, and echo is on again however the prompt ends.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FixedMain/password_hash.h"
#include "shop_process.h"

namespace {

// A program running on the slave side of a pseudo-terminal; the test holds
// the master side, as a terminal emulator would.
class Terminal_Session {
 public:
  // `ignoredSignal`, when not 0, is ignored by the program from its start, as
  // nohup does with SIGHUP.
  Terminal_Session(const std::string& program, const Work_Dir& dir, int ignoredSignal = 0) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (ignoredSignal != 0) {
        signal(ignoredSignal, SIG_IGN);
      }
      if (chdir(dir.path().c_str()) == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
  }

  ~Terminal_Session() {
    if (pid > 0 && !reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) {
      close(master);
    }
  }

  Terminal_Session(const Terminal_Session&) = delete;
  Terminal_Session& operator=(const Terminal_Session&) = delete;

  bool started() const { return pid > 0 && master >= 0; }

  // Reads the screen until `text` has appeared; returns what was read since
  // the last call, or what there was when ten seconds passed without it.
  std::string readUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pending.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) {
        continue;
      }
      char chunk[4096];
      const ssize_t count = read(master, chunk, sizeof chunk);
      if (count <= 0) {
        break;
      }
      pending.append(chunk, static_cast<std::size_t>(count));
    }
    const std::size_t end = pending.find(text);
    const std::size_t taken = end == std::string::npos ? pending.size() : end + text.size();
    std::string screen = pending.substr(0, taken);
    pending.erase(0, taken);
    return screen;
  }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Whether the terminal echoes typed characters now.
  bool echoes() const {
    termios settings{};
    return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }

  // Waits for the program to end; its raw wait status.
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    reaped = true;
    return status;
  }

  // Waits up to ten seconds for the program to end by itself; true, with its
  // raw wait status in `status`, when it did.
  bool endsOnItsOwn(int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        reaped = true;
        return true;
      }
      // The screen is read meanwhile, so that the program never waits on it.
      pollfd ready{master, POLLIN, 0};
      char chunk[4096];
      if (poll(&ready, 1, 10) > 0 && (ready.revents & POLLIN) != 0) {
        const ssize_t count = read(master, chunk, sizeof chunk);
        if (count > 0) {
          pending.append(chunk, static_cast<std::size_t>(count));
        }
      }
    }
    return false;
  }

  pid_t process() const { return pid; }

 private:
  int master = -1;
  pid_t pid = -1;
  bool reaped = false;
  std::string pending;
};

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() {
    dir.copyFixture("shop.conf", "shop.conf");
    dir.copyFixture("catalogue.dat", "products.dat");
  }

  // Types the account's user name, so that the shop waits at "Password > ".
  static void reachPasswordPrompt(Terminal_Session& shop) {
    ASSERT_TRUE(shop.started());
    shop.readUntil("Username > ");
    shop.type("test\n");
    shop.readUntil("Password > ");
  }

  Work_Dir dir;
};

TEST_F(TerminalTest, PasswordIsNotEchoedAndEchoReturnsAfterIt) {
  Terminal_Session shop(shopBinary(), dir);
  ASSERT_TRUE(shop.started());
  shop.readUntil("Username > ");
  shop.type("test\n");
  EXPECT_EQ(shop.readUntil("Password > "), "test\r\nPassword > ");
  shop.type("135\n");
  // Only the line break the shop writes in place of the unechoed Enter.
  EXPECT_EQ(shop.readUntil("Kindly provide your name for identification > "),
            "\r\nKindly provide your name for identification > ");
  EXPECT_TRUE(shop.echoes());
  shop.type("Customer One\n");
  EXPECT_EQ(shop.readUntil("> "), "Customer One\r\nKindly provide your shipping address > ");
  shop.type("Street 1\ne\nexit\n");
  shop.readUntil("Order has been cancelled");
  const int status = shop.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(TerminalTest, EchoIsRestoredWhenASignalEndsThePasswordPrompt) {
  const struct {
    const char* what;
    int signal;  // 0: typed Ctrl-C
  } cases[] = {{"Ctrl-C", 0}, {"termination", SIGTERM}, {"hang-up", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Terminal_Session shop(shopBinary(), dir);
    reachPasswordPrompt(shop);
    shop.type("13");
    if (c.signal == 0) {
      shop.type("\x03");
    } else {
      kill(shop.process(), c.signal);
    }
    const int status = shop.wait();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_TRUE(shop.echoes());
  }
}

TEST_F(TerminalTest, ASignalIgnoredFromTheStartStaysIgnoredAtThePasswordPrompt) {
  Terminal_Session shop(shopBinary(), dir, SIGHUP);
  reachPasswordPrompt(shop);
  kill(shop.process(), SIGHUP);
  shop.type("135\n");
  EXPECT_NE(shop.readUntil("Kindly provide your name").find("Kindly provide your name"),
            std::string::npos);
  shop.type("Customer One\nStreet 1\ne\nexit\n");
  const int status = shop.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(shop.echoes());
}

TEST_F(TerminalTest, EndOfInputAtThePasswordPromptEndsTheShopWithEchoOn) {
  Terminal_Session shop(shopBinary(), dir);
  reachPasswordPrompt(shop);
  shop.type("\x04");
  const int status = shop.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(shop.echoes());
}

TEST_F(TerminalTest, PasswdAsksTwiceWithoutEchoAndPrintsAVerifyingHash) {
  Terminal_Session passwd(passwdBinary(), dir);
  ASSERT_TRUE(passwd.started());
  passwd.readUntil("New password > ");
  passwd.type("s3cret pass\n");
  EXPECT_EQ(passwd.readUntil("Type it again > "), "\r\nType it again > ");
  passwd.type("s3cret pass\n");
  const std::string screen = passwd.readUntil("\r\n" + std::string("shopPasswordHash = "));
  const std::string rest = passwd.readUntil("\r\n");
  const int status = passwd.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(screen.find("s3cret"), std::string::npos) << screen;
  ASSERT_GT(rest.size(), 2u);
  EXPECT_TRUE(matchesHash("s3cret pass", rest.substr(0, rest.size() - 2))) << rest;
  EXPECT_TRUE(passwd.echoes());
}

TEST_F(TerminalTest, PasswdRefusesTwoDifferentPasswords) {
  Terminal_Session passwd(passwdBinary(), dir);
  ASSERT_TRUE(passwd.started());
  passwd.readUntil("New password > ");
  passwd.type("first\n");
  passwd.readUntil("Type it again > ");
  passwd.type("second\n");
  const std::string screen = passwd.readUntil("nothing written");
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
    Terminal_Session shop(shopBinary(), dir);
    reachPasswordPrompt(shop);
    shop.type("135\nCustomer One\nStreet 1\n");
    shop.readUntil("Option > ");
    shop.type(c.option);
    shop.readUntil(c.prompt);
    shop.type("\x04");
    int status = 0;
    ASSERT_TRUE(shop.endsOnItsOwn(status)) << "the shop waits after Ctrl-D";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// At a terminal, control characters of the customer's name and address and
// of the catalogue are shown escaped, so they cannot clear or recolour it.
TEST_F(TerminalTest, ControlCharactersOfOutsideTextsAreShownEscaped) {
  dir.write("products.dat",
            "Lamp\x1b[2J L\x7f"
            "1 19.99\n");
  Terminal_Session shop(shopBinary(), dir);
  reachPasswordPrompt(shop);
  shop.type(
      "135\n\x1b[2J\x1b[31;41mAda\nSt\xc2\x9b"
      "1m\n");
  shop.readUntil("Option > ");
  shop.type("b\n");
  const std::string listing = shop.readUntil("Option > ");
  EXPECT_NE(listing.find("[Name: Lamp\\e[2J][Model: L\\x7f"
                         "1][Price: $19.99]\r\n"),
            std::string::npos)
      << listing;
  shop.type("c\n");
  const std::string checkout = shop.readUntil("Username > ");
  EXPECT_NE(checkout.find("Reciever Name > \\e[2J\\e[31;41mAda\r\n"
                          "Delivery Address > St\\xc2\\x9b"
                          "1m\r\n"),
            std::string::npos)
      << checkout;
  EXPECT_EQ((listing + checkout).find('\x1b'), std::string::npos);
  shop.type("exit\n");
  int status = 0;
  EXPECT_TRUE(shop.endsOnItsOwn(status));
}

}  // namespace
